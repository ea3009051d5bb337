#include "title/TitleLayout.h"

#include <string>
#include <vector>

#include "main_screen/ButtonManager.h"
#include "common/Version.h"
#include "main_screen/FadeManager.h"
#include "main_screen/LocalText.h"
#include "main_screen/TapManager.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/UiBuild.h"
#include "platform/AssetNames.h"
#include "skins/GachaPopup.h"
#include "skins/PanelSkinContent.h"
#include "skins/SkinScrollGrid.h"
#include "skins/SkinViewManager.h"
#include "title/ButtonSoundManager.h"
#include "title/ExtraSettings.h"
#include "title/LogoPanel.h"
#include "title/MovieManager.h"
#include "title/NameArea.h"
#include "title/PasswordInputView.h"
#include "main_screen/SceneContainer.h"
#include "title/SeekBarEvents.h"
#include "title/SoundSettingsManager.h"
#include "title/TitleSceneManager.h"

namespace Title {

namespace {

using namespace lf::ui;  // App, Node, Vec2, Color and the shared steps: Rect, Fill, AddImage, AddText, Caption, ...
namespace assets = lf::assets;

constexpr Color kBackground{0.07f, 0.05f, 0.13f, 1};
constexpr Color kPanelColor{0.16f, 0.13f, 0.26f, 0.97f};
constexpr Color kMasterTile{0.45f, 0.1f, 0.85f, 1};
constexpr Color kGuestTile{0.45f, 0.8f, 0.1f, 1};
constexpr Color kFieldColor{0.05f, 0.04f, 0.09f, 1};
// What players type, and the caret, in a light colour on the dark field.
constexpr Color kFieldTextColor{0.96f, 0.95f, 1, 1};
// Plain buttons: white captions need a plate dark enough to read on
// (a light lavender plate left them at 1.5 : 1).
constexpr Color kPlainButton{0.32f, 0.24f, 0.62f, 1};

// --- small building blocks --------------------------------------------------


lf::Text* Label(App& app, Node* parent, const char* name, const std::string& text, float size, Vec2 pos, Vec2 box,
                lf::TextAlign align = lf::TextAlign::MiddleCenter, Color c = {1, 1, 1, 1}) {
  lf::Text* t = AddText(Rect(app, name, parent, pos, box), text, size, c);
  t->align = align;
  return t;
}

// A label the game shows in both languages: the English it was made with, or this Japanese.
lf::Text* Both(lf::Text* t, const char* japanese) {
  if (t) LocalText::Attach(t, t->text, japanese);
  return t;
}
lf::Text* CaptionOf(lf::Button* b) {
  lf::Node* n = b ? b->node().Find("Text") : nullptr;
  return n ? n->Get<lf::Text>() : nullptr;
}

// A plain button: image, button and a "Text" child on one node.
lf::Button* MakeButton(App& app, Node* parent, const char* name, const std::string& text, Vec2 pos, Vec2 size,
                       std::string_view sprite = assets::kButton, Color c = kPlainButton, float fontSize = 44) {
  Node* n = Rect(app, name, parent, pos, size);
  AddImage(n, sprite, c, sprite == assets::kButton);
  auto* b = n->Add<lf::Button>();
  Caption(app, n, text, fontSize);
  return b;
}

// A button that a ButtonManager fades. The button sits on a node without a
// rectangle and its image on a child that takes the pointer, so the fader can
// stop it taking input by switching the image's hit area off.
struct FadingButton {
  lf::Button* button = nullptr;
  lf::Image* image = nullptr;
  ButtonManager* fader = nullptr;
};

// The caption of a faded button takes the image's colour, so the button is a
// bright frame around a dark plate that fades along with it.
// A button that takes no clicks (the room match before the tutorial, both
// start buttons once a start is under way) is drawn grey.
class PlateFollow : public lf::Component {
 public:
  lf::Image* frame = nullptr;
  lf::Image* plate = nullptr;
  lf::Text* caption = nullptr;
  lf::Button* button = nullptr;
  Color on, off;

 protected:
  void OnFrame() override {
    if (!frame || !plate) return;
    const Color tint = button && !button->interactable ? off : on;
    frame->color = {tint.r, tint.g, tint.b, frame->color.a};
    if (caption) caption->color = frame->color;
    plate->color.a = frame->color.a * 0.92f;
  }
};

// The unavailable gacha's caption keeps its own look (white at half opacity),
// which reads below 3 : 1 on any ground. That label is not drawn; a twin is,
// with its text and, while the caption is dimmed, a grey that reads on the plate.
class CaptionTwin : public lf::Component {
 public:
  lf::Text* source = nullptr;
  lf::Text* twin = nullptr;
  Color dim;

