// The Title screen's skin collection: the scrolling grid of skins, the gacha
// button, the gacha overlay (the panel falls in, turns into the won skin,
// sparks fly) and the no-points popup.
#include <vector>

#include "platform/Node.h"
#include "skins/GachaPopup.h"
#include "skins/PanelSkinContent.h"
#include "skins/SkinScrollGrid.h"
#include "skins/SkinViewManager.h"
#include "title/TitleLayoutParts.h"
#include "title/TitleSceneManager.h"

namespace Title::layout {

namespace {
// Returns a factory, not a node: each call builds one entry under the parent it is given. The
// lambda keeps the grid pointer, so the grid has to outlive the template.
lf::Template SkinEntryTemplate(SkinScrollGrid* grid) {
  return [grid](App& app, Node* parent) {
    Node* n = Rect(app, "SkinEntry", parent, {0, 0}, {160, 160});
    // The entry starts in its "remove" colours with the lock showing, which is the look of a skin
    // that is not owned.
    AddImage(n, assets::kButton, PanelSkinContent::kRemoveButtonColor, true);
    auto* button = n->Add<lf::Button>();
    // Gives the entry its grid, so a drag that begins on an entry can scroll just as one that
    // begins between entries.
    n->Add<SkinScrollForwarder>()->grid = grid;
    Node* panel = Rect(app, "Panel", n, {0, 0}, {120, 120});
    // The locked look: a plain round tile until the skin is owned.
    auto* img = AddImage(panel, assets::kButtonRound, PanelSkinContent::kRemovePanelColor);
    auto* content = n->Add<PanelSkinContent>();
    content->_button = button;
    content->_panelImage = img;
    // Not owned yet: a dark veil and a caption over the tile, so owned skins read apart at a glance.
    Node* lock = Rect(app, "Lock", n, {0, 0}, {150, 150});
    // The veil is 150 across: it covers the whole 120 tile and leaves a rim of 5 of the 160 entry
    // visible.
    AddImage(lock, assets::kButton, {0.03f, 0.02f, 0.06f, 0.72f}, true);
    Both(Label(app, lock, "LockText", "LOCKED", 26, {0, -48}, {150, 40}, lf::TextAlign::MiddleCenter,
               {0.9f, 0.88f, 0.95f, 1}),
         "未所持")
        ->bold = true;
    content->_lockMark = lock;
    return n;
  };
}
}  // namespace

// Builds the collection and then its two overlays, with one SkinViewManager receiving the pieces
// of all three.
void Builder::Skins(Node* canvas) {
  View v = MakeView(app, canvas, "SkinView", {1000, 1700}, {0, 0, 0, 0.75f});
  auto* svm = v.root->Add<SkinViewManager>();
  svm->_canvasGroup = v.group;
  // Keeps the order of kPanelSkins, so an index means the same skin in both lists.
  for (auto name : assets::kPanelSkins) svm->_panelSpriteList.emplace_back(name);
  Both(Label(app, v.panel, "Caption", "SKINS", 60, {0, 770}, {800, 90}), "スキン");

  // Spans y from -460 to 680 in the panel, between the caption, which ends at 725, and the points
  // label, which begins at -475.
  Node* viewport = Rect(app, "Viewport", v.panel, {0, 110}, {960, 1140});
  viewport->Get<lf::UiRect>()->raycastTarget = true;  // drags between the entries scroll too
  auto* grid = viewport->Add<SkinScrollGrid>();
  Node* content = Fill(app, "Content", viewport);
  grid->_viewport = viewport->Get<lf::UiRect>();
  grid->_content = content->Get<lf::UiRect>();
  // The same rectangle that the grid holds as its content, so entries put under it move with the
  // scrolling.
  svm->_scrollParent = content->Get<lf::UiRect>();
  svm->_skinContentTemplate = SkinEntryTemplate(grid);

  svm->_gachaPointText = Label(app, v.panel, "GachaPoints", "Points: 0", 36, {0, -500}, {600, 50});
  GachaButton(svm, v.panel);
  svm->_gachaOddsText = Label(app, v.panel, "GachaOdds", "", 28, {0, -680}, {900, 44}, lf::TextAlign::MiddleCenter,
                              {0.85f, 0.85f, 0.95f, 1});
  svm->_closeButton = MakeButton(app, v.panel, "CloseButton", "CLOSE", {0, -770}, {360, 100}, assets::kButton,
                                 kPlainButton, 40);
  AddClickSound(svm->_closeButton, sounds, 1);
  Both(CaptionOf(svm->_closeButton), "閉じる");

  // Both overlays hang on the view's root, after the panel, so they cover the whole view and not
  // just the panel's area.
  GachaOverlay(svm, v.root);
  NoPointsPopup(svm, v.root);
  mgr->_skinViewManager = svm;
}

// The gacha button, its caption drawn over a dark plate.
void Builder::GachaButton(SkinViewManager* svm, Node* panel) {
  svm->_gachaButton = MakeButton(app, panel, "GachaButton", "GACHA (1 POINT)", {0, -590}, {560, 120});
  {
    // A dark plate between the frame and the caption: both are white when the gacha is available.
    Node* plate = Rect(app, "Plate", &svm->_gachaButton->node(), {0, 0}, {544, 104});
    // Dark enough for the half-bright caption of an unavailable gacha (3 : 1) too.
    AddImage(plate, assets::kButton, {0.2f, 0.07f, 0.32f, 1}, true);
    lf::Node* caption = svm->_gachaButton->node().Find("Text");
    // The plate was added after the caption and would cover it. Moving the caption to the end
    // restores the order, and the drawn label added below lands on top of both.
    caption->SetAsLastSibling();
    lf::Text* source = caption->Get<lf::Text>();
    // Not drawn any more, but still the place where text and colour are set: CaptionTwin reads
    // them from it each frame.
    source->enabled = false;
    lf::Text* drawn = Label(app, &svm->_gachaButton->node(), "DrawnText", source->text, source->fontSize, {0, 0},
                            {544, 104});
    drawn->bold = source->bold;
    auto* twin = svm->_gachaButton->node().Add<CaptionTwin>();
    twin->source = source;
    twin->twin = drawn;
    // Used while the source's alpha is below 1: white at 0.5 is drawn as this opaque grey, and
    // white at 1 stays white.
    twin->dim = {0.6f, 0.58f, 0.66f, 1};
  }
  AddClickSound(svm->_gachaButton, sounds);
  // CaptionOf finds the hidden source, which is the right target: a text set on the drawn label
  // would be overwritten by CaptionTwin in the next frame.
  Both(CaptionOf(svm->_gachaButton), "ガチャ（1ポイント）");
}

// The gacha overlay: the panel falls in, turns into the won skin, sparks fly.
void Builder::GachaOverlay(SkinViewManager* svm, Node* view) {
  // No panel is made for a size of 0, so the parts sit directly on the overlay's root.
  View g = MakeView(app, view, "GachaOverlay", {0, 0}, {0, 0, 0, 0.85f});
  svm->_gachaCanvasGroup = g.group;
  Node* flash = Rect(app, "Flash", g.root, {0, 0}, {600, 600});
  auto* flashImg = AddImage(flash, assets::kParticle, {1, 0.9f, 1, 0});
  // Starts 900 above the centre, the same place as the first key of the fall.
  Node* panel = Rect(app, "GachaPanel", g.root, {0, 900}, {360, 360});
  svm->_gachaPanel = AddImage(panel, assets::PanelSkin(0), {1, 1, 1, 1});
  lf::Text* won = Both(Label(app, g.root, "NewSkin", "NEW SKIN!", 64, {0, 320}, {800, 100}), "新しいスキン！");
  won->color.a = 0;
  won->bold = true;
  std::vector<lf::ParticleSystem*> sparks;
  for (int i = 0; i < 2; ++i) {
    Node* pn = app.NewNode(i == 0 ? "GachaSparkA" : "GachaSparkB", g.root);
    auto* ps = pn->Add<lf::ParticleSystem>();
    ps->burst = 40;
    ps->emissionRate = 10;
    ps->duration = 0.8f;
    ps->lifetime = 1.0f;
    ps->startSpeed = i == 0 ? 3.0f : 1.5f;
    ps->startSize = i == 0 ? 0.12f : 0.2f;
    ps->startColor = i == 0 ? Color{1, 0.6f, 1, 1} : Color{0.7f, 1, 0.6f, 1};
    ps->sortingOrder = 2000;
    // Kept inactive until the spawn clip's event switches the node on.
    pn->Activate(false);
    sparks.push_back(ps);
  }
  svm->_gachaParticleList = sparks;
  auto* anim = g.root->Add<lf::Animator>();
  // Disabled at first, so that the animator stays idle until it is enabled.
  anim->enabled = false;
  auto* panelRect = panel->Get<lf::UiRect>();
  lf::AnimClip fall;
  fall.length = 1.3f;
  // Lands at 0.9, bounces up by 40 and rests at 1.3, the clip's length.
  fall.tracks.push_back(Track({{0, 900}, {0.9f, 0}, {1.05f, 40}, {1.3f, 0}},
                              [panelRect](float y) { panelRect->anchoredPosition = {0, y}; }));
  // Two full turns during the fall, finished on landing and then held, so the panel bounces
  // upright.
  fall.tracks.push_back(Track({{0, 0}, {0.9f, 720}, {1.3f, 720}}, [panel](float z) { panel->localEuler = {0, 0, z}; }));
  // The single-key tracks hold the caption and the flash at alpha 0. The spawn clip leaves the
  // caption at 1, so without this reset it would still show during the next fall.
  fall.tracks.push_back(Track({{0, 0}}, [won](float a) { won->color.a = a; }));
  fall.tracks.push_back(Track({{0, 0}}, [flashImg](float a) { flashImg->color.a = a; }));
  anim->clips["GachaPanelFall"] = std::move(fall);
  lf::AnimClip spawn;
  spawn.length = 1.2f;
  // The panel swells to 1.45 while the flash is bright and is back at 1 by 0.55; the caption waits
  // until 0.4 and is full at 0.8.
  spawn.tracks.push_back(Track({{0, 1}, {0.2f, 1.45f}, {0.55f, 1}}, [panel](float s) { panel->localScale = {s, s, 1}; }));
  spawn.tracks.push_back(Track({{0, 1}, {0.6f, 0}}, [flashImg](float a) { flashImg->color.a = a; }));
  spawn.tracks.push_back(Track({{0, 0}, {0.4f, 0}, {0.8f, 1}}, [won](float a) { won->color.a = a; }));
  // Fires as the clip starts. The list is captured by value because the local vector is gone once
  // this method returns, and each node is activated before Play because it starts inactive.
  spawn.events.push_back({0.0f, [sparks] {
                            for (lf::ParticleSystem* p : sparks) {
                              p->node().Activate(true);
                              p->Play();
                            }
                          }});
  anim->clips["GachaPanelSpawn"] = std::move(spawn);
  svm->_gachaAnimator = anim;
  svm->_gachaCloseButton = MakeButton(app, g.root, "GachaCloseButton", "OK", {0, -420}, {360, 120});
  AddClickSound(svm->_gachaCloseButton, sounds, 1);
  // Hidden at first, so the overlay cannot be closed with it before it is activated.
  svm->_gachaCloseButton->node().Activate(false);
}

// The popup of a player with no gacha points.
void Builder::NoPointsPopup(SkinViewManager* svm, Node* view) {
  // Its own fading group starts at alpha 0, so the popup stays hidden even while the skin view
  // around it is shown.
  View p = MakeView(app, view, "GachaPopup", {820, 520});
  auto* popup = p.root->Add<GachaPopup>();
  popup->_canvasGroup = p.group;
  Both(Label(app, p.panel, "Caption", "NO GACHA POINTS", 46, {0, 150}, {760, 80}), "ガチャポイントがありません");
  Both(Label(app, p.panel, "Body", "Win a match to earn a point.", 34, {0, 40}, {760, 60}), "対戦に勝つと1ポイントもらえます。");
  popup->_closeButton = MakeButton(app, p.panel, "CloseButton", "OK", {0, -140}, {320, 110});
  AddClickSound(popup->_closeButton, sounds, 1);
  svm->_gachaPopup = popup;
}

}  // namespace Title::layout
