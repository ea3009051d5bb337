// NameArea: the menu area with the player-name field. The name is stored under
// "PlayerNameKey" on every change; ':' and control characters are kept out
// (the player card is split at ':') and it is at most 16 characters long.
// While the area is open the Title screen's start buttons are faded out.
#pragma once

#include <string>

#include "platform/Component.h"
#include "platform/Routine.h"

namespace lf {
class Button;
class FadeGroup;
class TextField;
}  // namespace lf
class ButtonManager;

namespace Title {

class NameArea : public lf::Component {
 public:
  static constexpr int kNameMaxLength = 16;
  static constexpr float kFadeStep = 0.05f;  // per frame

  lf::TextField* _nameInput = nullptr;
  lf::Button* _closeButton = nullptr;
  lf::FadeGroup* _canvasGroup = nullptr;
  ButtonManager* _passwordCancelButtonManager = nullptr;
  ButtonManager* _startButtonManager = nullptr;
  ButtonManager* _roomMatchButtonManager = nullptr;

  void Init();
  void Show(bool show);
  void SavePlayerName();

  // What the name field lets in.
  static bool AcceptNameChar(char32_t c);

 private:
  lf::Routine FadeInRoutine();
  lf::Routine FadeOutRoutine();
  lf::RoutineHandle _fadeRoutine;
};

}  // namespace Title