 protected:
  void OnFrame() override {
    if (!source || !twin) return;
    twin->text = source->text;
    twin->color = source->color.a < 1 ? dim : source->color;
  }
};

FadingButton MakeFadingButton(App& app, Node* parent, const char* name, const std::string& text, Vec2 pos, Vec2 size,
                              bool shown, float fontSize = 48) {
  constexpr Color kFrame{0.78f, 0.62f, 1, 1};
  FadingButton f;
  Node* root = app.NewNode(name, parent);
  f.button = root->Add<lf::Button>();
  Node* body = Rect(app, "Image", root, pos, size);
  body->Get<lf::UiRect>()->raycastTarget = shown;
  f.image = AddImage(body, assets::kButton, shown ? kFrame : Color{kFrame.r, kFrame.g, kFrame.b, 0}, true);
  Node* plateNode = Rect(app, "Plate", body, {0, 0}, {size.x - 14, size.y - 14});
  auto* plate = AddImage(plateNode, assets::kButton, {0.12f, 0.08f, 0.24f, shown ? 0.92f : 0}, true);
  auto* follow = body->Add<PlateFollow>();
  follow->frame = f.image;
  follow->plate = plate;
  follow->button = f.button;
  follow->on = kFrame;
  follow->off = {0.45f, 0.43f, 0.5f, 1};
  lf::Text* caption = Caption(app, body, text, fontSize);
  follow->caption = caption;
  caption->color = f.image->color;
  f.fader = root->Add<ButtonManager>();
  f.fader->_image = f.image;
  f.fader->_text = caption;
  return f;
}

// A view that starts hidden: fading group, full-screen backdrop that blocks
// what lies behind while the view is shown, and a framed panel.
struct View {
  Node* root = nullptr;
  lf::FadeGroup* group = nullptr;
  Node* panel = nullptr;
};

View MakeView(App& app, Node* parent, const char* name, Vec2 panelSize, Color backdrop = {0, 0, 0, 0.6f}) {
  View v;
  v.root = Fill(app, name, parent);
  v.root->Get<lf::UiRect>()->raycastTarget = true;
  AddImage(v.root, assets::kWhite, backdrop);
  v.group = AddGroup(v.root, 0, false);
  if (panelSize.x > 0) {
    v.panel = Rect(app, "Panel", v.root, {0, 0}, panelSize);
    AddImage(v.panel, assets::kPopupFrame, kPanelColor, true);
  }
  return v;
}

lf::TextField* MakeField(App& app, Node* parent, const char* name, Vec2 pos, Vec2 size) {
  Node* n = Rect(app, name, parent, pos, size);
  AddImage(n, assets::kButton, kFieldColor, true);
  // The field draws its text and caret in the style of a label on its node.
  auto* style = n->Add<lf::Text>();
  style->fontSize = 44;
  style->color = kFieldTextColor;
  style->align = lf::TextAlign::MiddleLeft;
  return n->Add<lf::TextField>();
}

// Plays a button sound on every accepted tap, apart from the click listeners
// (the first-run rule replaces those of the start button).
class ClickSound : public lf::Component, public lf::PointerHandler {
 public:
  ButtonSoundManager* sounds = nullptr;
  lf::Button* button = nullptr;
  int id = 0;
  void OnTap(const lf::PointerEvent&) override {
    if (sounds && button && button->interactable) sounds->PlaySE(id);
  }
};

void AddClickSound(lf::Button* b, ButtonSoundManager* s, int id = 0) {
  if (!b) return;
  auto* cs = b->node().Add<ClickSound>();
  cs->sounds = s;
  cs->button = b;
  cs->id = id;
}

// Stands in for a button while it is hidden (HOW TO before the first
// tutorial): a greyed plate with its caption in the same place, so the row
// keeps no hole and tells what will be there.
class StandIn : public lf::Component {
 public:
  Node* button = nullptr;
  Node* standIn = nullptr;

