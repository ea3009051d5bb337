// MatchMakeUI: the waiting text shown while matchmaking runs. One label per
// letter, each with a shadow label; every letter loops appear (0.5 s), bob
// (4 s), rest (1 s), vanish (0.5 s), pause (2 s), the letters started 0.2 s
// apart so the motion ripples along the text. A status line below the letters
// tells the player why the wait is longer (a busy password room); it is empty
// otherwise. Destroyed with the match's start.
#pragma once

#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Routine.h"
#include "platform/Scene.h"

class MatchMakeUI : public lf::Component {
 public:
  static constexpr float kAnimationSpeed = 2.0f;

  // --- bound by the layout: letters in reading order, one shadow per letter ---
  std::vector<lf::Text*> _matchingText;
  std::vector<lf::Text*> _matchingTextShadow;
  lf::Text* _statusText = nullptr;  // optional

  void SetStatus(const std::string& text);
  std::string Status() const { return _statusText ? _statusText->text : std::string(); }

  lf::Routine TextActive(int key, float interval);
  lf::Routine TextWait(int key);
  lf::Routine TextNone(int key);

 protected:
  void OnStarted() override;

 private:
  // The labels' vertical anchored positions and opacities.
  float LetterY(int key) const;
  void SetLetterY(int key, float y);
  void SetShadowY(int key, float y);
  void SetLetterAlpha(int key, float a);
  void SetShadowAlpha(int key, float a);
  bool Valid(int key) const;
};
