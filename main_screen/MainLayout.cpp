#include "main_screen/MainLayout.h"

#include <string>
#include <vector>

#include "common/Const.h"
#include "main_screen/ButtonManager.h"
#include "main_screen/DestroyEffect.h"
#include "main_screen/DestroyParticleManager.h"
#include "main_screen/FadeManager.h"
#include "main_screen/KeyboardPlay.h"
#include "common/LocalText.h"
#include "main_screen/MainManager.h"
#include "main_screen/SceneContainer.h"
#include "main_screen/RematchOffer.h"
#include "main_screen/MoveMarks.h"
#include "main_screen/PassView.h"
#include "main_screen/PlayerTurnImageManager.h"
#include "main_screen/PopupView.h"
#include "main_screen/PushedEffect.h"
#include "main_screen/ReconnectNotice.h"
#include "main_screen/SoundManager.h"
#include "main_screen/StartViewManager.h"
#include "main_screen/TimeLimitClock.h"
#include "main_screen/VictoryView.h"
#include "match/Area.h"
#include "match/ClientManager.h"
#include "match/RoomView.h"
#include "net/MatchMakeUI.h"
#include "net/NetworkManager.h"
#include "pieces/PieceTemplates.h"
#include "pieces/SidePattern.h"
#include "pieces/TerritoryLine.h"
#include "pieces/Territory.h"
#include "platform/App.h"
#include "platform/KeptRecords.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "platform/AssetNames.h"
#include "platform/UiBuild.h"
#include "skins/AdsManager.h"
#include "skins/PanelResourceManager.h"
#include "main_screen/MainLayoutParts.h"

namespace main_layout {

std::string S(std::string_view v) { return std::string(v); }

lf::Text* Label(App& app, Node* parent, const std::string& name, const std::string& text, float size, Vec2 pos,
                Vec2 box, Vec2 anchor) {
  return AddText(Rect(app, name, parent, pos, box, anchor), text, size, kTextColour);
}
lf::Button* MakeButton(App& app, Node* parent, const std::string& name, const std::string& text, Vec2 pos, Vec2 size,
                       lf::Text** caption, Vec2 anchor) {
  Node* n = Rect(app, name, parent, pos, size, anchor);
  AddImage(n, assets::kButton, kButtonColour, true);
  n->Get<lf::UiRect>()->raycastTarget = true;
  auto* b = n->Add<lf::Button>();
  lf::Text* t = Caption(app, n, text, 44);
  if (caption) *caption = t;
  return b;
}

// --- animation helpers ------------------------------------------------------------------
std::function<void(float)> ScaleOf(Node* n) {
  return [n](float v) { n->localScale = {v, v, 1}; };
}
std::function<void(float)> AlphaOf(lf::FadeGroup* g) {
  return [g](float v) { g->alpha = v; };
}
std::function<void(float)> TextAlpha(lf::Text* t) {
  return [t](float v) { t->color.a = v; };
}
std::function<void(float)> PosX(lf::UiRect* r) {
  return [r](float v) { r->anchoredPosition.x = v; };
}


}  // namespace main_layout

