#include "title/PasswordInputView.h"

#include "main_screen/ButtonManager.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "title/SceneContainer.h"
#include "title/TitleSceneManager.h"

namespace Title {

bool PasswordInputView::AcceptPasswordChar(char32_t c) {
  return !(c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029);
}

void PasswordInputView::Init(TitleSceneManager* sceneManager) {
  _sceneManager = sceneManager;
  if (_textInputField) {
    _textInputField->characterLimit = kPasswordMaxLength;
    _textInputField->masked = true;
    _textInputField->accept = &PasswordInputView::AcceptPasswordChar;
  }
  if (_executeButton) _executeButton->AddListener([this] { ExecutePassword(); });
  if (_passwordCancelButton) _passwordCancelButton->AddListener([this] { Show(false); });
}

void PasswordInputView::Show(bool show) {
  _fadeRoutine.Stop();
  _fadeRoutine = Run(show ? FadeInRoutine() : FadeOutRoutine());
}

void PasswordInputView::ExecutePassword() {
  // One start per screen: a second press during the fade-out must not make a
  // second container or restart the fade.
  if (_executed || !_sceneManager) return;
  _executed = true;
  if (_executeButton) _executeButton->interactable = false;
  const std::string password = _textInputField ? _textInputField->text : std::string();
  lf::Node* n = app().Spawn(_sceneManager->SceneContainer(), nullptr);
  auto* container = n ? n->Get<SceneContainer>() : nullptr;
  if (!container) {
    app().log().Error("title", "the room-password container could not be made");
  } else {
    container->SetPassword(password);
    app().KeepAcrossScreens(n);
  }
  app().log().Info("title", password.empty() ? "room match with no password: random match" : "room match with a password");
  _sceneManager->StartGame();
}

lf::Routine PasswordInputView::FadeInRoutine() {
  if (_startButtonManager) _startButtonManager->FadeOut();
  if (_roomMatchButtonManager) _roomMatchButtonManager->FadeOut();
  if (!_canvasGroup) co_return;
  while (_canvasGroup->alpha < 1) {
    co_await lf::NextFrame{};
    _canvasGroup->alpha += kFadeStep;
  }
  _canvasGroup->alpha = 1;
  if (_passwordOkButtonMaanager) _passwordOkButtonMaanager->FadeIn();
  if (_passwordCancelButtonManager) _passwordCancelButtonManager->FadeIn();
  _canvasGroup->interactable = true;
  _canvasGroup->blocksRaycasts = true;
}

lf::Routine PasswordInputView::FadeOutRoutine() {
  if (_passwordOkButtonMaanager) _passwordOkButtonMaanager->FadeOut();
  if (_passwordCancelButtonManager) _passwordCancelButtonManager->FadeOut();
  if (!_canvasGroup) co_return;
  while (_canvasGroup->alpha > 0) {
    co_await lf::NextFrame{};
    _canvasGroup->alpha -= kFadeStep;
  }
  _canvasGroup->alpha = 0;
  _canvasGroup->interactable = false;
  _canvasGroup->blocksRaycasts = false;
  if (_startButtonManager) _startButtonManager->FadeIn();
  if (_roomMatchButtonManager) _roomMatchButtonManager->FadeIn();
}

}  // namespace Title
