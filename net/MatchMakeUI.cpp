/*
 * Animates each letter of the waiting text with its own endless chain of routines: TextActive
 * starts TextWait, which starts TextNone, which starts TextActive again. A routine ends as it
 * starts the next, so one chain drives each letter. The phases pass the letter's height on through
 * the label itself.
 */
#include "net/MatchMakeUI.h"

#include <cmath>

#include "common/GameSettings.h"
#include "platform/App.h"
#include "platform/Node.h"

namespace {
lf::UiRect* RectOf(lf::Text* t) { return t ? t->node().Get<lf::UiRect>() : nullptr; }
}  // namespace

// Checked once per letter before its chain starts; the helpers below index both lists unchecked,
// so neither may shrink while the chains run.
bool MatchMakeUI::Valid(int key) const {
  return key >= 0 && key < static_cast<int>(_matchingText.size()) && _matchingText[key] &&
         key < static_cast<int>(_matchingTextShadow.size()) && _matchingTextShadow[key];
}

float MatchMakeUI::LetterY(int key) const {
  auto* r = RectOf(_matchingText[key]);
  return r ? r->anchoredPosition.y : 0.0f;
}
void MatchMakeUI::SetLetterY(int key, float y) {
  if (auto* r = RectOf(_matchingText[key])) r->anchoredPosition.y = y;
}
void MatchMakeUI::SetShadowY(int key, float y) {
  if (auto* r = RectOf(_matchingTextShadow[key])) r->anchoredPosition.y = y;
}
void MatchMakeUI::SetLetterAlpha(int key, float a) { _matchingText[key]->color.a = a; }
void MatchMakeUI::SetShadowAlpha(int key, float a) { _matchingTextShadow[key]->color.a = a; }

void MatchMakeUI::SetStatus(const std::string& text) {
  if (_statusText) _statusText->text = Common::Localized(app().store(), app().log(), text);
}

void MatchMakeUI::OnStarted() {
  for (int key = 0; key < static_cast<int>(_matchingText.size()); ++key) {
    if (!Valid(key)) {
      app().log().Warnf("match", "waiting text letter {} has no label or shadow", key);
      continue;
    }
    // Letter 3 starts after 0.6 s; a skipped letter still uses up its slot.
    Run(TextActive(key, static_cast<float>(key) * 0.2f));
  }
}

lf::Routine MatchMakeUI::TextActive(int key, float interval) {
  // No wait at all for a zero interval, so the offsets between letters stay exact.
  if (interval > 0) co_await lf::Seconds{interval};
  // Read after the wait: the layout's height on the first pass, later the 5 that TextNone leaves.
  const float base = LetterY(key);
  float t = 0;
  co_await lf::NextFrame{};
  for (;;) {
    t += app().clock().DeltaTime() * kAnimationSpeed;
    SetLetterY(key, lf::Lerp(base, 0.0f, t));
    SetLetterAlpha(key, lf::Lerp(0.0f, 1.0f, t));
    SetShadowAlpha(key, lf::Lerp(0.0f, 0.9f, t));
    if (t >= 1.0f) {
      // The last step can carry t past 1, so the end values are written exactly.
      SetLetterY(key, 0);
      SetLetterAlpha(key, 1);
      SetShadowAlpha(key, 1);
      Run(TextWait(key));
      co_return;
    }
    co_await lf::NextFrame{};
  }
}

lf::Routine MatchMakeUI::TextWait(int key) {
  float t = 0;
  co_await lf::NextFrame{};
  while (t < 4.0f) {
    t += app().clock().DeltaTime();
    // The letter swings at 4.4 radians per second and its shadow at 4, so they drift apart, by 1.6
    // radians after 4 s.
    SetLetterY(key, std::sin(4.0f * 1.1f * t));
    SetShadowY(key, std::sin(4.0f * t));
    co_await lf::NextFrame{};
  }
  co_await lf::Seconds{1.0f};
  Run(TextNone(key));
}

lf::Routine MatchMakeUI::TextNone(int key) {
  // Starting from wherever the bob stopped avoids a jump.
  const float base = LetterY(key);
  float t = 0;
  co_await lf::NextFrame{};
  for (;;) {
    t += app().clock().DeltaTime() * kAnimationSpeed;
    SetLetterY(key, lf::Lerp(base, -5.0f, t));
    SetLetterAlpha(key, lf::Lerp(1.0f, 0.0f, t));
    SetShadowAlpha(key, lf::Lerp(1.0f, 0.1f, t));
    if (t >= 1.0f) {
      // The letter leaves towards -5 but comes back from 5; the move is hidden because its opacity
      // goes to 0 in the same frame.
      SetLetterY(key, 5);
      SetLetterAlpha(key, 0);
      SetShadowAlpha(key, 0);
      co_await lf::Seconds{2.0f};
      // No interval here: the stagger from OnStarted persists, and adding it again would widen the
      // gaps on every loop.
      Run(TextActive(key, 0));
      co_return;
    }
    co_await lf::NextFrame{};
  }
}
