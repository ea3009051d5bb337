/*
 * Wires the Title screen at start, then turns taps into match starts, opened views and stored
 * settings. A match start writes its choices (debug flag, password, computer level) into the
 * SceneContainer, locks the start buttons and fades out; the fade's callback then loads Main. The
 * stored tutorial flag gates the start buttons and the invite: while it is 0, the movie plays
 * first and its callback sets the flag before going on. Bound pointers are tested before use, so a
 * layout that lacks an optional object loses that feature and the rest still runs.
 */
#include "title/TitleSceneManager.h"

#include <utility>

#include "common/Const.h"
#include "common/GameSettings.h"
#include "match/ComputerOpponent.h"
#include "main_screen/FadeManager.h"
#include "platform/Backends.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "skins/SkinViewManager.h"
#include "title/ButtonSoundManager.h"
#include "title/LogoPanel.h"
#include "title/MovieManager.h"
#include "title/NameArea.h"
#include "title/PasswordInputView.h"
#include "main_screen/SceneContainer.h"
#include "title/SoundSettingsManager.h"

#ifndef LINEFRONT_PRIVACY_URL
#define LINEFRONT_PRIVACY_URL ""
#endif

namespace Title {

namespace {
constexpr const char* kTapManagerName = "TapManager(Clone)";
constexpr lf::Color kWhite{1, 1, 1, 1};
constexpr lf::Color kMagenta{1, 0, 1, 1};
constexpr lf::Color kTrackOn{0.5f, 0.5f, 0.5f, 1};
constexpr lf::Color kTrackOff = kMagenta * 0.8f;

// Searching backwards from position 0 can match only at the start, so the rest of the string is
// not scanned.
bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }
}  // namespace

SceneContainer* TitleSceneManager::Container() const { return _container.get(); }

std::string TitleSceneManager::PrivacyPolicyUrl() {
  const std::string set = LINEFRONT_PRIVACY_URL;
  if (StartsWith(set, "https://")) return set;
  return lf::Browser::BundledPrivacyPage();  // the page that ships with the game
}

// The order matters. The first-run test must come before SpawnTapManager, which creates the very
// node it looks for. TutorialCheck replaces the listener that ListenToButtons adds, so it must
// follow it. StartFromCommandLine needs the container from FindContainer and comes last because it
// leaves the screen.
void TitleSceneManager::OnStarted() {
  InitViews();
  // The tap-feedback object is made by the first Title screen of a run (SpawnTapManager).
  const bool firstTitleOfRun = app().FindNode(kTapManagerName) == nullptr;
  FindContainer();
  // Reveal the screen, then the logo.
  if (_fadeManager) {
    // The callback is set before the fade is run, so it is in place whenever the fade ends;
    // StartGame and StartComputerMatch keep the same order.
    _fadeManager->SetCallBack([this] { PlayTitleLogo(); });
    Run(_fadeManager->FadeIn());
  }

  ListenToButtons();
  ApplyStoredLightMode();
  // The rating, exactly as stored.
  if (_rateText) _rateText->text = app().store().GetString(Common::Const::PLAYER_RATE_KEY, "1500");

  SpawnTapManager();
  InitTutorialButton();
  InitSkins();
  InitComputer();

  // The first-run rule.
  TutorialCheck();
  OpenInvite();

  if (firstTitleOfRun) StartFromCommandLine();
}

// The sub-views.
void TitleSceneManager::InitViews() {
  if (_nameArea) _nameArea->Init();
  if (_passwordView) {
    _passwordView->Init(this);
    // A page opened from an invite link shows the room-password view filled in
    // (on a first run once the tutorial has played, below).
    _pendingInvite = app().browser().TakeInvite();
  }
  if (_soundSettingsManager) _soundSettingsManager->Init();
}

