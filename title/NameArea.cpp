#include "title/NameArea.h"

#include "common/Const.h"
#include "main_screen/ButtonManager.h"
#include "platform/App.h"
#include "platform/Fade.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"

namespace Title {

bool NameArea::AcceptNameChar(char32_t c) {
  // ':' splits the player card; control characters have no business in a name.
  if (c == U':') return false;
  if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) return false;
  if (c == 0x2028 || c == 0x2029) return false;  // line and paragraph separators
  return true;
}

void NameArea::Init() {
  if (_nameInput) {
    _nameInput->characterLimit = kNameMaxLength;
    _nameInput->accept = &NameArea::AcceptNameChar;
    // Showing the stored name is not an edit: no change listeners, nothing stored.
    auto listeners = std::move(_nameInput->onValueChanged);
    _nameInput->onValueChanged.clear();
    _nameInput->text.clear();
    _nameInput->SetText(app().store().GetString(Common::Const::PLAYER_NAME_KEY, "player"));
    _nameInput->onValueChanged = std::move(listeners);
  }
  if (_closeButton) _closeButton->AddListener([this] { Show(false); });
}

void NameArea::Show(bool show) {
  // A close that comes while the area is still opening (or the reverse) takes over.
  _fadeRoutine.Stop();
  _fadeRoutine = Run(show ? FadeInRoutine() : FadeOutRoutine());
}

void NameArea::SavePlayerName() {
  if (_nameInput) app().store().SetString(Common::Const::PLAYER_NAME_KEY, _nameInput->text);
}

lf::Routine NameArea::FadeInRoutine() {
  ButtonManager::FadeAll({_startButtonManager, _roomMatchButtonManager}, false);
  if (!_canvasGroup) co_return;
  co_await lf::Fade::Up(_canvasGroup->alpha, 1, kFadeStep);
  lf::SetShown(*_canvasGroup, true);
  ButtonManager::FadeAll({_passwordCancelButtonManager}, true);
}

lf::Routine NameArea::FadeOutRoutine() {
  ButtonManager::FadeAll({_passwordCancelButtonManager}, false);
  if (!_canvasGroup) co_return;
  co_await lf::Fade::Down(_canvasGroup->alpha, 0, kFadeStep);
  lf::SetShown(*_canvasGroup, false);
  ButtonManager::FadeAll({_startButtonManager, _roomMatchButtonManager}, true);
}

}  // namespace Title
