// The Main screen's small views and helpers on their own: fades, button fades,
// the content-size clamp, the waiting text, the turn banner and clock, the
// versus intro. Each test builds only the nodes it needs on a headless App.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main_screen/ButtonManager.h"
#include "main_screen/ContentSizeManager.h"
#include "main_screen/FadeManager.h"
#include "main_screen/PlayerTurnImageManager.h"
#include "main_screen/StartViewManager.h"
#include "main_screen/TapManager.h"
#include "main_screen/TimeLimitClock.h"
#include "net/MatchMakeUI.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Scene.h"

namespace {

// No layout runs here: a test makes a node with a UiRect, adds the component it looks at and fills
// in that component's fields by hand before stepping. Times are checked as frame counts at 60
// frames a second, either by stepping a fixed number or by waiting for a condition. Callbacks
// write to counters and logs captured by reference, so those have to live as long as the app is
// being stepped. The App is built anew for each test, which keeps nodes and running fades from
// reaching the next one.
lf::Node* UiNode(lf::App& app, const char* name, lf::Node* parent = nullptr) {
  lf::Node* n = app.NewNode(name, parent);
  n->Add<lf::UiRect>();
  return n;
}

// The tests use a clip just for how long its state lasts: Clip(0.1f) is over after about 6 frames,
// Clip(0) at once.
lf::AnimClip Clip(float length) {
  lf::AnimClip c;
  c.length = length;
  return c;
}

// Steps until pred holds; returns the number of frames stepped (or -1).
int FramesUntil(lf::App& app, const std::function<bool()>& pred, int max = 600) {
  for (int i = 0; i <= max; ++i) {
    // The condition is tried before the first step, so 0 means it already held. Asserting a result
    // above 0 therefore demands two things: that it was false at the start and that it came true
    // before the limit.
    if (pred()) return i;
    app.Step();
  }
  return -1;
}

// --- FadeManager --------------------------------------------------------------------------

struct FadeFixture : ::testing::Test {
  lf::App app;
  lf::Image* image = nullptr;
  FadeManager* fade = nullptr;
  int calls = 0;
  void SetUp() override {
    lf::Node* n = UiNode(app, "Fade");
    image = n->Add<lf::Image>();
    fade = n->Add<FadeManager>();
    fade->_fadeImage = image;
    // Set once for the whole test. The fades do not clear it, so the count goes up with each fade
    // that ends.
    fade->SetCallBack([this] { ++calls; });
  }
};

TEST_F(FadeFixture, FadeOutCoversTheScreenInTwentyFramesThenRunsTheCallback) {
  // A coloured, switched-off image shows that the fade sets the colour to black and turns the
  // image on by itself, instead of relying on what it finds.
  image->color = {0.2f, 0.3f, 0.4f, 0};
  image->enabled = false;
  fade->Run(fade->FadeOut());
  // Run carries out the first part of the fade at once, so the image is on before any frame has
  // been stepped.
  EXPECT_TRUE(image->enabled);
  EXPECT_EQ(FramesUntil(app, [&] { return calls > 0; }), 20);
  EXPECT_EQ(image->color, lf::Color(0, 0, 0, 1));
  EXPECT_TRUE(image->enabled);
  EXPECT_TRUE(image->node().Get<lf::UiRect>()->raycastTarget);  // the cover takes the clicks
}

TEST_F(FadeFixture, FadeInClearsTheScreenSwitchesTheImageOffAndKeepsTheCallback) {
  image->color = {0, 0, 0, 1};
  fade->Run(fade->FadeIn());
  EXPECT_EQ(FramesUntil(app, [&] { return calls > 0; }), 20);
  EXPECT_EQ(image->color, lf::Color(0, 0, 0, 0));
  EXPECT_FALSE(image->enabled);
  // An invisible cover must not keep the clicks, or the buttons below it could not be pressed.
  EXPECT_FALSE(image->node().Get<lf::UiRect>()->raycastTarget);
  // Nobody replaced the callback: the next fade runs it again.
  fade->Run(fade->FadeOut());
  app.StepFrames(25);
  EXPECT_EQ(calls, 2);
}

TEST_F(FadeFixture, AFadeThatHasNothingToDoEndsOnItsFirstStep) {
  image->color = {1, 1, 1, 1};
  fade->Run(fade->FadeOut());
  // The alpha is already at its goal, so the fade ends inside Run and the callback fires without a
  // step. The white image still has to turn black.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(image->color, lf::Color(0, 0, 0, 1));

  image->color = {0, 0, 0, 0};
  fade->Run(fade->FadeIn());
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(image->enabled);
}

// --- ButtonManager ------------------------------------------------------------------------

TEST(ButtonManagerTest, FadesImageAndCaptionTogetherAndSwitchesClicks) {
  lf::App app;
  lf::Node* n = UiNode(app, "Button");
  n->Get<lf::UiRect>()->raycastTarget = true;
  auto* bm = n->Add<ButtonManager>();
  bm->_image = n->Add<lf::Image>();
  bm->_image->color = {0.5f, 0.6f, 0.7f, 1};
  bm->_text = UiNode(app, "Caption", n)->Add<lf::Text>();
  // Black differs from the image's colour, so the check below can see the caption take that colour
  // over.
  bm->_text->color = {0, 0, 0, 1};

  bm->FadeOut();
  // A fade is ten steps: after nine the button is still faintly visible and takes clicks, and the
  // tenth brings the alpha to 0 and switches the clicks off.
  app.StepFrames(9);
  EXPECT_GT(bm->_image->color.a, 0.0f);
  EXPECT_TRUE(n->Get<lf::UiRect>()->raycastTarget);
  app.Step();
  EXPECT_EQ(bm->_image->color.a, 0.0f);
  EXPECT_EQ(bm->_text->color, lf::Color(0.5f, 0.6f, 0.7f, 0));  // the caption takes the image's colour
  EXPECT_FALSE(n->Get<lf::UiRect>()->raycastTarget);

  bm->FadeIn();  // one frame of wait, then ten steps
  app.StepFrames(10);
  EXPECT_LT(bm->_image->color.a, 1.0f);
  // Clicks come back only with full alpha, on the eleventh frame, so a button that is half faded
  // in cannot be pressed.
  EXPECT_FALSE(n->Get<lf::UiRect>()->raycastTarget);
  app.Step();
  EXPECT_EQ(bm->_image->color.a, 1.0f);
  EXPECT_EQ(bm->_text->color.a, 1.0f);
  EXPECT_TRUE(n->Get<lf::UiRect>()->raycastTarget);
}

// --- ContentSizeManager -----------------------------------------------------------------------

TEST(ContentSizeManagerTest, FollowsTheParentWithinTheLimitWhenItsNodeChanges) {
  lf::App app;
  lf::Node* parent = UiNode(app, "Parent");
  parent->Get<lf::UiRect>()->sizeDelta = {1000, 800};
  lf::Node* child = UiNode(app, "Content", parent);
  auto* csm = child->Add<ContentSizeManager>();
  csm->_rect = child->Get<lf::UiRect>();
  // A limit of 0 leaves that side free. With a parent of 1000 x 800 the content becomes 1000 wide
  // and is held at 300 high.
  csm->_contentMaxSize = {0, 300};  // no width limit

  app.Step();
  EXPECT_EQ(csm->_rect->sizeDelta, lf::Vec2(1000, 300));

  // The parent alone changing does not count; the node moving does.
  parent->Get<lf::UiRect>()->sizeDelta = {500, 200};
  app.Step();
  EXPECT_EQ(csm->_rect->sizeDelta, lf::Vec2(1000, 300));
  // A small move is enough to have the size worked out again. The parent is now 500 x 200, below
  // the height limit, so both sides are taken as they are.
  child->localPosition.x = 1;
  app.Step();
  EXPECT_EQ(csm->_rect->sizeDelta, lf::Vec2(500, 200));
}

// --- MatchMakeUI ------------------------------------------------------------------------------

struct WaitingText : ::testing::Test {
  lf::App app;
  MatchMakeUI* ui = nullptr;
  // Letter and shadow lists run side by side: entry k of one belongs to entry k of the other, so
  // both must grow together. Each text starts invisible, which lets a test see its first
  // appearance.
  void Build(int letters) {
    lf::Node* root = UiNode(app, "MatchMakeUI");
    ui = root->Add<MatchMakeUI>();
    for (int i = 0; i < letters; ++i) {
      lf::Node* letter = UiNode(app, "Letter", root);
      auto* t = letter->Add<lf::Text>();
      t->color.a = 0;
      lf::Node* shadow = UiNode(app, "Shadow", root);
      auto* s = shadow->Add<lf::Text>();
      s->color.a = 0;
      ui->_matchingText.push_back(t);
      ui->_matchingTextShadow.push_back(s);
    }
  }
  float Y(lf::Text* t) { return t->node().Get<lf::UiRect>()->anchoredPosition.y; }
};

TEST_F(WaitingText, LettersStartTheirFirstAppearanceTwoTenthsOfASecondApart) {
  Build(6);
  std::vector<int> shown(6, -1);
  for (int frame = 0; frame < 120; ++frame) {
    app.Step();
    // Notes the first frame in which each letter is visible. The number itself depends on when the
    // looking starts, so only differences between letters are compared.
    for (int k = 0; k < 6; ++k)
      if (shown[k] < 0 && ui->_matchingText[k]->color.a > 0) shown[k] = frame;
  }
  // Two tenths of a second are 12 frames, and the five gaps from the first letter to the sixth add
  // up to 60.
  EXPECT_EQ(shown[1] - shown[0], 12);
  EXPECT_EQ(shown[5] - shown[0], 60);  // 1.0 s at 60 frames a second
}

TEST_F(WaitingText, TheShadowMovesOnlyWhileTheLetterBobs) {
  Build(1);
  lf::Text* letter = ui->_matchingText[0];
  lf::Text* shadow = ui->_matchingTextShadow[0];
  // Appear: the shadow stays put while the letter fades in.
  ASSERT_GT(FramesUntil(app, [&] { return letter->color.a >= 1.0f; }), 0);
  EXPECT_EQ(Y(shadow), 0.0f);
  // Bob: the two drift apart.
  bool apart = false;
  for (int i = 0; i < 120; ++i) {
    app.Step();
    // Once true it stays true, because letter and shadow may meet again during the bob and one
    // frame apart is proof enough.
    apart = apart || Y(letter) != Y(shadow);
  }
  EXPECT_TRUE(apart);
  // Through the rest, the vanish and the pause the shadow keeps its last offset.
  ASSERT_GT(FramesUntil(app, [&] { return letter->color.a < 1.0f; }), 0);
  // Read when the letter has begun to vanish, so the bob is over. The same value is expected after
  // the whole pause, when the letter comes in again.
  const float kept = Y(shadow);
  ASSERT_GT(FramesUntil(app, [&] { return letter->color.a == 0.0f; }), 0);
  EXPECT_EQ(Y(letter), 5.0f);  // back at the top, ready to fall in again
  // More than 60 frames pass with the letter invisible, so the pause lasts longer than a second
  // before the next round begins.
  ASSERT_GT(FramesUntil(app, [&] { return letter->color.a > 0.0f; }), 60);
  EXPECT_EQ(Y(shadow), kept);
  EXPECT_LT(Y(letter), 5.0f);
}

// --- turn banner ------------------------------------------------------------------------------

struct Banner : ::testing::Test {
  lf::App app;
  PlayerTurnImageManager* banner = nullptr;
  lf::Animator* anim = nullptr;
  lf::Image* image = nullptr;
  void SetUp() override {
    lf::Node* n = UiNode(app, "Banner");
    anim = n->Add<lf::Animator>();
    anim->clips["TurnChangeStart"] = Clip(0.1f);
    anim->clips["TurnChangeEnd"] = Clip(0.1f);
    anim->clips["EnemyTurnNow"] = Clip(0.2f);
    lf::Node* img = UiNode(app, "Image", n);
    image = img->Add<lf::Image>();
    // Starts as the enemy's picture, so a flip to the player's own turn has something to change.
    image->sprite = "enemy";
    banner = n->Add<PlayerTurnImageManager>();
    banner->_turnImage = image;
    // The order matters: SetTurnImage(true) shows the first entry and SetTurnImage(false) the
    // second.
    banner->_turnSpriteList = {"mine", "enemy"};
  }
  // Looks at the progress of whatever state is playing, not at its name, so it is meaningful only
  // right after a flip was started.
  bool Flipping() const { return anim->NormalizedTime() < 1.0f; }
};

TEST_F(Banner, MiddleHookRunsBeforeTheSwapAndEndHookAfterTheSecondHalf) {
  std::vector<std::string> log;
  // Each hook writes down the picture and the state at the moment it runs, which fixes its place
  // in the flip and not just the fact that it ran.
  banner->SetIntervalCallback([&] { log.push_back("middle:" + image->sprite + ":" + anim->StateName()); });
  banner->SetCallback([&] {
    log.push_back("end:" + image->sprite + ":" + anim->StateName() + (anim->NormalizedTime() >= 1 ? ":done" : ""));
  });
  banner->SetTurnImage(true);
  // The two halves last 0.1 s each, about 12 frames together, so 40 leave plenty of room for the
  // hooks.
  app.StepFrames(40);
  ASSERT_EQ(log.size(), 2u);
  // The middle hook still sees the old picture at the end of the first half. The end hook sees the
  // new one with the second half fully played.
  EXPECT_EQ(log[0], "middle:enemy:TurnChangeStart");
  EXPECT_EQ(log[1], "end:mine:TurnChangeEnd:done");
  EXPECT_FALSE(banner->HasCallback());
  EXPECT_FALSE(banner->HasIntervalCallback());
  // The two pictures differ in width, 108 against 120, so the size has to change along with the
  // sprite.
  EXPECT_EQ(image->node().Get<lf::UiRect>()->sizeDelta, lf::Vec2(108, 78));
  EXPECT_EQ(image->node().localEuler.y, -180.0f);

  banner->SetTurnImage(false);
  app.StepFrames(40);
  EXPECT_EQ(image->sprite, "enemy");
  EXPECT_EQ(image->node().Get<lf::UiRect>()->sizeDelta, lf::Vec2(120, 78));
  EXPECT_EQ(log.size(), 2u);  // the hooks ran once and were cleared
}

TEST_F(Banner, AHookSetAfterTheMiddleWaitsForTheNextFlip) {
  int middles = 0;
  banner->SetTurnImage(true);
  ASSERT_GT(FramesUntil(app, [&] { return anim->IsState("TurnChangeEnd"); }), 0);
  // The flip has already passed the point where this hook is called. It is neither run late nor
  // thrown away, but kept until the next flip gets there.
  banner->SetIntervalCallback([&] { ++middles; });
  app.StepFrames(40);
  EXPECT_EQ(middles, 0);
  banner->SetTurnImage(false);
  app.StepFrames(40);
  EXPECT_EQ(middles, 1);
}

TEST_F(Banner, EnemyTurnNoticePlaysOnlyWhenNoFlipIsRunning) {
  banner->SetEnemyTurnAnimation();  // nothing played yet: counts as finished
  EXPECT_TRUE(anim->IsState("EnemyTurnNow"));
  // The notice lasts 0.2 s, or 12 frames, so it is over when the flip starts.
  app.StepFrames(20);
  banner->SetTurnImage(true);
  app.Step();
  banner->SetEnemyTurnAnimation();
  // A notice asked for during a flip is dropped: playing it would cut the flip off before its
  // picture is swapped.
  EXPECT_TRUE(anim->IsState("TurnChangeStart"));
  app.StepFrames(40);
  banner->SetEnemyTurnAnimation();
  EXPECT_TRUE(anim->IsState("EnemyTurnNow"));
}

TEST_F(Banner, AFlipStartedDuringAnotherSnapsTheImageEdgeOnForAFrame) {
  banner->SetTurnImage(true);
  app.Step();
  ASSERT_TRUE(Flipping());
  banner->SetTurnImage(false);
  // The second flip cannot simply restart the animation. It switches the animator off and turns
  // the image edge-on at 90 degrees, where nothing of it can be seen, and the animator comes back
  // one frame later.
  EXPECT_FALSE(anim->enabled);
  EXPECT_EQ(image->node().localEuler, lf::Vec3(0, 90, 0));
  app.Step();
  EXPECT_TRUE(anim->enabled);
  app.StepFrames(60);
  EXPECT_EQ(image->sprite, "enemy");  // the later flip has the last word
}

// --- clock ------------------------------------------------------------------------------------

TEST(TimeLimitClockTest, HandTurnsWithTheTimeLeft) {
  lf::App app;
  lf::Node* n = UiNode(app, "Clock");
  auto* clock = n->Add<TimeLimitClock>();
  clock->_clockHandImage = UiNode(app, "Hand", n)->Add<lf::Image>();
  // The angle is 360 * now / limit: 15 of 30 seconds give 180 degrees, 7.5 give 90. A full clock
  // stays at 360 and is not folded back to 0.
  struct Case { float now; float z; } cases[] = {{30, 360}, {0, 0}, {15, 180}, {7.5f, 90}};
  for (const Case& c : cases) {
    clock->SetClock(30, c.now);
    EXPECT_EQ(clock->_clockHandImage->node().localEuler, lf::Vec3(0, 0, c.z)) << c.now;
  }
  clock->ResetClock();
  EXPECT_EQ(clock->_clockHandImage->node().localEuler, lf::Vec3(0, 0, 0));
}

// --- versus intro -------------------------------------------------------------------------------

struct Intro : ::testing::Test {
  lf::App app;
  StartViewManager* view = nullptr;
  // Without an animator the view's pointer is left as the class sets it, which is what the last of
  // these tests needs.
  void Build(float length, bool withAnimator = true) {
    lf::Node* n = UiNode(app, "StartView");
    view = n->Add<StartViewManager>();
    view->_canvasGroup = n->Add<lf::FadeGroup>();
    if (withAnimator) {
      view->_animator = n->Add<lf::Animator>();
      view->_animator->clips["StartVSAnimation"] = Clip(length);
    }
    view->_youNameText = UiNode(app, "You", n)->Add<lf::Text>();
    view->_enemyNameText = UiNode(app, "Enemy", n)->Add<lf::Text>();
    view->_youRateText = UiNode(app, "YouRate", n)->Add<lf::Text>();
    view->_enemyRateText = UiNode(app, "EnemyRate", n)->Add<lf::Text>();
  }
};

TEST_F(Intro, CallbackRunsOnceOnTheFirstFrameThatReachesTheEnd) {
  Build(0.5f);
  view->Init("alice", "bob", "1490", "1515");
  // The enemy's rating is the fourth argument. Four different texts would show two of them being
  // swapped.
  EXPECT_EQ(view->_enemyRateText->text, "1515");
  int calls = 0;
  float timeAtCall = -1;
  view->PlayAnimator([&] {
    ++calls;
    timeAtCall = view->_animator->NormalizedTime();
  });
  float before = 0;
  for (int i = 0; i < 60 && calls == 0; ++i) {
    // Keeps the progress from just before the step that ran the callback. Below 1 before and at
    // least 1 during the call means that it came neither early nor a frame late.
    before = view->_animator->NormalizedTime();
    app.Step();
  }
  ASSERT_EQ(calls, 1);
  EXPECT_LT(before, 1.0f);
  EXPECT_GE(timeAtCall, 1.0f);
  EXPECT_EQ(view->_canvasGroup->alpha, 0.0f);
  EXPECT_FALSE(view->_canvasGroup->blocksRaycasts);
  // The animation stays at its end, so a check made each frame would go on being true. The
  // callback must still run just once.
  app.StepFrames(30);
  EXPECT_EQ(calls, 1);
}

TEST_F(Intro, AnIntroThatEndsAtOnceStillWaitsOneFrame) {
  Build(0);
  int calls = 0;
  view->PlayAnimator([&] { ++calls; });
  // Even a clip of length 0 does not call back from inside PlayAnimator, so the caller can finish
  // its own work before the callback runs.
  EXPECT_EQ(calls, 0);
  app.Step();
  EXPECT_EQ(calls, 1);
}

TEST_F(Intro, WithoutAnAnimatorTheIntroNeverEnds) {
  Build(0.5f, false);
  int calls = 0;
  view->PlayAnimator([&] { ++calls; });
  // 200 frames are far more than the half second an intro would take. The view stays fully visible
  // and the callback is never reached.
  app.StepFrames(200);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(view->_canvasGroup->alpha, 1.0f);
}

// --- tap feedback ---------------------------------------------------------------------------------

TEST(TapManagerTest, EveryPressGetsABurstFromThePool) {
  lf::App app;
  lf::Node* n = app.Spawn(TapManager::MakeTemplate(), nullptr);
  auto* tm = n->Get<TapManager>();
  ASSERT_EQ(n->Name(), "TapManager(Clone)");
  // The press is given in screen units but the burst is placed in the world, so the point is
  // converted here and compared with (1, -2) below.
  const lf::Vec2 at = app.WorldToScreen({1, -2});
  app.input().PointerDown(at.x, at.y);
  app.Step();
  ASSERT_EQ(tm->Pool().size(), 1u);
  lf::ParticleSystem* first = tm->Pool()[0];
  EXPECT_EQ(first->node().WorldPosition(), lf::Vec3(1, -2, 0));
  app.input().PointerUp(at.x, at.y);
  app.Step();
  // A second press while the first burst still plays takes a second system.
  app.input().PointerDown(at.x, at.y);
  app.Step();
  EXPECT_EQ(tm->Pool().size(), 2u);
  app.input().PointerUp(at.x, at.y);
  // Both systems have to be at rest before the next press. It can then take the first one again,
  // and the pool stays at 2.
  ASSERT_TRUE(app.StepUntil([&] { return !first->IsPlaying() && !tm->Pool()[1]->IsPlaying(); }, 300));
  // Holding the pointer is not a new press.
  app.input().PointerDown(0, 0);
  app.StepFrames(5);
  EXPECT_EQ(tm->Pool().size(), 2u);
  // The held press did start a burst, in the first system, and the four frames after it added
  // none.
  EXPECT_TRUE(first->IsPlaying());
}

TEST(TapManagerTest, AQuickTapWithinOneFrameStillGetsItsBurstWhereItWentDown) {
  lf::App app;
  lf::Node* n = app.Spawn(TapManager::MakeTemplate(), nullptr);
  auto* tm = n->Get<TapManager>();
  const lf::Vec2 at = app.WorldToScreen({-1, 2});
  app.input().PointerDown(at.x, at.y);
  // Down, move and up all happen before one step. The burst belongs to the point where the pointer
  // went down, not to the place 40 units away where it was let go.
  app.input().PointerMove(at.x + 40, at.y);
  app.input().PointerUp(at.x + 40, at.y);
  app.Step();
  ASSERT_EQ(tm->Pool().size(), 1u);
  EXPECT_EQ(tm->Pool()[0]->node().WorldPosition(), lf::Vec3(-1, 2, 0));
}

}  // namespace