 protected:
  void OnFrame() override {
    if (button && standIn && standIn->ActiveSelf() == button->ActiveSelf()) standIn->Activate(!button->ActiveSelf());
  }
};

lf::Slider* MakeSlider(App& app, Node* parent, const char* name, Vec2 pos, float width) {
  return AddSlider(app, name, parent, pos, width, 0, {0.35f, 0.32f, 0.45f, 1}, {0.85f, 0.45f, 1, 1}, assets::kGauge,
                   assets::kKnob);
}

lf::Node* MakeCanvas(App& app, Node* parent, const char* name, int order) {
  Node* n = app.NewNode(name, parent);
  n->Add<lf::Canvas>()->sortingOrder = order;
  return n;
}

// --- the parts of the screen -------------------------------------------------

struct Builder {
  App& app;
  Node* root = nullptr;
  TitleSceneManager* mgr = nullptr;
  ButtonSoundManager* sounds = nullptr;
  Node* main = nullptr;  // the title canvas
  ButtonManager* startFader = nullptr;
  ButtonManager* roomFader = nullptr;

  void Services();
  void Logo();
  void Buttons();
  void Settings();
  void NameMenu(Node* canvas);
  void PasswordMenu(Node* canvas);
  void Skins(Node* canvas);
  void Movie(Node* canvas);
  void Fade(Node* canvas);
};

void Builder::Services() {
  mgr->_sceneContainer = SceneContainerTemplate();
  mgr->_tapManagerTemplate = TapManager::MakeTemplate();

  Node* camera = app.NewNode("Camera", root);
  mgr->_postProcessLayer = camera->Add<lf::PostProcessLayer>();
  Node* volume = app.NewNode("PostProcessVolume", root);
  mgr->_postProcessVolume = volume->Add<lf::PostProcessVolume>();

  Node* se = app.NewNode("ButtonSound", root);
  sounds = se->Add<ButtonSoundManager>();
  sounds->_audioSource = se->Add<lf::AudioSource>();
  // 0 button, 1 close, 2 gacha fall, 3 gacha win.
  sounds->_seList = {std::string(assets::kSeButton), std::string(assets::kSeButton), std::string(assets::kSeGacha),
                     std::string(assets::kSeGachaGet)};
  mgr->_buttonSoundManager = sounds;
}

void Builder::Logo() {
  AddImage(Fill(app, "Background", main), assets::kWhite, kBackground);

  Node* logo = Rect(app, "TitleLogo", main, {0, 560}, {900, 300});
  auto* logoImg = AddImage(logo, assets::kTitleLogo, {1, 1, 1, 0});
  auto* anim = logo->Add<lf::Animator>();
  lf::AnimClip clip;
  clip.length = 1.2f;
  clip.tracks.push_back(Track({{0, 0}, {0.5f, 1}}, [logoImg](float a) { logoImg->color.a = a; }));
  clip.tracks.push_back(Track({{0, 0.6f}, {0.8f, 1.08f}, {1.2f, 1}}, [logo](float s) { logo->localScale = {s, s, 1}; }));
  anim->clips["TitleAnimation"] = std::move(clip);
  mgr->_logoAnimator = anim;

  // The tiles under the logo pop in one after another.
  constexpr int kTiles = 8;
  for (int i = 0; i < kTiles; ++i) {
    Node* tile = Rect(app, "LogoTile", main, {-385.0f + 110.0f * static_cast<float>(i), 360}, {96, 96});
    tile->localScale = {0, 0, 1};
    AddImage(tile, assets::kLogoTile, i < kTiles / 2 ? kMasterTile : kGuestTile);
    auto* a = tile->Add<lf::Animator>();
    const float d = 0.07f * static_cast<float>(i);
    lf::AnimClip c;
    c.length = 0.45f + d;
    c.tracks.push_back(Track({{0, 0}, {d, 0}, {d + 0.25f, 1.25f}, {d + 0.45f, 1}},
                             [tile](float s) { tile->localScale = {s, s, 1}; }));
    c.tracks.push_back(Track({{0, 0}, {d, 0}, {d + 0.45f, 360}}, [tile](float z) { tile->localEuler = {0, 0, z}; }));
    a->clips["LogoPanel"] = std::move(c);
    auto* panel = tile->Add<LogoPanel>();
    panel->_animator = a;
    mgr->_logoPanelList.push_back(panel);
  }

  Both(Label(app, main, "RateCaption", "RATE", 40, {0, 830}, {400, 60}, lf::TextAlign::MiddleCenter, {0.8f, 0.75f, 1, 1}),
       "レート");
  mgr->_rateText = Label(app, main, "RateText", "1500", 72, {0, 760}, {500, 90});
  mgr->_rateText->bold = true;
}

void Builder::Buttons() {
  FadingButton start = MakeFadingButton(app, main, "StartButton", "START", {0, -120}, {660, 170}, true, 64);
  mgr->_startButton = start.button;
  startFader = start.fader;
  FadingButton room = MakeFadingButton(app, main, "RoomMatchButton", "ROOM MATCH", {0, -330}, {660, 140}, true, 48);
  mgr->_startButtonDebug = room.button;
  roomFader = room.fader;
  AddClickSound(start.button, sounds);
  AddClickSound(room.button, sounds);

  // The computer: start and level side by side above the start button, the record below them.
  mgr->_computerButton = MakeButton(app, main, "ComputerButton", "VS COMPUTER", {-150, 100}, {520, 110},
                                    assets::kButton, kPlainButton, 40);
  Both(CaptionOf(mgr->_computerButton), "コンピューターと対戦");
  mgr->_computerLevelButton = MakeButton(app, main, "ComputerLevelButton", "LEVEL: NORMAL", {290, 100},
                                         {320, 110}, assets::kButton, kPlainButton, 30);
  mgr->_computerLevelText = CaptionOf(mgr->_computerLevelButton);
  mgr->_computerRecordText = Label(app, main, "ComputerRecord", "", 28, {0, 190}, {1000, 44},
                                   lf::TextAlign::MiddleCenter, {0.85f, 0.85f, 0.95f, 1});
  AddClickSound(mgr->_computerButton, sounds);
  AddClickSound(mgr->_computerLevelButton, sounds);
  Both(start.fader->_text, "スタート");
  Both(room.fader->_text, "ルーム対戦");

  mgr->_menuButton = MakeButton(app, main, "MenuButton", "NAME", {-375, -560}, {230, 120}, assets::kButton,
                                kPlainButton, 38);
  mgr->_skinButton = MakeButton(app, main, "SkinButton", "SKINS", {-125, -560}, {230, 120}, assets::kButton,
                                kPlainButton, 38);
  mgr->_tutorialButton = MakeButton(app, main, "TutorialButton", "HOW TO", {125, -560}, {230, 120}, assets::kButton,
                                    kPlainButton, 38);
  mgr->_privacyPolicyButton = MakeButton(app, main, "PrivacyPolicyButton", "PRIVACY", {375, -560}, {230, 120},
                                         assets::kButton, kPlainButton, 38);
  for (lf::Button* b : {mgr->_menuButton, mgr->_skinButton, mgr->_tutorialButton, mgr->_privacyPolicyButton})
    AddClickSound(b, sounds);
  Both(CaptionOf(mgr->_menuButton), "名前");
  Both(CaptionOf(mgr->_skinButton), "スキン");
  Both(CaptionOf(mgr->_tutorialButton), "遊び方");
  Both(CaptionOf(mgr->_privacyPolicyButton), "個人情報");
  // Greyed, takes no taps; the caption at 3 : 1 on its darker plate.
  lf::Button* soon = MakeButton(app, main, "TutorialStandIn", "HOW TO", {125, -560}, {230, 120}, assets::kButton,
                                {0.14f, 0.11f, 0.25f, 1}, 38);
  soon->interactable = false;
  soon->node().Find("Text")->Get<lf::Text>()->color = {0.6f, 0.58f, 0.66f, 1};
  Both(CaptionOf(soon), "遊び方");
  soon->node().Activate(false);
  auto* standIn = main->Add<StandIn>();
  standIn->button = &mgr->_tutorialButton->node();
  standIn->standIn = &soon->node();
}

void Builder::Settings() {
  // Light mode: a switch whose image is the track, with the knob and label on it.
  Both(Label(app, main, "LightModeCaption", "LIGHT MODE", 36, {-340, -740}, {360, 60}, lf::TextAlign::MiddleRight),
       "ライトモード");
  // Wide enough that the knob (52 across, 22.9 off centre) and the label sit
  // side by side; a dark inlay under the label keeps white text readable on
  // the grey and the magenta track, which shows as the switch's rim.
  Node* track = Rect(app, "LightModeButton", main, {-50, -740}, {200, 70});
  AddImage(track, assets::kButton, {0.5f, 0.5f, 0.5f, 1}, true);
  mgr->_lightModeButton = track->Add<lf::Button>();
  AddClickSound(mgr->_lightModeButton, sounds);
  AddImage(Rect(app, "Inlay", track, {0, 0}, {186, 56}), assets::kButton, {0.1f, 0.08f, 0.16f, 1}, true);
  Node* label = Rect(app, "LightModeText", track, {0, 0}, {176, 60});
  mgr->_lightModeText = AddText(label, "OFF", 26, {1, 1, 1, 1}, true);
  Node* knob = Rect(app, "LightModeHandle", track, {-TitleSceneManager::kKnobX, 0}, {52, 52});
  mgr->_lightModeButtonHandle = AddImage(knob, assets::kKnob, {1, 1, 1, 1});

  // Music volume.
  // The knob (64 across) reaches 32 past either end of the bar: the caption
  // ends well before the bar begins.
  Both(Label(app, main, "VolumeCaption", "VOLUME", 36, {150, -740}, {200, 60}, lf::TextAlign::MiddleRight), "音量");
  lf::Slider* slider = MakeSlider(app, main, "VolumeSlider", {400, -740}, 180);
  Node* music = app.NewNode("Music", root);
  auto* ssm = music->Add<SoundSettingsManager>();
  ssm->_audioSource = music->Add<lf::AudioSource>();
  ssm->_audioSource->clip = std::string(assets::kBgmTitle);
  ssm->_audioSource->loop = true;
  ssm->_volumeSlider = slider;
  slider->onValueChanged.push_back([ssm](float) { ssm->SetVolume(); });
  mgr->_soundSettingsManager = ssm;

  // The player's own settings: music and effects as shares of the volume above,
  // colour-blind patterns and the language.
  auto* extra = root->Add<ExtraSettings>();
  extra->_masterSlider = slider;
  extra->_effectSource = sounds->_audioSource;
  Both(Label(app, main, "MusicCaption", "MUSIC", 32, {-400, -830}, {160, 60}, lf::TextAlign::MiddleRight), "音楽");
  extra->_musicSlider = MakeSlider(app, main, "MusicSlider", {-180, -830}, 180);
  Both(Label(app, main, "EffectCaption", "EFFECTS", 32, {90, -830}, {200, 60}, lf::TextAlign::MiddleRight), "効果音");
  extra->_effectSlider = MakeSlider(app, main, "EffectSlider", {330, -830}, 180);
  extra->_colorBlindButton = MakeButton(app, main, "ColorBlindButton", "PATTERNS: OFF", {-220, -660}, {400, 72},
                                        assets::kButton, kPlainButton, 32);
  extra->_colorBlindText = extra->_colorBlindButton->node().Find("Text")->Get<lf::Text>();
  extra->_languageButton = MakeButton(app, main, "LanguageButton", "LANGUAGE: 日本語", {220, -660}, {400, 72}, assets::kButton,
                                      kPlainButton, 32);
  extra->_languageText = extra->_languageButton->node().Find("Text")->Get<lf::Text>();
  AddClickSound(extra->_colorBlindButton, sounds);
  AddClickSound(extra->_languageButton, sounds);

  // The build's version, as the programs' --version and the packages give it.
  Label(app, main, "Version", std::string("v") + lf::kVersion, 28, {0, -915}, {300, 44}, lf::TextAlign::MiddleCenter, {1, 1, 1, 0.5f});
}

void Builder::NameMenu(Node* canvas) {
  View v = MakeView(app, canvas, "NameArea", {900, 560});
  auto* area = v.root->Add<NameArea>();
  area->_canvasGroup = v.group;
  Both(Label(app, v.panel, "Caption", "PLAYER NAME", 46, {0, 180}, {800, 80}), "プレイヤー名");
  area->_nameInput = MakeField(app, v.panel, "NameInput", {0, 40}, {720, 110});
  area->_nameInput->onValueChanged.push_back([area](const std::string&) { area->SavePlayerName(); });
  area->_nameInput->onEndEdit.push_back([area](const std::string&) { area->SavePlayerName(); });
  Both(Label(app, v.panel, "Hint", "Up to 16 characters; the opponent sees it.", 28, {0, -60}, {800, 50},
             lf::TextAlign::MiddleCenter, {0.8f, 0.8f, 0.9f, 1}),
       "16文字まで。相手に表示されます。");
  FadingButton close = MakeFadingButton(app, v.panel, "CloseButton", "CLOSE", {0, -180}, {360, 110}, false, 42);
  area->_closeButton = close.button;
  Both(close.fader->_text, "閉じる");
  AddClickSound(close.button, sounds, 1);
  area->_passwordCancelButtonManager = close.fader;
  area->_startButtonManager = startFader;
  area->_roomMatchButtonManager = roomFader;
  mgr->_nameArea = area;
}

void Builder::PasswordMenu(Node* canvas) {
  View v = MakeView(app, canvas, "PasswordInputView", {900, 640});
  auto* view = v.root->Add<PasswordInputView>();
  view->_canvasGroup = v.group;
  Both(Label(app, v.panel, "Caption", "ROOM PASSWORD", 46, {0, 220}, {800, 80}), "ルームのパスワード");
  Both(Label(app, v.panel, "Hint", "Players who type the same password meet in a private room.", 26, {0, 150},
             {820, 50}, lf::TextAlign::MiddleCenter, {0.8f, 0.8f, 0.9f, 1}),
       "同じパスワードを入力した人と専用ルームで対戦します。");
  view->_textInputField = MakeField(app, v.panel, "PasswordInput", {0, 40}, {720, 110});
  FadingButton ok = MakeFadingButton(app, v.panel, "OkButton", "OK", {-190, -170}, {330, 110}, false, 44);
  FadingButton cancel = MakeFadingButton(app, v.panel, "CancelButton", "CANCEL", {190, -170}, {330, 110}, false, 44);
  view->_executeButton = ok.button;
  view->_passwordCancelButton = cancel.button;
  FadingButton invite = MakeFadingButton(app, v.panel, "CopyInviteButton", "Copy invite link", {0, -262}, {560, 76},
                                         false, 34);
  view->_copyInviteButton = invite.button;
  Both(cancel.fader->_text, "キャンセル");
  Both(invite.fader->_text, "招待リンクをコピー");
  // The confirmation of a copied link, below the buttons; hidden until a copy.
  view->_inviteNoticeText = Label(app, v.panel, "InviteNotice", "", 30, {0, -320}, {800, 44},
                                  lf::TextAlign::MiddleCenter, {0.85f, 1, 0.85f, 1});
  view->_inviteNoticeText->node().Activate(false);
  view->_copyInviteButtonManager = invite.fader;
  AddClickSound(invite.button, sounds);
  AddClickSound(ok.button, sounds);
  AddClickSound(cancel.button, sounds, 1);
  view->_passwordOkButtonManager = ok.fader;
  view->_passwordCancelButtonManager = cancel.fader;
  view->_startButtonManager = startFader;
  view->_roomMatchButtonManager = roomFader;
  mgr->_passwordView = view;
}

lf::Template SkinEntryTemplate(SkinScrollGrid* grid) {
  return [grid](App& app, Node* parent) {
    Node* n = Rect(app, "SkinEntry", parent, {0, 0}, {160, 160});
    AddImage(n, assets::kButton, PanelSkinContent::kRemoveButtonColor, true);
    auto* button = n->Add<lf::Button>();
    n->Add<SkinScrollForwarder>()->grid = grid;
    Node* panel = Rect(app, "Panel", n, {0, 0}, {120, 120});
    // The locked look: a plain round tile until the skin is owned.
    auto* img = AddImage(panel, assets::kButtonRound, PanelSkinContent::kRemovePanelColor);
    auto* content = n->Add<PanelSkinContent>();
    content->_button = button;
    content->_panelImage = img;
    // Not owned yet: a dark veil and a caption over the tile, so owned skins read apart at a glance.
    Node* lock = Rect(app, "Lock", n, {0, 0}, {150, 150});
    AddImage(lock, assets::kButton, {0.03f, 0.02f, 0.06f, 0.72f}, true);
    Both(Label(app, lock, "LockText", "LOCKED", 26, {0, -48}, {150, 40}, lf::TextAlign::MiddleCenter,
               {0.9f, 0.88f, 0.95f, 1}),
         "未所持")
        ->bold = true;
    content->_lockMark = lock;
    return n;
  };
}

void Builder::Skins(Node* canvas) {
  View v = MakeView(app, canvas, "SkinView", {1000, 1700}, {0, 0, 0, 0.75f});
  auto* svm = v.root->Add<SkinViewManager>();
  svm->_canvasGroup = v.group;
  for (auto name : assets::kPanelSkins) svm->_panelSpriteList.emplace_back(name);
  Both(Label(app, v.panel, "Caption", "SKINS", 60, {0, 770}, {800, 90}), "スキン");

  Node* viewport = Rect(app, "Viewport", v.panel, {0, 110}, {960, 1140});
  viewport->Get<lf::UiRect>()->raycastTarget = true;  // drags between the entries scroll too
  auto* grid = viewport->Add<SkinScrollGrid>();
  Node* content = Fill(app, "Content", viewport);
  grid->_viewport = viewport->Get<lf::UiRect>();
  grid->_content = content->Get<lf::UiRect>();
  svm->_scrollParent = content->Get<lf::UiRect>();
  svm->_skinContentTemplate = SkinEntryTemplate(grid);

  svm->_gachaPointText = Label(app, v.panel, "GachaPoints", "Points: 0", 36, {0, -500}, {600, 50});
  svm->_gachaButton = MakeButton(app, v.panel, "GachaButton", "GACHA (1 POINT)", {0, -590}, {560, 120});
  {
    // A dark plate between the frame and the caption: both are white when the gacha is available.
    Node* plate = Rect(app, "Plate", &svm->_gachaButton->node(), {0, 0}, {544, 104});
    // Dark enough for the half-bright caption of an unavailable gacha (3 : 1) too.
    AddImage(plate, assets::kButton, {0.2f, 0.07f, 0.32f, 1}, true);
    lf::Node* caption = svm->_gachaButton->node().Find("Text");
    caption->SetAsLastSibling();
    lf::Text* source = caption->Get<lf::Text>();
    source->enabled = false;
    lf::Text* drawn = Label(app, &svm->_gachaButton->node(), "DrawnText", source->text, source->fontSize, {0, 0},
                            {544, 104});
    drawn->bold = source->bold;
    auto* twin = svm->_gachaButton->node().Add<CaptionTwin>();
    twin->source = source;
    twin->twin = drawn;
    twin->dim = {0.6f, 0.58f, 0.66f, 1};
  }
  AddClickSound(svm->_gachaButton, sounds);
  Both(CaptionOf(svm->_gachaButton), "ガチャ（1ポイント）");
  svm->_gachaOddsText = Label(app, v.panel, "GachaOdds", "", 28, {0, -680}, {900, 44}, lf::TextAlign::MiddleCenter,
                              {0.85f, 0.85f, 0.95f, 1});
  svm->_closeButton = MakeButton(app, v.panel, "CloseButton", "CLOSE", {0, -770}, {360, 100}, assets::kButton,
                                 kPlainButton, 40);
  AddClickSound(svm->_closeButton, sounds, 1);
  Both(CaptionOf(svm->_closeButton), "閉じる");

  // The gacha overlay: the panel falls in, turns into the won skin, sparks fly.
  View g = MakeView(app, v.root, "GachaOverlay", {0, 0}, {0, 0, 0, 0.85f});
  svm->_gachaCanvasGroup = g.group;
  Node* flash = Rect(app, "Flash", g.root, {0, 0}, {600, 600});
  auto* flashImg = AddImage(flash, assets::kParticle, {1, 0.9f, 1, 0});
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
    pn->Activate(false);
    sparks.push_back(ps);
  }
  svm->_gachaParticleList = sparks;
  auto* anim = g.root->Add<lf::Animator>();
  anim->enabled = false;
  auto* panelRect = panel->Get<lf::UiRect>();
  lf::AnimClip fall;
  fall.length = 1.3f;
  fall.tracks.push_back(Track({{0, 900}, {0.9f, 0}, {1.05f, 40}, {1.3f, 0}},
                              [panelRect](float y) { panelRect->anchoredPosition = {0, y}; }));
  fall.tracks.push_back(Track({{0, 0}, {0.9f, 720}, {1.3f, 720}}, [panel](float z) { panel->localEuler = {0, 0, z}; }));
  fall.tracks.push_back(Track({{0, 0}}, [won](float a) { won->color.a = a; }));
  fall.tracks.push_back(Track({{0, 0}}, [flashImg](float a) { flashImg->color.a = a; }));
  anim->clips["GachaPanelFall"] = std::move(fall);
  lf::AnimClip spawn;
  spawn.length = 1.2f;
  spawn.tracks.push_back(Track({{0, 1}, {0.2f, 1.45f}, {0.55f, 1}}, [panel](float s) { panel->localScale = {s, s, 1}; }));
  spawn.tracks.push_back(Track({{0, 1}, {0.6f, 0}}, [flashImg](float a) { flashImg->color.a = a; }));
  spawn.tracks.push_back(Track({{0, 0}, {0.4f, 0}, {0.8f, 1}}, [won](float a) { won->color.a = a; }));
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
  svm->_gachaCloseButton->node().Activate(false);

