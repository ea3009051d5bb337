// MainLayout's building blocks, shared by its two files: the board and the
// bars (MainLayout.cpp) and the views over them (MainLayout_Views.cpp).
// Internal to the Main screen's layout.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/Const.h"
#include "platform/App.h"
#include "platform/AssetNames.h"
#include "platform/Node.h"
#include "platform/UiBuild.h"

class MainManager;

namespace main_layout {

using lf::App;
using lf::Node;
using lf::Vec2;
using lf::Vec3;
namespace assets = lf::assets;

// --- board frame ---------------------------------------------------------------------
// The board sits a little above the centre so the hand fits under it and the
// banner and clock over it (world units; the design is 10 units tall).
constexpr Vec3 kBoardOrigin{0, 0.45f, 0};
constexpr float kBoardScale = 1.0f;
constexpr float kCell = Common::Const::BLOCK_SIZE;

// Drawing order of the world, back to front (the pieces' templates use 0 ... 20).
// The side glows and the territories lie behind an opaque plate the size of
// the board: the territories, a little wider and taller than the rows they
// stand for, show as a glowing band around the cells, and the cells' own faint
// owner tint reads on the dark plate instead of being drowned by them.
constexpr int kOrderSideGlow = -7;
constexpr int kOrderTerritory = -5;
constexpr int kOrderBoardPlate = -3;
constexpr int kOrderCellShade = 1;  // over the cells' ground, under their placement highlight
constexpr int kOrderBorder = 4;     // over the cells and their highlight, under the blocks
constexpr int kOrderEffect = 12;
constexpr lf::Color kBoardPlate{0.035f, 0.035f, 0.06f, 1};
// The owner tint of a cell comes out near full brightness; a shade keeps the
// ground darker than the blocks that stand on it.
constexpr lf::Color kCellShade{0, 0, 0, 0.68f};

// UI colours.
constexpr lf::Color kBackdrop{0.02f, 0.02f, 0.06f, 0.82f};
constexpr lf::Color kPanelColour{0.10f, 0.10f, 0.18f, 0.96f};
constexpr lf::Color kButtonColour{0.30f, 0.22f, 0.62f, 1};
constexpr lf::Color kTextColour{1, 1, 1, 1};
// The side colours brought down to plate strength (white names read on them).
constexpr lf::Color kMasterPlate{81 / 255.0f * 0.9f, 0, 171 / 255.0f * 0.9f, 0.94f};
constexpr lf::Color kGuestPlate{90 / 255.0f * 0.75f, 171 / 255.0f * 0.75f, 0, 0.94f};
constexpr lf::Color kMyTurnTint{1.0f, 0.76f, 0.18f, 1};
constexpr lf::Color kEnemyTurnTint{0.34f, 0.38f, 0.52f, 1};
// The shadow under the outcome word: gold for a win, cold blue for a loss, grey for a draw.
constexpr lf::Color kWinColour{1.0f, 0.70f, 0.10f, 1};
constexpr lf::Color kLoseColour{0.20f, 0.38f, 0.95f, 1};
constexpr lf::Color kDrawColour{0.45f, 0.45f, 0.52f, 1};
// Bloom strength of the Main screen: the side tints run far above 1, and at
// full strength their glow swallows the shapes of the hand pieces and blocks.
constexpr float kBloomIntensity = 0.15f;

std::string S(std::string_view v);

// --- UI building blocks ------------------------------------------------------------------
// The shared steps (platform/UiBuild.h): Rect, Fill, AddImage, AddText, AddGroup, Track, Clip.
using namespace lf::ui;

lf::Text* Label(App& app, Node* parent, const std::string& name, const std::string& text, float size, Vec2 pos,
                Vec2 box, Vec2 anchor = {0.5f, 0.5f});
// A button with its image and caption; the caption label is returned through `caption`.
lf::Button* MakeButton(App& app, Node* parent, const std::string& name, const std::string& text, Vec2 pos, Vec2 size,
                       lf::Text** caption = nullptr, Vec2 anchor = {0.5f, 0.5f});

// --- animation helpers ------------------------------------------------------------------
std::function<void(float)> ScaleOf(Node* n);
std::function<void(float)> AlphaOf(lf::FadeGroup* g);
std::function<void(float)> TextAlpha(lf::Text* t);
std::function<void(float)> PosX(lf::UiRect* r);

// --- the screen --------------------------------------------------------------------------------
struct Builder {
  App& app;
  MainManager* mm = nullptr;
  Node* root = nullptr;
  Node* canvas = nullptr;

  void Managers();
  void Board();
  void Territories(Node* world);
  void Plate(Node* world);
  void BorderLine(Node* world);
  void KeyboardMarker();
  lf::ParticleSystem* SideGlow(Node* world, const char* name, lf::Color c);
  void TopBar();
  void BottomBar();
  void MenuButton();
  void Banners();
  void WaitingText();
  void PassViewUi();
  void StartView();
  void Result();
  void Reconnect();
  void Popup();
  void Fade();
};

}  // namespace main_layout