namespace {

using namespace main_layout;

// --- templates -------------------------------------------------------------------------------
lf::Template AreaTemplate() {
  return [](App& app, Node* parent) {
    Node* n = app.NewNode("Area", parent);
    n->Add<Area>();
    return n;
  };
}

lf::Template DestroyEffectTemplate() {
  return [](App& app, Node* parent) {
    Node* n = app.NewNode("DestroyEffect", parent);
    auto* sr = n->Add<lf::SpriteRenderer>();
    sr->sprite = S(assets::kDestroyEffect);
    sr->size = {kCell, kCell};
    sr->sortingOrder = kOrderEffect;
    sr->enabled = false;  // shown by Init
    auto* anim = n->Add<lf::Animator>();
    // A swell and a shrink to nothing; the burst follows.
    anim->clips["DestroyEffect"] = Clip(0.35f, {Track({{0, 1}, {0.12f, 1.25f}, {0.35f, 0}}, ScaleOf(n)),
                                                Track({{0, 1}, {0.2f, 1}, {0.35f, 0.2f}},
                                                      [sr](float v) { sr->color.a = v; })});
    // The same block falling in on itself, a little longer.
    anim->clips["DestroyCollapse"] =
        Clip(0.5f, {Track({{0, 1}, {0.5f, 0}}, ScaleOf(n)),
                    Track({{0, 0}, {0.5f, 90}}, [n](float v) { n->localEuler.z = v; })});
    auto* fx = n->Add<DestroyEffect>();
    fx->_sprite = sr;
    fx->_animator = anim;
    return n;
  };
}

lf::Template PushedEffectTemplate() {
  return [](App& app, Node* parent) {
    Node* n = app.NewNode("PushedEffect", parent);
    auto* sr = n->Add<lf::SpriteRenderer>();
    sr->sprite = S(assets::kPushedEffect);
    sr->size = {kCell, kCell};
    sr->sortingOrder = kOrderEffect;
    n->Add<PushedEffect>()->_sprite = sr;
    return n;
  };
}

// One destruction burst; the particle system sits on the first child.
lf::Template DestroyParticleTemplate() {
  return [](App& app, Node* parent) {
    Node* n = app.NewNode("DestroyParticle", parent);
    Node* child = app.NewNode("Particle", n);
    auto* ps = AddBurst(child, assets::kParticle, 14, 0.6f, 2.2f, 0.12f);
    ps->gravity = -3.0f;
    ps->playOnStart = false;  // the pool starts it
    return n;
  };
}

lf::Template TutorialTemplate() {
  return [](App& app, Node* parent) {
    // The match puts it 170 px below its anchor; anchored at a fifth of the
    // height it lands under the hand, over the Menu and Pass buttons, and
    // leaves the board and the pieces in view.
    Node* n = Rect(app, "TutorialObject", parent, {0, -170}, {860, 110}, {0.5f, 0.2f});
    AddImage(n, assets::kPopupFrame, {0.05f, 0.05f, 0.12f, 0.85f}, true);
    Node* t = Fill(app, "Text", n);
    AddText(t, "Drag a piece onto a glowing cell", 40);
    return n;
  };
}

lf::Template EmptyTemplate(const char* name) {
  return [name](App& app, Node* parent) { return app.NewNode(name, parent); };
}

// --- the screen --------------------------------------------------------------------------------
}  // namespace

