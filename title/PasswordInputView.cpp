/*
 * Runs the room-password view: Init wires the field and buttons, Show fades between this view and
 * the start buttons, and ExecutePassword puts the typed text in a container that outlives the
 * screen before it starts the game. Init must come first, because it sets the field's filter and
 * limit and the scene manager that ExecutePassword needs.
 */
#include "title/PasswordInputView.h"

#include "common/GameSettings.h"
#include "main_screen/ButtonManager.h"
#include "platform/App.h"
#include "platform/Fade.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "main_screen/SceneContainer.h"
#include "title/TitleSceneManager.h"

namespace Title {

// Refuses control characters and the line and paragraph separators. Spaces and ':' pass, unlike in
// the name field, where ':' is refused.
bool PasswordInputView::AcceptPasswordChar(char32_t c) {
  return !(c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029);
}

// Call once: each call adds the button listeners again.
void PasswordInputView::Init(TitleSceneManager* sceneManager) {
  _sceneManager = sceneManager;
  if (_textInputField) {
    _textInputField->characterLimit = kPasswordMaxLength;
    _textInputField->masked = true;
    _textInputField->accept = &PasswordInputView::AcceptPasswordChar;
  }
  if (_executeButton) _executeButton->AddListener([this] { ExecutePassword(); });
  if (_passwordCancelButton) _passwordCancelButton->AddListener([this] { Show(false); });
  if (_copyInviteButton) {
    // Probes with a dummy password: an empty link means that links are not available here. The
    // button is then hidden and its manager dropped, so the fades below no longer touch it.
    if (app().browser().InviteLink("x").empty()) {
      _copyInviteButton->node().Activate(false);
      _copyInviteButtonManager = nullptr;
    } else {
      _copyInviteButton->AddListener([this] { CopyInviteLink(); });
    }
  }
}

void PasswordInputView::OpenWithInvite(const std::string& password) {
  // An empty invite leaves the view closed and the field as it was.
  if (!_textInputField || password.empty()) return;
  _textInputField->SetText(password);  // filtered and cut to the limit as typing is
  app().log().Info("title", "opened with an invite link: the room password is filled in");
  Show(true);
}

bool PasswordInputView::CopyInviteLink() {
  const std::string password = _textInputField ? _textInputField->text : std::string();
  if (password.empty()) {
    app().log().Info("title", "no room password typed: no invite link to copy");
    ShowInviteNotice("Type a password first", "先にパスワードを入力してください");
    return false;
  }
  const std::string link = app().browser().InviteLink(password);
  // An empty link stops the test before the clipboard is touched, so its old content stays.
  const bool ok = !link.empty() && app().browser().CopyToClipboard(link);
  // The link is made from the password, so the log says only whether the copy worked.
  app().log().Info("title", ok ? "invite link copied" : "the invite link could not be copied");
  if (ok)
    ShowInviteNotice("Invite link copied", "招待リンクをコピーしました");
  else
    ShowInviteNotice("The invite link could not be copied", "招待リンクをコピーできませんでした");
  return ok;
}

void PasswordInputView::ShowInviteNotice(const char* english, const char* japanese) {
  if (!_inviteNoticeText) return;
  _inviteNoticeText->text = Common::InLanguage(app().store(), app().log(), english, japanese);
  _inviteNoticeText->node().Activate(true);
  // Without this stop an older timer would hide the new notice early. With presses at 0 and 1.5
  // seconds, the second notice would go at 2.0 instead of 3.5.
  _inviteNoticeRoutine.Stop();
  _inviteNoticeRoutine = Run(HideInviteNoticeLater());
}

lf::Routine PasswordInputView::HideInviteNoticeLater() {
  co_await lf::Seconds{kInviteNoticeTime};
  if (_inviteNoticeText) _inviteNoticeText->node().Activate(false);
}

void PasswordInputView::Show(bool show) {
  // Both fades drive the same alpha, so the running one must end before the other starts.
  _fadeRoutine.Stop();
  _fadeRoutine = Run(show ? FadeInRoutine() : FadeOutRoutine());
}

void PasswordInputView::ExecutePassword() {
  // One start per screen: a second press during the fade-out must not make a
  // second container or restart the fade.
  if (_executed || !_sceneManager) return;
  // Set before anything is spawned and not reset afterwards, so it holds for the life of this
  // view.
  _executed = true;
  if (_executeButton) _executeButton->interactable = false;
  const std::string password = _textInputField ? _textInputField->text : std::string();
  lf::Node* n = app().Spawn(_sceneManager->SceneContainer(), nullptr);
  auto* container = n ? n->Get<SceneContainer>() : nullptr;
  if (!container) {
    app().log().Error("title", "the room-password container could not be made");
  } else {
    container->SetPassword(password);
    // StartGame leaves the Title screen, and the container has to survive that for Main to read
    // the password.
    app().KeepAcrossScreens(n);
  }
  app().log().Info("title", password.empty() ? "room match with no password: random match" : "room match with a password");
  _sceneManager->StartGame();
}

lf::Routine PasswordInputView::FadeInRoutine() {
  ButtonManager::FadeAll({_startButtonManager, _roomMatchButtonManager}, false);
  if (!_canvasGroup) co_return;
  co_await lf::Fade::Up(_canvasGroup->alpha, 1, kFadeStep);
  // The view is marked shown only at full alpha, 20 frames from 0 at 0.05 each, and its own
  // buttons fade in after that.
  lf::SetShown(*_canvasGroup, true);
  ButtonManager::FadeAll({_passwordOkButtonManager, _passwordCancelButtonManager, _copyInviteButtonManager}, true);
}

lf::Routine PasswordInputView::FadeOutRoutine() {
  // Mirrors the fade-in: the view's buttons go first, and the start buttons return only once the
  // view is gone.
  ButtonManager::FadeAll({_passwordOkButtonManager, _passwordCancelButtonManager, _copyInviteButtonManager}, false);
  if (!_canvasGroup) co_return;
  co_await lf::Fade::Down(_canvasGroup->alpha, 0, kFadeStep);
  lf::SetShown(*_canvasGroup, false);
  ButtonManager::FadeAll({_startButtonManager, _roomMatchButtonManager}, true);
}

}  // namespace Title
