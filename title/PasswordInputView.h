// PasswordInputView: the room-password view. OK hands the typed password to the
// Main screen in a new SceneContainer and starts the game; cancel closes the
// view. The field shows its text masked, takes at most 32 characters, and the
// password is never logged or stored.
#pragma once

#include <string>

#include "platform/Component.h"
#include "platform/Routine.h"

namespace lf {
class Button;
class FadeGroup;
class Text;
class TextField;
}  // namespace lf
class ButtonManager;

namespace Title {

class TitleSceneManager;

class PasswordInputView : public lf::Component {
 public:
  static constexpr int kPasswordMaxLength = 32;
  static constexpr float kFadeStep = 0.05f;  // per frame
  static constexpr float kInviteNoticeTime = 2.0f;  // seconds the copy's confirmation stays

  lf::FadeGroup* _canvasGroup = nullptr;
  lf::TextField* _textInputField = nullptr;
  lf::Button* _executeButton = nullptr;
  lf::Button* _passwordCancelButton = nullptr;
  lf::Button* _copyInviteButton = nullptr;  // shown only where the game is a web page
  ButtonManager* _passwordOkButtonManager = nullptr;
  ButtonManager* _passwordCancelButtonManager = nullptr;
  ButtonManager* _copyInviteButtonManager = nullptr;
  ButtonManager* _startButtonManager = nullptr;
  ButtonManager* _roomMatchButtonManager = nullptr;
  lf::Text* _inviteNoticeText = nullptr;  // what the copy button did, for a while

  void Init(TitleSceneManager* sceneManager);
  void Show(bool show);
  // The OK step: a new container carrying the typed password, then StartGame.
  void ExecutePassword();
  // Opens the view with the password of an invite link filled in; OK joins.
  void OpenWithInvite(const std::string& password);
  // Copies the invite link of the typed password and says so under the buttons;
  // false when there is nothing to copy.
  bool CopyInviteLink();

  static bool AcceptPasswordChar(char32_t c);

 private:
  lf::Routine FadeInRoutine();
  lf::Routine FadeOutRoutine();
  void ShowInviteNotice(const char* english, const char* japanese);
  lf::Routine HideInviteNoticeLater();
  lf::RoutineHandle _inviteNoticeRoutine;
  TitleSceneManager* _sceneManager = nullptr;
  lf::RoutineHandle _fadeRoutine;
  bool _executed = false;
};

}  // namespace Title