namespace main_layout {


void Builder::Managers() {
  mm->_network_mgr = app.NewNode("NetworkManager", root)->Add<NetworkManager>();
  Node* cmNode = app.NewNode("ClientManager", root);
  auto* view = cmNode->Add<RoomView>();
  view->viewId = 1;
  auto* cm = cmNode->Add<ClientManager>();
  cm->_roomView = view;
  mm->_clientManager = cm;

  mm->_adsManager = app.NewNode("AdsManager", root)->Add<AdsManager>();

  auto* prm = app.NewNode("PanelResourceManager", root)->Add<PanelResourceManager>();
  for (auto name : assets::kPanelSkins) prm->_panelSpriteList.emplace_back(name);
  mm->_panelResourceManager = prm;

  Node* sound = app.NewNode("SoundManager", root);
  auto* sm = sound->Add<SoundManager>();
  sm->_audioSource = sound->Add<lf::AudioSource>();
  for (auto name : assets::kSoundEffects) sm->_seList.emplace_back(name);
  sm->_rejectClip = S(assets::kSeReject);
  mm->_soundManager = sm;

  mm->_particleManager = app.NewNode("DestroyParticleManager", root)->Add<DestroyParticleManager>();

  Node* post = app.NewNode("PostProcess", root);
  mm->_postProcessLayer = post->Add<lf::PostProcessLayer>();
  mm->_postProcessVolume = post->Add<lf::PostProcessVolume>();
  mm->_postProcessVolume->bloomIntensity = kBloomIntensity;

  mm->_areaTemplate = AreaTemplate();
  mm->_panelTemplate = PieceTemplates::PanelTemplate();
  mm->_blockTemplate = PieceTemplates::BlockTemplate();
  mm->_holdBlockTemplate = PieceTemplates::HoldBlockTemplate();
  mm->_placementBlockTemplate = PieceTemplates::PlacementBlockTemplate();
  mm->_destroyEffectTemplate = DestroyEffectTemplate();
  mm->_pushedEffectTemplate = PushedEffectTemplate();
  mm->_areaVertexTemplate = PieceTemplates::AreaVertexTemplate();
  mm->_areaVertexLightTemplate = PieceTemplates::AreaVertexLightTemplate();
  mm->_voiceManagerTemplate = EmptyTemplate("VoiceManager");
  mm->_sceneContainer = Title::SceneContainerTemplate();
  mm->_tutorialObject = TutorialTemplate();
  mm->_destroyParticle = DestroyParticleTemplate();
}

void Builder::Board() {
  Node* world = app.NewNode("WorldTransform", root);
  world->localPosition = kBoardOrigin;
  world->localScale = {kBoardScale, kBoardScale, kBoardScale};
  mm->_worldTransform = world;
  // Cells, hand pieces, territories and the border share the board's frame.
  mm->_panelParent = app.NewNode("PanelParent", world);
  mm->_holdParent = app.NewNode("HoldParent", world);
  Territories(world);
  Plate(world);
  BorderLine(world);
  KeyboardMarker();
  mm->_moveMarks = world->Add<MoveMarks>();
  mm->_moveMarks->_board = world;
  mm->_particlePurple = SideGlow(world, "ParticlePurple", {81 / 255.0f, 0, 171 / 255.0f, 0.3f});
  mm->_particleYellow = SideGlow(world, "ParticleYellow", {90 / 255.0f, 171 / 255.0f, 0, 0.3f});
}

void Builder::Territories(Node* world) {
  const char* names[2] = {"TerritoryMaster", "TerritoryGuest"};
  for (const char* name : names) {
    Node* t = app.NewNode(name, world);
    auto* sr = t->Add<lf::SpriteRenderer>();
    sr->sprite = S(assets::kTerritory);
    sr->nineSlice = true;
    sr->sortingOrder = kOrderTerritory;
    sr->size = {Territory::kEmptyWidth, 0};  // nothing shows until the match sizes it
    auto* terr = t->Add<Territory>();
    terr->_sprite = sr;
    SidePattern::Add(app, sr);
    mm->_territoryList.push_back(terr);
  }
}

void Builder::Plate(Node* world) {
  // Opaque: any light let through would carry the territories' tint (far above 1) onto the cells.
  Node* plate = app.NewNode("BoardPlate", world);
  auto* psr = plate->Add<lf::SpriteRenderer>();
  psr->sprite = S(assets::kWhite);
  psr->size = {kCell * Common::Const::NUM_WIDTH, kCell * Common::Const::NUM_HEIGHT};
  psr->color = kBoardPlate;
  psr->sortingOrder = kOrderBoardPlate;
  Node* shade = app.NewNode("CellShade", world);
  auto* ssr = shade->Add<lf::SpriteRenderer>();
  ssr->sprite = S(assets::kWhite);
  ssr->size = psr->size;
  ssr->color = kCellShade;
  ssr->sortingOrder = kOrderCellShade;
  // Without the effects (light mode) colours clip at 1 and the tint of a cell
  // is faint already; the shade would make it vanish.
  ssr->enabled = app.store().GetInt(Common::Const::LIGHT_MODE_KEY, 1) == 1;
}

void Builder::BorderLine(Node* world) {
  Node* line = app.NewNode("TerritoryLine", world);
  auto* lsr = line->Add<lf::SpriteRenderer>();
  lsr->sprite = S(assets::kBorderLine);
  lsr->size = {Territory::kWidth + 0.2f, 0.06f};
  lsr->color = {1, 1, 1, 0.9f};
  lsr->sortingOrder = kOrderBorder;
  auto* tl = line->Add<TerritoryLine>();
  tl->_lineSprite = lsr;
  mm->_territoryLine = tl;
}

// Keyboard play: a bar under the hand slot the arrow keys have chosen.
void Builder::KeyboardMarker() {
  Node* marker = app.NewNode("KeyboardMarker", mm->_holdParent);
  auto* msr = marker->Add<lf::SpriteRenderer>();
  msr->sprite = S(assets::kWhite);
  msr->size = {1.3f, 0.07f};
  msr->color = {1.0f, 0.86f, 0.2f, 1};
  msr->sortingOrder = 20;
  msr->enabled = false;
  auto* keys = root->Add<KeyboardPlay>();
  keys->_mainManager = mm;
  keys->_marker = msr;
}

// A soft glow of each side behind the board, calm until a line clear throws it out past the edges.
lf::ParticleSystem* Builder::SideGlow(Node* world, const char* name, lf::Color c) {
  Node* n = app.NewNode(name, world);
  auto* ps = n->Add<lf::ParticleSystem>();
  ps->loop = true;
  ps->playOnStart = true;
  ps->emissionRate = 2;
  ps->startSpeed = 0.8f;
  ps->startSize = 1;
  ps->lifetime = 2.5f;
  ps->startColor = c;
  ps->sprite = S(assets::kParticle);
  ps->sortingOrder = kOrderSideGlow;
  return ps;
}

void Builder::TopBar() {
  // Turns left, the clock and the seconds label sit above the board.
  Node* top = Rect(app, "TopBar", canvas, {0, -170}, {1080, 340}, {0.5f, 1});
  lf::Text* turns = Label(app, top, "TurnLimitText", "15", 64, {-400, 10}, {200, 100});
  turns->bold = true;
  LocalText::Attach(Label(app, top, "TurnLimitCaption", "TURNS", 28, {-400, -60}, {200, 50}), "TURNS", "残りターン");
  lf::Text* changing = Label(app, top, "TurnChangeLimitText", "15", 64, {-400, 10}, {200, 100});
  changing->bold = true;
  changing->node().Activate(false);
  mm->_turnLimitText = turns;
  mm->_turnChangeLimitText = changing;

  Node* clock = Rect(app, "TimeLimitClock", top, {400, 0}, {150, 150});
  auto* tlc = clock->Add<TimeLimitClock>();
  tlc->_frameImage = AddImage(clock, assets::kClockFace, {1, 1, 1, 1});
  Node* hand = Rect(app, "ClockHand", clock, {0, 0}, {150, 150});
  tlc->_clockHandImage = AddImage(hand, assets::kClockHand, {1, 1, 1, 1});
  mm->_timeLimitClock = tlc;

  // Anchored to the top of the canvas; the turn clock moves it while time runs out.
  Node* time = Rect(app, "TimeLimitText", canvas, {5, -60}, {300, 120}, {0.5f, 1});
  lf::Text* tt = AddText(time, "30", 56, kTextColour, true);
  mm->_timeLimitText = tt;

  mm->_playerNameText = Label(app, top, "PlayerNameText", "", 32, {0, -140}, {600, 50});

  // The turn banner: its animator turns the banner node; the image below it
  // is what the flip swaps and turns by half a turn at its middle.
  Node* banner = Rect(app, "PlayerTurnImage", top, {0, -30}, {400, 200});
  // A coloured plate behind the banner tells the two turns apart at a glance:
  // warm for the own turn, cool grey for the opponent's. It turns with the
  // banner and is symmetric, so the half turn the image carries does not show.
  constexpr float kBannerScale = 2.4f;
  Node* glowNode = Rect(app, "TurnGlow", banner, {0, 0}, {0, 0});
  lf::Image* glow = AddImage(glowNode, assets::kButton, {1, 1, 1, 0}, true);
  Node* image = Rect(app, "TurnImage", banner, {0, 0}, {108, 78});
  image->localScale = {kBannerScale, kBannerScale, 1};
  auto* img = AddImage(image, assets::kBannerEnemyTurn, {1, 1, 1, 0});  // hidden until the first flip
  auto* ptim = banner->Add<PlayerTurnImageManager>();
  ptim->_turnImage = img;
  ptim->_turnSpriteList = {S(assets::kBannerMyTurn), S(assets::kBannerEnemyTurn)};
  auto* anim = banner->Add<lf::Animator>();
  // The banner's net turn is what the clips animate, whatever half turn the image carries.
  auto netTurn = [banner, image](float v) { banner->localEuler.y = v - image->localEuler.y; };
  // Shows the banner (v = 1) or flushes it red (v < 1); the plate behind
  // follows whichever sprite and size the flip has put on the image.
  auto tint = [img, image, glow](float v) {
    img->color = {1, v, v, 1};
    const lf::Color c = img->sprite == assets::kBannerMyTurn ? kMyTurnTint : kEnemyTurnTint;
    glow->color = {c.r, c.g * v, c.b * v, 1};
    const Vec2 size = image->Get<lf::UiRect>()->sizeDelta;
    glow->node().Get<lf::UiRect>()->sizeDelta = {size.x * kBannerScale + 18, size.y * kBannerScale + 18};
  };
  anim->clips[PlayerTurnImageManager::kStartState] =
      Clip(0.25f, {Track({{0, 0}, {0.25f, 90}}, netTurn), Track({{0, 1}}, tint)});
  anim->clips[PlayerTurnImageManager::kEndState] =
      Clip(0.25f, {Track({{0, -90}, {0.25f, 0}}, netTurn), Track({{0, 1}}, tint)});
  // The reminder on a drag in the opponent's turn: a jolt and a red flush.
  anim->clips[PlayerTurnImageManager::kEnemyTurnState] =
      Clip(0.45f, {Track({{0, 1}, {0.1f, 1.18f}, {0.2f, 0.95f}, {0.3f, 1.08f}, {0.45f, 1}}, ScaleOf(banner)),
                   Track({{0, 1}, {0.1f, 0.55f}, {0.3f, 0.55f}, {0.45f, 1}}, tint)});
  mm->_playerTurnImageManager = ptim;
}

void Builder::BottomBar() {
  lf::Text* passCaption = nullptr;
  mm->_passButton = MakeButton(app, canvas, "PassButton", "Pass", {-150, 90}, {240, 110}, &passCaption, {1, 0});
  LocalText::Attach(passCaption, "Pass", "パス");
  // Bound to the test button only; hidden in play.
  lf::Button* win = MakeButton(app, canvas, "TestWinButton", "Win", {0, 90}, {200, 100}, nullptr, {0.5f, 0});
  win->AddListener([mm = mm] { mm->TestWinButton(); });
  win->node().Activate(false);
  // The room's name, faint at the foot of the screen.
  // Faint on purpose, yet at 3 : 1 on the dark ground.
  Label(app, canvas, "DebugConsoleText", "", 20, {0, 18}, {800, 36}, {0.5f, 0})->color = {1, 1, 1, 0.42f};
}

void Builder::MenuButton() {
  // Over the versus intro: the menu leads back to Title during matchmaking and the intro too.
  lf::Text* caption = nullptr;
  mm->_menuButton = MakeButton(app, canvas, "MenuButton", "Menu", {150, 90}, {240, 110}, &caption, {0, 0});
  LocalText::Attach(caption, "Menu", "メニュー");
}

void Builder::Banners() {
  // Line-clear banner: a count and a caption over the board.
  Node* line = Rect(app, "LineMatchEffectParent", canvas, {0, 120}, {700, 260});
  auto* group = AddGroup(line, 0, false);
  // A dark plate under the count: the board behind it can be as bright as the text.
  AddImage(line, assets::kPopupFrame, {0.05f, 0.05f, 0.12f, 0.88f}, true);
  lf::Text* num = Label(app, line, "DestroyLineNumText", "", 150, {-150, 0}, {260, 220});
  num->bold = true;
  lf::Text* caption = Label(app, line, "Caption", "LINE", 96, {110, 0}, {360, 200});
  LocalText::Attach(caption, "LINE", "ライン");
  caption->bold = true;
  auto* anim = line->Add<lf::Animator>();
  anim->clips["LineMatchEffectParent_MatchLine"] =
      Clip(0.9f, {Track({{0, 0}, {0.08f, 1}, {0.7f, 1}, {0.9f, 0}}, AlphaOf(group)),
                  Track({{0, 0.4f}, {0.12f, 1.15f}, {0.22f, 1}, {0.9f, 1}}, ScaleOf(line))});
  anim->clips["LineMatchEffectParent_MatchLineNext"] =
      Clip(0.3f, {Track({{0, 0}, {0.05f, 1}, {0.3f, 1}}, AlphaOf(group)),
                  Track({{0, 0.6f}, {0.1f, 1.1f}, {0.3f, 1}}, ScaleOf(line))});
  anim->clips["LineMatchEffectParent_MatchLineMultiple"] =
      Clip(1.0f, {Track({{0, 1}, {0.8f, 1}, {1.0f, 0}}, AlphaOf(group)),
                  Track({{0, 1}, {0.12f, 1.35f}, {0.25f, 1.15f}, {1.0f, 1.15f}}, ScaleOf(line))});
  mm->_lineDestroyAnimator = anim;
  mm->_destroyLineNumText = num;

  // The rows a capture took, named beside the band the board shows over them.
  Node* taken = Rect(app, "CaptureText", canvas, {0, 0}, {560, 76});
  AddImage(taken, assets::kPopupFrame, kPanelColour, true);
  lf::Text* takenText = AddText(taken, "", 40, kTextColour, true);
  taken->Activate(false);
  mm->_moveMarks->_captureText = takenText;
}

void Builder::PassViewUi() {
  Node* view = Fill(app, "PassView", canvas);
  auto* pv = view->Add<PassView>();
  pv->_canvasGroup = AddGroup(view, 0, false);
  Node* back = Fill(app, "Backdrop", view);
  AddImage(back, assets::kWhite, kBackdrop);
  back->Get<lf::UiRect>()->raycastTarget = true;
  Node* frame = Rect(app, "Frame", view, {0, 0}, {820, 460});
  AddImage(frame, assets::kPopupFrame, kPanelColour, true);
  LocalText::Attach(Label(app, frame, "Text", "", 48, {0, 90}, {760, 200}), "Pass this turn?\nYou get a new hand.",
                    "このターンをパスしますか？\n手札が新しくなります。");
  lf::Text* passCaption = nullptr;
  lf::Text* cancelCaption = nullptr;
  pv->_passButton = MakeButton(app, frame, "PassButton", "Pass", {-180, -130}, {300, 120}, &passCaption);
  pv->_cancelButton = MakeButton(app, frame, "CancelButton", "Cancel", {180, -130}, {300, 120}, &cancelCaption);
  LocalText::Attach(passCaption, "Pass", "パス");
  LocalText::Attach(cancelCaption, "Cancel", "キャンセル");
  mm->_passView = pv;
}

}  // namespace main_layout

using namespace main_layout;


MainManager* MainLayout::Build(App& app) {
  app.cameraHalfHeight = 5.0f;
  app.cameraCenter = {0, 0};
  Builder b{app};
  b.root = app.NewNode("MainManager");
  b.mm = b.root->Add<MainManager>();
  b.Managers();
  b.Board();
  b.canvas = app.NewNode("Canvas", b.root);
  b.canvas->Add<lf::Canvas>()->sortingOrder = 0;
  AddRect(b.canvas, {0, 0}, {1, 1}, {0, 0}, {0, 0});
  // Later children draw over earlier ones and take the pointer first.
  b.TopBar();
  b.Banners();
  b.BottomBar();
  b.StartView();
  b.MenuButton();
  b.PassViewUi();
  b.WaitingText();
  b.Result();
  b.Reconnect();
  b.Popup();
  b.Fade();
  return b.mm;
}

void MainLayout::Register(App& app) {
  app.RegisterScreen("Main", [](App& a) { Build(a); });
}
