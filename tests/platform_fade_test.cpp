// The fade helper against the hand-written loops it replaced: the same float
// after every frame, to the bit, and the same frame on which the routine goes
// on, for each direction, each order of wait and step, fixed and clock-read
// steps, and values that start at, beyond or short of their end.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/App.h"
#include "platform/Fade.h"
#include "platform/Scene.h"

namespace lf {
namespace {

AppOptions Quiet() {
  AppOptions o;
  o.logToStderr = false;
  return o;
}

class Host : public Component {};

struct Track {
  std::vector<float> values;  // after every frame
  std::vector<float> shown;   // what the show hook was told
  bool done = false;
  uint64_t endFrame = 0;      // the frame on which the routine went past the fade
};

// The loops as the views wrote them.
Routine OldLoop(App& app, float& v, bool up, bool stepFirst, float step, bool clockStep, Track& t) {
  auto s = [&] { return clockStep ? 2 * app.clock().DeltaTime() : step; };
  if (up && !stepFirst) {
    while (v < 1) { co_await NextFrame{}; v += s(); t.shown.push_back(v); }
  } else if (!up && !stepFirst) {
    while (v > 0) { co_await NextFrame{}; v -= s(); t.shown.push_back(v); }
  } else if (up) {
    while (v < 1) { v += s(); t.shown.push_back(v); co_await NextFrame{}; }
  } else {
    while (v > 0) { v -= s(); t.shown.push_back(v); co_await NextFrame{}; }
  }
  t.endFrame = app.clock().Frame();
  t.done = true;
}

Routine NewFade(App& app, float& v, bool up, bool stepFirst, float step, bool clockStep, Track& t) {
  Fade::StepFn s = [&app, step, clockStep] { return clockStep ? 2 * app.clock().DeltaTime() : step; };
  auto show = [&t](float a) { t.shown.push_back(a); };
  if (up && stepFirst) co_await Fade::Up(v, 1, s).Show(show).StepFirst();
  else if (up) co_await Fade::Up(v, 1, s).Show(show);
  else if (stepFirst) co_await Fade::Down(v, 0, s).Show(show).StepFirst();
  else co_await Fade::Down(v, 0, s).Show(show);
  t.endFrame = app.clock().Frame();
  t.done = true;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Case {
  bool up, stepFirst;
  float start, step;
  bool clockStep;
};

TEST(Fade, MatchesTheHandWrittenLoopFrameByFrame) {
  const std::vector<Case> cases = {
      {true, false, 0, 0.05f, false},  {false, false, 1, 0.05f, false},  // the Title's name and password areas
      {true, false, 0, 0.1f, false},   {false, false, 1, 0.1f, false},   // a button's image and caption
      {true, true, 0, 0.5f, false},    {false, true, 1, 0.5f, false},    // the Main screen's popups
      {true, true, 0, 0, true},        {false, true, 1, 0, true},        // the gacha panel, two per second
      {true, false, 0.3f, 0.07f, false}, {false, true, 0.3f, 0.07f, false},
      {true, false, 1, 0.05f, false},  {false, false, 0, 0.05f, false},  // already at its end: no frame waited
      {true, true, 1.2f, 0.5f, false}, {false, true, -0.1f, 0.5f, false},  // beyond its end: left alone
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.up ? "up" : "down") + (c.stepFirst ? " step-first" : " wait-first") +
                             " from " + std::to_string(c.start) + " by " + (c.clockStep ? "2*dt" : std::to_string(c.step));
    App app(Quiet());
    Host* host = app.NewNode("host")->Add<Host>();
    float oldV = c.start, newV = c.start;
    Track oldT, newT;
    host->Run(OldLoop(app, oldV, c.up, c.stepFirst, c.step, c.clockStep, oldT));
    host->Run(NewFade(app, newV, c.up, c.stepFirst, c.step, c.clockStep, newT));
    for (int frame = 0; frame < 200 && (!oldT.done || !newT.done); ++frame) {
      app.Step();
      oldT.values.push_back(oldV);
      newT.values.push_back(newV);
    }
    ASSERT_TRUE(oldT.done && newT.done) << name;
    EXPECT_EQ(newT.endFrame, oldT.endFrame) << name;
    ASSERT_EQ(newT.values.size(), oldT.values.size()) << name;
    for (size_t i = 0; i < oldT.values.size(); ++i)
      EXPECT_TRUE(SameBits(newT.values[i], oldT.values[i]))
          << name << ", frame " << i << ": " << newT.values[i] << " against " << oldT.values[i];
    EXPECT_EQ(newT.shown, oldT.shown) << name << ": the show hook hears every step";
  }
}

TEST(Fade, StoppingTheRoutineStopsTheFade) {
  App app(Quiet());
  Host* host = app.NewNode("host")->Add<Host>();
  float v = 0;
  Track t;
  RoutineHandle h = host->Run(NewFade(app, v, true, false, 0.05f, false, t));
  app.StepFrames(3);
  const float at = v;
  EXPECT_GT(at, 0.0f);
  h.Stop();
  app.StepFrames(3);
  EXPECT_EQ(v, at);
  EXPECT_FALSE(t.done);
}

TEST(Fade, SetShownPutsAGroupAtEitherEnd) {
  App app(Quiet());
  FadeGroup* g = app.NewNode("group")->Add<FadeGroup>();
  g->alpha = 0.4f;
  SetShown(*g, false);
  EXPECT_EQ(g->alpha, 0.0f);
  EXPECT_FALSE(g->interactable);
  EXPECT_FALSE(g->blocksRaycasts);
  SetShown(*g, true);
  EXPECT_EQ(g->alpha, 1.0f);
  EXPECT_TRUE(g->interactable);
  EXPECT_TRUE(g->blocksRaycasts);
}

}  // namespace
}  // namespace lf
