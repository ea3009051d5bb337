#include "pieces/PieceTemplates.h"

#include <string>

#include "pieces/AreaVertex.h"
#include "pieces/AreaVertexLight.h"
#include "pieces/Block.h"
#include "pieces/HoldBlock.h"
#include "pieces/Panel.h"
#include "pieces/PlacementBlock.h"
#include "pieces/SidePattern.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/AssetNames.h"

namespace PieceTemplates {

namespace {
constexpr float kCell = 0.64f;

// Drawing order of the board, back to front. The Main layout lays a shade over
// the cells at 1 (so the placed blocks stand out from the ground) and the
// border line at 4.
constexpr int kOrderPanel = 0;
constexpr int kOrderMask = 2;
constexpr int kOrderGridPoint = 3;
constexpr int kOrderBlock = 10;
constexpr int kOrderLight = 15;
constexpr int kOrderHandShadow = 19;
constexpr int kOrderHand = 20;

// A held piece takes a dark colour close to that of its side's cells: a light
// laid over the top of each square and a dark rim around it keep it apart from
// the board under it. At rest and in the opponent's turn the square's tint runs
// far above 1, so the light changes nothing there and the rim falls on black.
constexpr float kHandLightTop = 0.34f;
constexpr float kHandLightBottom = 0.12f;
constexpr float kHandShadowSize = kCell * 1.18f;
constexpr lf::Color kHandShadow{0, 0, 0, 0.7f};

lf::AnimTrack AlphaTrack(lf::SpriteRenderer* sr, std::vector<lf::Keyframe> keys) {
  lf::AnimTrack tr;
  tr.keys = std::move(keys);
  tr.apply = [sr](float v) { sr->color.a = v; };
  return tr;
}
}  // namespace

lf::Template PlacementBlockTemplate() {
  return [](lf::App& app, lf::Node* parent) {
    lf::Node* n = app.NewNode("PlacementBlock", parent);
    auto* sr = n->Add<lf::SpriteRenderer>();
    sr->sprite = std::string(lf::assets::kHandSquare);
    sr->size = {kCell, kCell};
    sr->sortingOrder = kOrderHand;
    sr->gradient.enabled = true;
    sr->gradient.topLeft = sr->gradient.topRight = {1, 1, 1, kHandLightTop};
    sr->gradient.bottomLeft = sr->gradient.bottomRight = {1, 1, 1, kHandLightBottom};
    lf::Node* shadowNode = app.NewNode("Shadow", n);
    auto* shadow = shadowNode->Add<lf::SpriteRenderer>();
    shadow->sprite = std::string(lf::assets::kHandSquare);
    shadow->size = {kHandShadowSize, kHandShadowSize};
    shadow->color = kHandShadow;
    shadow->sortingOrder = kOrderHandShadow;
    n->Add<PlacementBlock>()->_sprite = sr;
    SidePattern::Add(app, sr);
    return n;
  };
}

lf::Template HoldBlockTemplate() {
  return [](lf::App& app, lf::Node* parent) {
    lf::Node* n = app.NewNode("HoldBlock", parent);
    // One hand slot wide (slots stand 1.6 apart); it also covers the pointer
    // while dragging, since the snapped origin stays within a cell of it.
    auto* hit = n->Add<lf::HitBox>();
    hit->size = {1.6f, 1.6f};
    hit->sortingOrder = kOrderHand;
    lf::Node* holder = app.NewNode("BlockParent", n);
    n->Add<HoldBlock>()->_blockParent = holder;
    return n;
  };
}

lf::Template BlockTemplate() {
  return [](lf::App& app, lf::Node* parent) {
    lf::Node* n = app.NewNode("Block", parent);
    auto* sr = n->Add<lf::SpriteRenderer>();
    sr->sprite = std::string(lf::assets::kBlock);
    sr->size = {kCell, kCell};
    sr->sortingOrder = kOrderBlock;
    sr->gradient.enabled = true;
    auto* hit = n->Add<lf::HitBox>();
    hit->size = {kCell, kCell};
    hit->sortingOrder = kOrderBlock;
    auto* b = n->Add<Block>();
    b->_sprite = sr;
    b->_gradients = &sr->gradient;
    SidePattern::Add(app, sr);
    return n;
  };
}

lf::Template PanelTemplate() {
  return [](lf::App& app, lf::Node* parent) {
    lf::Node* n = app.NewNode("Panel", parent);
    auto* sr = n->Add<lf::SpriteRenderer>();
    sr->sprite = std::string(lf::assets::kCellPanel);
    sr->size = {kCell, kCell};
    sr->sortingOrder = kOrderPanel;
    lf::Node* maskNode = app.NewNode("PlacementMask", n);
    auto* mask = maskNode->Add<lf::SpriteRenderer>();
    mask->sprite = std::string(lf::assets::kPlacementMask);
    mask->size = {kCell, kCell};
    mask->sortingOrder = kOrderMask;
    mask->enabled = false;
    mask->color = {1, 1, 1, 0.6f};

    auto* anim = n->Add<lf::Animator>();
    lf::AnimClip idle;
    idle.length = 0.1f;
    idle.tracks.push_back(AlphaTrack(mask, {{0, 0.6f}}));
    // Own turn: a quick bright pulse; opponent's turn: a slow dim one.
    lf::AnimClip own;
    own.length = 1.0f;
    own.loop = true;
    own.tracks.push_back(AlphaTrack(mask, {{0, 0.35f}, {0.5f, 0.9f}, {1.0f, 0.35f}}));
    lf::AnimClip enemy;
    enemy.length = 2.0f;
    enemy.loop = true;
    enemy.tracks.push_back(AlphaTrack(mask, {{0, 0.15f}, {1.0f, 0.4f}, {2.0f, 0.15f}}));
    anim->clips[kNewState] = std::move(idle);
    anim->clips[kPlayerTurnFlash] = std::move(own);
    anim->clips[kEnemyTurnFlash] = std::move(enemy);
    anim->defaultState = kNewState;

    auto* p = n->Add<Panel>();
    p->_sprite = sr;
    p->_placementMask = mask;
    p->_animator = anim;
    return n;
  };
}

lf::Template AreaVertexTemplate() {
  return [](lf::App& app, lf::Node* parent) {
    lf::Node* n = app.NewNode("AreaVertex", parent);
    auto* sr = n->Add<lf::SpriteRenderer>();
    sr->sprite = std::string(lf::assets::kGridPoint);
    sr->size = {0.08f, 0.08f};
    sr->sortingOrder = kOrderGridPoint;
    sr->color = {1, 1, 1, 0.5f};
    n->Add<AreaVertex>();
    return n;
  };
}

lf::Template AreaVertexLightTemplate() {
  return [](lf::App& app, lf::Node* parent) {
    lf::Node* n = app.NewNode("AreaVertexLight", parent);
    auto* sr = n->Add<lf::SpriteRenderer>();
    sr->sprite = std::string(lf::assets::kGridLight);
    sr->size = {1.25f, 1.25f};  // the reach of its light on the grid
    sr->sortingOrder = kOrderLight;
    sr->color = {1, 1, 1, 0.25f};
    n->Add<AreaVertexLight>();
    return n;
  };
}

}  // namespace PieceTemplates