  // No points.
  View p = MakeView(app, v.root, "GachaPopup", {820, 520});
  auto* popup = p.root->Add<GachaPopup>();
  popup->_canvasGroup = p.group;
  Both(Label(app, p.panel, "Caption", "NO GACHA POINTS", 46, {0, 150}, {760, 80}), "ガチャポイントがありません");
  Both(Label(app, p.panel, "Body", "Win a match to earn a point.", 34, {0, 40}, {760, 60}), "対戦に勝つと1ポイントもらえます。");
  popup->_closeButton = MakeButton(app, p.panel, "CloseButton", "OK", {0, -140}, {320, 110});
  AddClickSound(popup->_closeButton, sounds, 1);
  svm->_gachaPopup = popup;
  mgr->_skinViewManager = svm;
}

void Builder::Movie(Node* canvas) {
  View v = MakeView(app, canvas, "MovieView", {0, 0}, {0, 0, 0, 0.95f});
  auto* mm = v.root->Add<MovieManager>();
  mm->_canvasGroup = v.group;
  Both(Label(app, v.root, "Caption", "HOW TO PLAY", 48, {0, 880}, {800, 80}), "遊び方の動画");
  Node* video = Rect(app, "TutorialVideo", v.root, {0, 40}, {900, 1600});
  auto* frame = video->Add<lf::Image>();
  frame->textureKey = "tutorial";
  auto* player = video->Add<lf::VideoPlayer>();
  player->clipPath = TutorialClipName();  // resolved in the asset folder
  player->textureKey = "tutorial";
  video->Activate(false);
  mm->_videoPlayer = player;
  lf::Slider* seek = MakeSlider(app, v.root, "SeekBar", {0, -830}, 880);
  seek->onValueChanged.push_back([mm](float) { mm->SelectSeekBar(); });
  auto* drag = seek->node().Add<SeekBarEvents>();
  drag->onDragBegin = [mm] { mm->DragBeginSeekBar(); };
  drag->onDragEnd = [mm] { mm->DragEndSeekBar(); };
  mm->_seekBar = seek;
  lf::Button* skip = MakeButton(app, v.root, "SkipButton", "SKIP", {400, 880}, {220, 100}, assets::kButton,
                                kPlainButton, 40);
  skip->AddListener([mm] { mm->Skip(); });
  Both(CaptionOf(skip), "スキップ");
  AddClickSound(skip, sounds, 1);
  mgr->_movieManager = mm;
}

void Builder::Fade(Node* canvas) {
  Node* n = Fill(app, "FadeImage", canvas);
  n->Get<lf::UiRect>()->raycastTarget = true;
  auto* img = AddImage(n, assets::kWhite, {0, 0, 0, 1});
  auto* fade = canvas->Add<FadeManager>();
  fade->_fadeImage = img;
  mgr->_fadeManager = fade;
}

}  // namespace

const char* TutorialClipName() { return "tutorial.mp4"; }

TitleSceneManager* BuildTitleLayout(lf::App& app) {
  app.cameraCenter = {0, 0};
  Builder b{app};
  b.root = app.NewNode("TitleScreen");
  b.mgr = b.root->Add<TitleSceneManager>();
  b.Services();
  b.main = MakeCanvas(app, b.root, "TitleCanvas", 0);
  b.Logo();
  b.Buttons();
  b.Settings();
  Node* menus = MakeCanvas(app, b.root, "MenuCanvas", 10);
  b.NameMenu(menus);
  b.PasswordMenu(menus);
  b.Skins(MakeCanvas(app, b.root, "SkinCanvas", 20));
  b.Movie(MakeCanvas(app, b.root, "MovieCanvas", 30));
  b.Fade(MakeCanvas(app, b.root, "FadeCanvas", 100));
  return b.mgr;
}

void RegisterTitleScreen(lf::App& app) {
  app.RegisterScreen("Title", [](lf::App& a) { BuildTitleLayout(a); });
}

}  // namespace Title