// The hand-over object: the newest one alive, else a new one kept for good.
void TitleSceneManager::FindContainer() {
  Title::SceneContainer* container = Title::SceneContainer::Newest(app());
  if (!container) {
    // The container must outlive this screen, because the choices written to it here are meant for
    // the screen loaded next. An existing one is reused, which is why each start overwrites what
    // an earlier match left in it.
    if (lf::Node* n = app().Spawn(_sceneContainer, nullptr)) {
      app().KeepAcrossScreens(n);
      container = n->Get<Title::SceneContainer>();
    }
    if (!container) app().log().Error("title", "no scene container could be made");
  }
  if (container) _container = container->Self<Title::SceneContainer>();
}

// The buttons' listeners.
void TitleSceneManager::ListenToButtons() {
  if (_startButton) _startButton->AddListener([this] { OnStartButton(); });
  if (_startButtonDebug) _startButtonDebug->AddListener([this] { if (_passwordView) _passwordView->Show(true); });
  if (_menuButton) _menuButton->AddListener([this] { if (_nameArea) _nameArea->Show(true); });
  if (_privacyPolicyButton) _privacyPolicyButton->AddListener([this] { OpenPrivacyPolicy(); });
}

// Light mode: the stored value says whether the effects are on.
void TitleSceneManager::ApplyStoredLightMode() {
  auto& store = app().store();
  // With nothing stored the effects are on. A stored value other than 1 counts as off.
  _lightModeFlg = store.GetInt(Common::Const::LIGHT_MODE_KEY, 1) == 1;
  if (_postProcessLayer) _postProcessLayer->on = _lightModeFlg;
  if (_postProcessVolume) _postProcessVolume->on = _lightModeFlg;
  // Sets the switch straight to its resting look; the sliding animation belongs to taps alone.
  ApplyLightModeLook();
  if (_lightModeButton) _lightModeButton->AddListener([this] { OnLightModeButton(); });
}

// One tap-feedback object per run.
void TitleSceneManager::SpawnTapManager() {
  // The fixed name is the marker for the whole run: OnStarted and this test both search for it, so
  // the spawned node has to be renamed to exactly this string or the next Title screen would make
  // another.
  if (!app().FindNode(kTapManagerName) && _tapManagerTemplate) {
    if (lf::Node* n = app().Spawn(_tapManagerTemplate, nullptr)) {
      n->SetName(kTapManagerName);
      app().KeepAcrossScreens(n);
    }
  }
}

// The tutorial button shows once the tutorial has been watched.
void TitleSceneManager::InitTutorialButton() {
  auto& store = app().store();
  if (_tutorialButton) {
    _tutorialButton->AddListener([this] {
      if (_movieManager) _movieManager->Init([this] { if (_movieManager) _movieManager->Close(); });
    });
    // The listener is added even when the button is hidden, so OpenInvite merely has to activate
    // the node after the tutorial.
    if (store.GetInt(Common::Const::TUTORIAL_PLAY_KEY, 0) == 0) _tutorialButton->node().Activate(false);
  }
}

// The skin collection.
void TitleSceneManager::InitSkins() {
  if (_skinViewManager) {
    // The skin view receives sound as a callback, and the sound manager is looked up at each call,
    // so a missing one means silence.
    _skinViewManager->Init([this](int seID) {
      if (auto* sound = ButtonSoundManager()) sound->PlaySE(seID);
    });
  }
  if (_skinButton) {
    _skinButton->AddListener([this] {
      if (_skinViewManager) _skinViewManager->Show(true);
      if (_nameArea) _nameArea->Show(false);
    });
  }
}

// The computer as the opponent.
void TitleSceneManager::InitComputer() {
  if (_computerButton) _computerButton->AddListener([this] { OnComputerButton(); });
  if (_computerLevelButton)
    _computerLevelButton->AddListener([this] {
      auto& s = app().store();
      // Steps to the next level and wraps round: with three levels, 0 gives 1, 1 gives 2, and 2
      // gives (2 + 1) % 3 = 0. The choice is stored at once, and StartComputerMatch reads it back
      // from the store.
      const int next = (Common::GameSettings::ComputerLevel(s, app().log()) + 1) % Common::GameSettings::kComputerLevels;
      Common::GameSettings::SetComputerLevel(s, next);
      ShowComputerTexts();
    });
  ShowComputerTexts();
}

