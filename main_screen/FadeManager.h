// FadeManager: the full-screen fade, 0.05 of opacity a frame, with one
// callback slot run at the end of every fade until it is replaced. Every
// screen change is a fade-out whose callback loads the next screen.
//
//   fade->SetCallBack([&app]{ app.LoadScreen("Title"); });
//   popup->Run(fade->FadeOut());   // hosted by the caller
#pragma once

#include <functional>

#include "platform/Component.h"
#include "platform/Routine.h"
#include "platform/Scene.h"

class FadeManager : public lf::Component {
 public:
  static constexpr float kFadeSpeed = 0.05f;

  // --- bound by the layout ---
  lf::Image* _fadeImage = nullptr;

  void SetCallBack(std::function<void()> callback) { _callback = std::move(callback); }
  lf::Routine FadeOut();
  lf::Routine FadeIn();

 private:
  lf::Routine FadeTo(bool cover);  // cover: to black, else back to the screen
  void SetImageOn(bool on);
  void RunCallback();

  std::function<void()> _callback;
};
