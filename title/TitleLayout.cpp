/*
 * Builds the node tree of the title screen in code and hands its pieces, as raw pointers, to
 * TitleSceneManager and the view components. BuildTitleLayout makes one Builder and runs its steps
 * in a fixed order, because the steps pass results on through the Builder's fields: Services sets
 * the click sounds, Buttons sets the two faders that the menus need later. Each step writes what
 * it made into the manager. Separate canvases with rising sorting orders keep menus, skins, movie
 * and fade above the title. RegisterTitleScreen puts the whole build behind a screen name.
 */
#include "title/TitleLayout.h"

#include <string>
#include <vector>

#include "main_screen/ButtonManager.h"
#include "common/Version.h"
#include "main_screen/FadeManager.h"
#include "common/LocalText.h"
#include "main_screen/TapManager.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/UiBuild.h"
#include "platform/AssetNames.h"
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
#include "title/TitleLayoutParts.h"
#include "title/TitleSceneManager.h"

namespace Title {

namespace layout {

namespace {
constexpr Color kBackground{0.07f, 0.05f, 0.13f, 1};
// With eight logo tiles, the left four take kMasterTile and the right four kGuestTile.
constexpr Color kMasterTile{0.45f, 0.1f, 0.85f, 1};
constexpr Color kGuestTile{0.45f, 0.8f, 0.1f, 1};
}  // namespace

// --- the parts of the screen (the skins in TitleLayout_Skins.cpp) -----------

void Builder::Services() {
  mgr->_sceneContainer = SceneContainerTemplate();
  mgr->_tapManagerTemplate = TapManager::MakeTemplate();

  Node* camera = app.NewNode("Camera", root);
  mgr->_postProcessLayer = camera->Add<lf::PostProcessLayer>();
  Node* volume = app.NewNode("PostProcessVolume", root);
  mgr->_postProcessVolume = volume->Add<lf::PostProcessVolume>();

  // AddClickSound copies this pointer into each ClickSound, and a ClickSound with a null pointer
  // stays silent. This step therefore has to run before the steps that make buttons.
  Node* se = app.NewNode("ButtonSound", root);
  sounds = se->Add<ButtonSoundManager>();
  // Settings hands this same source to ExtraSettings as its effect source, so it has to exist by
  // then.
  sounds->_audioSource = se->Add<lf::AudioSource>();
  // 0 button, 1 close, 2 gacha fall, 3 gacha win.
  sounds->_seList = {std::string(assets::kSeButton), std::string(assets::kSeButton), std::string(assets::kSeGacha),
                     std::string(assets::kSeGachaGet)};
  mgr->_buttonSoundManager = sounds;
}

// Adds the backdrop first, so that what later steps put on the title canvas lies over it. The
// animations are built here as clips: a track is a list of {time, value} keys and a setter that
// applies the current value to a node or image.
void Builder::Logo() {
  AddImage(Fill(app, "Background", main), assets::kWhite, kBackground);

  Node* logo = Rect(app, "TitleLogo", main, {0, 560}, {900, 300});
  // Alpha 0 keeps the logo invisible until the clip's first track raises it.
  auto* logoImg = AddImage(logo, assets::kTitleLogo, {1, 1, 1, 0});
  auto* anim = logo->Add<lf::Animator>();
  lf::AnimClip clip;
  clip.length = 1.2f;
  // The logo is opaque at 0.5 while it is still growing: the scale overshoots to 1.08 at 0.8 and
  // settles at 1 at 1.2, which is the clip's length. A later last key would need a longer clip.
  clip.tracks.push_back(Track({{0, 0}, {0.5f, 1}}, [logoImg](float a) { logoImg->color.a = a; }));
  clip.tracks.push_back(Track({{0, 0.6f}, {0.8f, 1.08f}, {1.2f, 1}}, [logo](float s) { logo->localScale = {s, s, 1}; }));
  anim->clips["TitleAnimation"] = std::move(clip);
  mgr->_logoAnimator = anim;

  // The tiles under the logo pop in one after another.
  constexpr int kTiles = 8;
  for (int i = 0; i < kTiles; ++i) {
    // The row is centred: x runs from -385 for i = 0 to 385 for i = 7. Steps of 110 with tiles 96
    // wide leave gaps of 14, so another tile count needs another start value.
    Node* tile = Rect(app, "LogoTile", main, {-385.0f + 110.0f * static_cast<float>(i), 360}, {96, 96});
    tile->localScale = {0, 0, 1};
    AddImage(tile, assets::kLogoTile, i < kTiles / 2 ? kMasterTile : kGuestTile);
    auto* a = tile->Add<lf::Animator>();
    // The delay is baked into each tile's own keys, while the clip name is the same for all tiles.
    // Clips started together therefore still pop in turn: tile 0 ends at 0.45, tile 7 waits 0.49
    // and ends at 0.94.
    const float d = 0.07f * static_cast<float>(i);
    lf::AnimClip c;
    c.length = 0.45f + d;
    // The second key holds the scale at 0 until the delay is over; without it the tile would grow
    // slowly from time 0. For tile 0 both keys fall on time 0 with the same value, so it makes no
    // difference which one counts.
    c.tracks.push_back(Track({{0, 0}, {d, 0}, {d + 0.25f, 1.25f}, {d + 0.45f, 1}},
                             [tile](float s) { tile->localScale = {s, s, 1}; }));
    // One full turn, which ends looking the same as no turn, so the tile comes to rest upright.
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

// Leaves startFader and roomFader in the Builder for NameMenu and PasswordMenu, so it has to run
// before them.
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
  // The level caption goes to the manager without a Both pair, unlike its neighbours, as its text
  // names the current level and not a fixed phrase.
  mgr->_computerLevelText = CaptionOf(mgr->_computerLevelButton);
  mgr->_computerRecordText = Label(app, main, "ComputerRecord", "", 28, {0, 190}, {1000, 44},
                                   lf::TextAlign::MiddleCenter, {0.85f, 0.85f, 0.95f, 1});
  AddClickSound(mgr->_computerButton, sounds);
  AddClickSound(mgr->_computerLevelButton, sounds);
  // Both takes the English half from the label's text at the moment of the call, so the caption
  // must already hold its English wording.
  Both(start.fader->_text, "スタート");
  Both(room.fader->_text, "ルーム対戦");

  // The four buttons of this row are 230 wide with centres 250 apart, from -375 to 375, which
  // leaves gaps of 20.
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
  // The component sits on the title canvas and not on either of the two nodes it compares, since
  // those are the ones being switched off.
  auto* standIn = main->Add<StandIn>();
  standIn->button = &mgr->_tutorialButton->node();
  standIn->standIn = &soon->node();
}

// Needs sounds from Services and the title canvas. One slider is shared: SoundSettingsManager
// holds it as its volume slider and ExtraSettings as its master slider.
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
  // The knob starts left of centre, in line with the OFF label and the grey track; the three have
  // to change together.
  Node* knob = Rect(app, "LightModeHandle", track, {-TitleSceneManager::kKnobX, 0}, {52, 52});
  mgr->_lightModeButtonHandle = AddImage(knob, assets::kKnob, {1, 1, 1, 1});

  // Music volume.
  // The knob (64 across) reaches 32 past either end of the bar: the caption
  // ends well before the bar begins.
  Both(Label(app, main, "VolumeCaption", "VOLUME", 36, {150, -740}, {200, 60}, lf::TextAlign::MiddleRight), "音量");
  // The bar spans 310 to 490 and its knob reaches down to 278, while the caption's box ends at
  // 250. That leaves 28 between them.
  lf::Slider* slider = MakeSlider(app, main, "VolumeSlider", {400, -740}, 180);
  Node* music = app.NewNode("Music", root);
  auto* ssm = music->Add<SoundSettingsManager>();
  ssm->_audioSource = music->Add<lf::AudioSource>();
  ssm->_audioSource->clip = std::string(assets::kBgmTitle);
  ssm->_audioSource->loop = true;
  ssm->_volumeSlider = slider;
  // SetVolume takes no argument, so the slider's value is dropped here. The slider is stored in
  // ssm before the listener is added, so a change cannot arrive ahead of it.
  slider->onValueChanged.push_back([ssm](float) { ssm->SetVolume(); });
  mgr->_soundSettingsManager = ssm;

  // The player's own settings: music and effects as shares of the volume above,
  // colour-blind patterns and the language.
  auto* extra = root->Add<ExtraSettings>();
  extra->_masterSlider = slider;
  extra->_effectSource = sounds->_audioSource;
  Both(Label(app, main, "MusicCaption", "MUSIC", 32, {-400, -830}, {160, 60}, lf::TextAlign::MiddleRight), "音楽");
  // Spacing as for the volume: the bar starts at -270, the knob reaches -302 and the caption ends
  // at -320. The effects slider keeps the same gap of 18, with its knob at 208 and its caption
  // ending at 190.
  extra->_musicSlider = MakeSlider(app, main, "MusicSlider", {-180, -830}, 180);
  Both(Label(app, main, "EffectCaption", "EFFECTS", 32, {90, -830}, {200, 60}, lf::TextAlign::MiddleRight), "効果音");
  extra->_effectSlider = MakeSlider(app, main, "EffectSlider", {330, -830}, 180);
  extra->_colorBlindButton = MakeButton(app, main, "ColorBlindButton", "PATTERNS: OFF", {-220, -660}, {400, 72},
                                        assets::kButton, kPlainButton, 32);
  // The lookup depends on the child name "Text" that a button's caption gets, as CaptionOf does.
  // Renaming that child would break both.
  extra->_colorBlindText = extra->_colorBlindButton->node().Find("Text")->Get<lf::Text>();
  extra->_languageButton = MakeButton(app, main, "LanguageButton", "LANGUAGE: 日本語", {220, -660}, {400, 72}, assets::kButton,
                                      kPlainButton, 32);
  extra->_languageText = extra->_languageButton->node().Find("Text")->Get<lf::Text>();
  AddClickSound(extra->_colorBlindButton, sounds);
  AddClickSound(extra->_languageButton, sounds);

  // The build's version, as the programs' --version and the packages give it.
  Label(app, main, "Version", std::string("v") + lf::kVersion, 28, {0, -915}, {300, 44}, lf::TextAlign::MiddleCenter, {1, 1, 1, 0.5f});
}

// Copies startFader and roomFader into the view, so Buttons must have run; otherwise the view
// would keep null pointers.
void Builder::NameMenu(Node* canvas) {
  View v = MakeView(app, canvas, "NameArea", {900, 560});
  auto* area = v.root->Add<NameArea>();
  area->_canvasGroup = v.group;
  Both(Label(app, v.panel, "Caption", "PLAYER NAME", 46, {0, 180}, {800, 80}), "プレイヤー名");
  area->_nameInput = MakeField(app, v.panel, "NameInput", {0, 40}, {720, 110});
  // The name is saved on each change as well as at the end of the edit, so it does not depend on
  // the edit being ended.
  area->_nameInput->onValueChanged.push_back([area](const std::string&) { area->SavePlayerName(); });
  area->_nameInput->onEndEdit.push_back([area](const std::string&) { area->SavePlayerName(); });
  Both(Label(app, v.panel, "Hint", "Up to 16 characters; the opponent sees it.", 28, {0, -60}, {800, 50},
             lf::TextAlign::MiddleCenter, {0.8f, 0.8f, 0.9f, 1}),
       "16文字まで。相手に表示されます。");
  // Made with shown = false: its image is transparent and takes no pointer until the fader turns
  // it on.
  FadingButton close = MakeFadingButton(app, v.panel, "CloseButton", "CLOSE", {0, -180}, {360, 110}, false, 42);
  area->_closeButton = close.button;
  Both(close.fader->_text, "閉じる");
  AddClickSound(close.button, sounds, 1);
  // Whatever the field's name suggests, it receives the fader of this view's own close button.
  area->_passwordCancelButtonManager = close.fader;
  area->_startButtonManager = startFader;
  area->_roomMatchButtonManager = roomFader;
  mgr->_nameArea = area;
}

// Shares the menu canvas with NameMenu and, like it, needs the faders that Buttons left behind.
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
  // The three buttons of this view start transparent and without a hit area, so the view needs
  // their faders to bring them in.
  view->_passwordOkButtonManager = ok.fader;
  view->_passwordCancelButtonManager = cancel.fader;
  view->_startButtonManager = startFader;
  view->_roomMatchButtonManager = roomFader;
  mgr->_passwordView = view;
}

void Builder::Movie(Node* canvas) {
  // A panel width of 0 makes MakeView skip the panel and leave v.panel null, so the children here
  // hang on v.root.
  View v = MakeView(app, canvas, "MovieView", {0, 0}, {0, 0, 0, 0.95f});
  auto* mm = v.root->Add<MovieManager>();
  mm->_canvasGroup = v.group;
  Both(Label(app, v.root, "Caption", "HOW TO PLAY", 48, {0, 880}, {800, 80}), "遊び方の動画");
  Node* video = Rect(app, "TutorialVideo", v.root, {0, 40}, {900, 1600});
  auto* frame = video->Add<lf::Image>();
  // The image and the player are tied together by this key alone; it must be the same string on
  // both for the clip to appear in the frame.
  frame->textureKey = "tutorial";
  auto* player = video->Add<lf::VideoPlayer>();
  player->clipPath = TutorialClipName();  // resolved in the asset folder
  player->textureKey = "tutorial";
  video->Activate(false);
  mm->_videoPlayer = player;
  lf::Slider* seek = MakeSlider(app, v.root, "SeekBar", {0, -830}, 880);
  // The seek bar reports to MovieManager in two ways: value changes through SelectSeekBar, and the
  // start and end of a drag through SeekBarEvents on the slider's node.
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
  // The full-screen image takes the pointer, which keeps taps from the canvases below while it
  // does so.
  n->Get<lf::UiRect>()->raycastTarget = true;
  // Opaque black from the start, so the screen is covered until the fade image is changed.
  auto* img = AddImage(n, assets::kWhite, {0, 0, 0, 1});
  auto* fade = canvas->Add<FadeManager>();
  fade->_fadeImage = img;
  mgr->_fadeManager = fade;
}

}  // namespace layout