void TitleSceneManager::OpenInvite() {
  // Takes the invite and clears the member in one step, so one link opens the view once.
  const std::string invite = std::exchange(_pendingInvite, std::string());
  if (invite.empty() || !_passwordView) return;
  if (app().store().GetInt(Common::Const::TUTORIAL_PLAY_KEY, 0) != 0 || !_movieManager) {
    _passwordView->OpenWithInvite(invite);
    return;
  }
  // A room match needs the tutorial watched once: it plays first, and its end
  // leaves the Title as a later run has it, with the invited room's view open.
  app().log().Info("title", "invite link on a first run: the tutorial plays first");
  // The invite is captured by value because the member is already empty and this function has
  // returned by the time the movie ends.
  _movieManager->Init([this, invite] {
    app().store().SetInt(Common::Const::TUTORIAL_PLAY_KEY, 1);
    if (_movieManager) _movieManager->Close();
    if (_tutorialButton) _tutorialButton->node().Activate(true);
    if (_startButton) {
      // TutorialCheck left a listener here that plays the tutorial before a match. It has to go
      // first, or a tap would run both listeners.
      _startButton->RemoveAllListeners();
      _startButton->AddListener([this] { OnStartButton(); });
    }
    if (_startButtonDebug) _startButtonDebug->interactable = true;
    if (_passwordView) _passwordView->OpenWithInvite(invite);
  });
}

void TitleSceneManager::StartFromCommandLine() {
  // Test conveniences: --password and --debug-start go through the container
  // like a start from the screen, once per run.
  auto& args = app().args;
  const auto pw = args.find("password");
  const bool debug = args.count("debug-start") > 0;
  if (pw == args.end() && !debug) return;
  Title::SceneContainer* c = Container();
  if (!c) return;
  c->SetDebugFlg(debug);
  // Without a password argument the stored password is cleared, so a debug start does not inherit
  // one.
  c->SetPassword(pw != args.end() ? pw->second : std::string());
  app().log().Info("title", debug ? "debug start from the command line" : "room match from the command line");
  StartGame();
}

void TitleSceneManager::OnFrame() {
  if (app().input().BackPressed()) app().Quit();
}

void TitleSceneManager::OnComputerButton() {
  // As with the start button, the first match waits for the tutorial.
  if (app().store().GetInt(Common::Const::TUTORIAL_PLAY_KEY, 0) == 0 && _movieManager) {
    _movieManager->Init([this] {
      app().store().SetInt(Common::Const::TUTORIAL_PLAY_KEY, 1);
      StartComputerMatch();
    });
    return;
  }
  StartComputerMatch();
}

void TitleSceneManager::StartComputerMatch() {
  const int level = Common::GameSettings::ComputerLevel(app().store(), app().log());
  if (Title::SceneContainer* c = Container()) {
    c->SetDebugFlg(false);
    c->SetPassword(std::string());
    // A level of 0 or more goes with a computer match; the start button writes -1 in the same
    // place.
    c->SetComputerLevel(level);
  }
  // Locked before the fade, so a second tap during it cannot start another match.
  if (_startButton) _startButton->interactable = false;
  if (_startButtonDebug) _startButtonDebug->interactable = false;
  if (_computerButton) _computerButton->interactable = false;
  // The load callback holds the app pointer and the level instead of this component, so it does
  // not depend on the Title screen's objects when it runs.
  lf::App* a = &app();
  // The room services change hands between the screens, while nothing listens to them.
  auto load = [a, level] {
    ComputerOpponent::Begin(*a, level);
    a->LoadScreen("Main");
  };
  if (!_fadeManager) {
    load();
    return;
  }
  _fadeManager->SetCallBack(load);
  Run(_fadeManager->FadeOut());
}

