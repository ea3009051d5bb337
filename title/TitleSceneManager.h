// TitleSceneManager: the root of the Title screen. At start it prepares the
// menu area, the room-password view, the volume slider and the skin
// collection, makes sure a SceneContainer exists, restores light mode, shows
// the rating, fades the screen in and plays the logo. Its buttons start a
// match (the tutorial first, until it has been watched once), open the views,
// switch light mode and open the privacy-policy page.
//
// Every reference below is bound by TitleLayout.
#pragma once

#include <string>
#include <vector>

#include "platform/App.h"
#include "platform/Component.h"
#include "platform/Ref.h"
#include "platform/Routine.h"

namespace lf {
class Animator;
class Button;
class Image;
class PostProcessLayer;
class PostProcessVolume;
class Text;
}  // namespace lf
class FadeManager;
class SkinViewManager;

namespace Title {

class ButtonSoundManager;
class LogoPanel;
class MovieManager;
class NameArea;
class PasswordInputView;
class SceneContainer;
class SoundSettingsManager;

class TitleSceneManager : public lf::Component {
 public:
  // Light-mode switch looks (effects on = knob left in white, track grey, "OFF").
  static constexpr float kKnobX = 22.9f;
  static constexpr float kLightModeDuration = 0.3f;

  // --- bound in the layout ---
  lf::Template _sceneContainer;
  lf::Button* _startButton = nullptr;
  lf::Button* _startButtonDebug = nullptr;
  FadeManager* _fadeManager = nullptr;
  lf::Button* _menuButton = nullptr;
  NameArea* _nameArea = nullptr;
  lf::Animator* _logoAnimator = nullptr;
  std::vector<LogoPanel*> _logoPanelList;
  PasswordInputView* _passwordView = nullptr;
  lf::Button* _privacyPolicyButton = nullptr;
  SoundSettingsManager* _soundSettingsManager = nullptr;
  lf::PostProcessVolume* _postProcessVolume = nullptr;
  lf::PostProcessLayer* _postProcessLayer = nullptr;
  lf::Button* _lightModeButton = nullptr;
  lf::Image* _lightModeButtonHandle = nullptr;
  lf::Text* _lightModeText = nullptr;
  lf::Text* _rateText = nullptr;
  lf::Template _tapManagerTemplate;
  MovieManager* _movieManager = nullptr;
  lf::Button* _tutorialButton = nullptr;
  SkinViewManager* _skinViewManager = nullptr;
  lf::Button* _skinButton = nullptr;
  Title::ButtonSoundManager* _buttonSoundManager = nullptr;
  // Play the computer: the start, the level (tapped through Easy, Normal, Hard)
  // and the record of each level.
  lf::Button* _computerButton = nullptr;
  lf::Button* _computerLevelButton = nullptr;
  lf::Text* _computerLevelText = nullptr;
  lf::Text* _computerRecordText = nullptr;

  bool _lightModeFlg = true;
  lf::RoutineHandle _lightModeRoutine;

  // The container found or made at start-up; the start button writes to it.
  Title::SceneContainer* Container() const;

  // --- operations ---
  void StartGame();
  const lf::Template& SceneContainer() const { return _sceneContainer; }
  Title::ButtonSoundManager* ButtonSoundManager() const { return _buttonSoundManager; }
  void TutorialCheck();
  // A match against the computer at the stored level, in this process.
  void StartComputerMatch();
  // The level and record lines, in the player's language.
  void ShowComputerTexts();
  lf::Routine CheckLogoAnimation();
  lf::Routine SetLightModeEffect();

  // The privacy-policy address: the build setting when it is an https address,
  // else the bundled page.
  static std::string PrivacyPolicyUrl();

 protected:
  void OnStarted() override;
  void OnFrame() override;

 private:
  void OnStartButton();
  void OnComputerButton();
  void OnLightModeButton();
  void OpenPrivacyPolicy();
  void PlayTitleLogo();
  void ApplyLightModeLook();
  void StartFromCommandLine();
  void OpenInvite();
  // The steps of OnStarted, in its order.
  void InitViews();
  void FindContainer();
  void ListenToButtons();
  void ApplyStoredLightMode();
  void SpawnTapManager();
  void InitTutorialButton();
  void InitSkins();
  void InitComputer();

  lf::Ref<Title::SceneContainer> _container;
  std::string _pendingInvite;  // the room of an invite link, until its view opens
};

}  // namespace Title