const char* TutorialClipName() { return "tutorial.mp4"; }

// The manager is made before the steps because they write into it, and the title canvas before
// Logo, Buttons and Settings because they build on it.
TitleSceneManager* BuildTitleLayout(lf::App& app) {
  using namespace layout;
  app.cameraCenter = {0, 0};
  // The Builder lives for this call alone. Listeners and clip tracks must therefore capture the
  // nodes or components they use, not the Builder.
  Builder b{app};
  b.root = app.NewNode("TitleScreen");
  b.mgr = b.root->Add<TitleSceneManager>();
  b.Services();
  b.main = MakeCanvas(app, b.root, "TitleCanvas", 0);
  b.Logo();
  b.Buttons();
  b.Settings();
  // The name and password views share one canvas at order 10, above the title at 0 and below the
  // skins at 20.
  Node* menus = MakeCanvas(app, b.root, "MenuCanvas", 10);
  b.NameMenu(menus);
  b.PasswordMenu(menus);
  b.Skins(MakeCanvas(app, b.root, "SkinCanvas", 20));
  b.Movie(MakeCanvas(app, b.root, "MovieCanvas", 30));
  b.Fade(MakeCanvas(app, b.root, "FadeCanvas", 100));
  return b.mgr;
}

void RegisterTitleScreen(lf::App& app) {
  // The returned manager is dropped here; the layout stays reachable through the scene's nodes.
  app.RegisterScreen("Title", [](lf::App& a) { BuildTitleLayout(a); });
}

}  // namespace Title