void TitleSceneManager::ShowComputerTexts() {
  auto& store = app().store();
  lf::Log& log = app().log();
  const bool english = Common::GameSettings::English(store, log);
  static constexpr const char* kEnglish[] = {"EASY", "NORMAL", "HARD"};
  static constexpr const char* kJapanese[] = {"やさしい", "ふつう", "つよい"};
  // The level indexes two tables of three names, so it must stay within 0 to 2. A further level
  // needs an entry in both tables and in the Easy/Normal/Hard choice below.
  const int level = Common::GameSettings::ComputerLevel(store, log);
  if (_computerLevelText)
    _computerLevelText->text = english ? std::string("LEVEL: ") + kEnglish[level] : std::string("強さ: ") + kJapanese[level];
  if (_computerRecordText) {
    std::string line;
    for (int l = 0; l < Common::GameSettings::kComputerLevels; ++l) {
      const auto r = Common::GameSettings::ComputerRecord(store, log, l);
      // The gap goes before each entry but the first, giving a line such as "Easy 3-1   Normal 0-2
      // Hard 0-0", wins before losses. Japanese text uses a full-width space.
      if (l) line += english ? "   " : "\u3000";
      line += english ? std::string(l == 0 ? "Easy" : l == 1 ? "Normal" : "Hard") : std::string(kJapanese[l]);
      line += " " + std::to_string(r.wins) + "-" + std::to_string(r.losses);
    }
    _computerRecordText->text = line;
  }
}

void TitleSceneManager::OnStartButton() {
  if (Title::SceneContainer* c = Container()) {
    c->SetDebugFlg(false);
    // Clears the level an earlier computer match may have left in the container, which is kept
    // across screens.
    c->SetComputerLevel(-1);
    // The start button is the random match: a password left by an earlier room match must not carry over.
    c->SetPassword(std::string());
  }
  StartGame();
}

void TitleSceneManager::TutorialCheck() {
  // Once the flag is set, the listener from ListenToButtons stays as it is. Until then the start
  // button gets a replacement that plays the movie and starts a random match from its callback.
  if (app().store().GetInt(Common::Const::TUTORIAL_PLAY_KEY, 0) != 0) return;
  if (_startButton) {
    _startButton->RemoveAllListeners();
    _startButton->AddListener([this] {
      if (!_movieManager) return;
      _movieManager->Init([this] {
        // The flag is stored in the movie's callback and not at the tap, so a tutorial left before
        // that point is offered again.
        app().store().SetInt(Common::Const::TUTORIAL_PLAY_KEY, 1);
        if (Title::SceneContainer* c = Container()) {
          c->SetPassword(std::string());
          c->SetComputerLevel(-1);
        }
        StartGame();
      });
    });
  }
  // The room-password button stays locked until the tutorial is done; OpenInvite's callback
  // unlocks it on the same screen.
  if (_startButtonDebug) _startButtonDebug->interactable = false;
}

void TitleSceneManager::StartGame() {
  if (_startButton) _startButton->interactable = false;
  if (_startButtonDebug) _startButtonDebug->interactable = false;
  if (_computerButton) _computerButton->interactable = false;
  if (!_fadeManager) {
    app().LoadScreen("Main");
    return;
  }
  lf::App* a = &app();
  _fadeManager->SetCallBack([a] { a->LoadScreen("Main"); });
  Run(_fadeManager->FadeOut());
}

void TitleSceneManager::PlayTitleLogo() {
  // Without the animator the routine is not started either, so the logo panels do not play.
  if (!_logoAnimator) return;
  _logoAnimator->Play("TitleAnimation");
  Run(CheckLogoAnimation());
}

lf::Routine TitleSceneManager::CheckLogoAnimation() {
  // Lets one frame pass after Play before the progress is first read. The loop then tests the
  // animator again on each frame and ends when its time reaches 1.
  co_await lf::NextFrame{};
  while (_logoAnimator && _logoAnimator->NormalizedTime() < 1) co_await lf::NextFrame{};
  for (LogoPanel* p : _logoPanelList)
    if (p) p->PlayAnimation();
}

