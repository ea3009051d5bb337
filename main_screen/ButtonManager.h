// ButtonManager: fades one button's image and caption together by 0.1 a
// frame, and switches whether the image takes clicks.
#pragma once

#include <initializer_list>

#include "platform/Component.h"
#include "platform/Routine.h"
#include "platform/Scene.h"

class ButtonManager : public lf::Component {
 public:
  static constexpr float kFadeSpeed = 0.1f;

  // --- bound by the layout ---
  lf::Image* _image = nullptr;
  lf::Text* _text = nullptr;

  // Start the fade on the button itself.
  void FadeOut();
  void FadeIn();
  // The routines, for a caller that hosts them (the Title screen's start buttons).
  lf::Routine FadeOutRoutine();
  lf::Routine FadeInRoutine();
  // Starts the fade on each button given (null ones skipped).
  static void FadeAll(std::initializer_list<ButtonManager*> buttons, bool in);

 private:
  lf::Routine FadeRoutine(bool in);
  void SetClickable(bool on);
  void ShowColor(const lf::Color& c);
};