void TitleSceneManager::OpenPrivacyPolicy() {
  const std::string url = PrivacyPolicyUrl();
  if (!app().browser().OpenUrl(url)) app().log().Warn("title", "the privacy-policy page could not be opened");
}

void TitleSceneManager::OnLightModeButton() {
  // Taps during the slide are ignored, so two routines never move the knob at once.
  if (_lightModeRoutine.Running()) return;
  _lightModeFlg = !_lightModeFlg;
  if (_postProcessLayer) _postProcessLayer->on = _lightModeFlg;
  if (_postProcessVolume) _postProcessVolume->on = _lightModeFlg;
  // Flag, effects and stored value change at the tap; the routine that follows only animates the
  // switch.
  app().store().SetInt(Common::Const::LIGHT_MODE_KEY, _lightModeFlg ? 1 : 0);
  _lightModeRoutine = Run(SetLightModeEffect());
}

// The label is the reverse of the flag: true means the effects are on, which reads as light mode
// "OFF", with the knob at -22.9. False reads "ON", with the knob at 22.9.
void TitleSceneManager::ApplyLightModeLook() {
  if (_lightModeButtonHandle) {
    if (auto* r = _lightModeButtonHandle->node().Get<lf::UiRect>())
      r->anchoredPosition = {_lightModeFlg ? -kKnobX : kKnobX, 0};
    _lightModeButtonHandle->color = _lightModeFlg ? kWhite : kMagenta;
  }
  if (_lightModeButton)
    if (auto* track = _lightModeButton->node().Get<lf::Image>()) track->color = _lightModeFlg ? kTrackOn : kTrackOff;
  if (_lightModeText) {
    _lightModeText->text = _lightModeFlg ? "OFF" : "ON";
    _lightModeText->align = _lightModeFlg ? lf::TextAlign::MiddleRight : lf::TextAlign::MiddleLeft;
  }
}

lf::Routine TitleSceneManager::SetLightModeEffect() {
  // Direction and end points are fixed here for the whole slide. Turning the effects on moves the
  // knob from 22.9 to -22.9 while it turns from 0 to 180 degrees; turning them off does the
  // opposite.
  const bool on = _lightModeFlg;
  const float startX = on ? kKnobX : -kKnobX;
  const float targetX = on ? -kKnobX : kKnobX;
  const float startAngle = on ? 0.0f : 180.0f;
  const float targetAngle = on ? 180.0f : 0.0f;
  float elapsed = 0;
  lf::UiRect* knob = _lightModeButtonHandle ? _lightModeButtonHandle->node().Get<lf::UiRect>() : nullptr;
  lf::Node* knobNode = _lightModeButtonHandle ? &_lightModeButtonHandle->node() : nullptr;
  auto place = [&](float x, float angle) {
    if (knob) knob->anchoredPosition = {x, 0};
    if (knobNode) knobNode->localEuler = {0, 0, angle};
  };
  place(startX, startAngle);
  co_await lf::NextFrame{};
  while (true) {
    elapsed += app().clock().DeltaTime();
    // Progress is clamped so that a long frame cannot overshoot. Halfway, at 0.15 of 0.3 seconds,
    // t is 0.5: the knob is at x = 0 and turned by 90 degrees in either direction.
    const float t = lf::Clamp01(elapsed / kLightModeDuration);
    place(startX + (targetX - startX) * t, startAngle + (targetAngle - startAngle) * t);
    if (elapsed >= kLightModeDuration) break;
    co_await lf::NextFrame{};
  }
  place(targetX, targetAngle);
  // Colours, label and alignment change here, when the knob has arrived, and not at the tap.
  ApplyLightModeLook();
  // Ends the lock that OnLightModeButton tests. The frame waited above puts this after that method
  // has stored the handle.
  _lightModeRoutine = {};
}

}  // namespace Title
