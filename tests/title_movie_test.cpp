// The tutorial movie: the showing's phases, the end action, the seek bar and a
// clip that cannot be played.
#include <gtest/gtest.h>

#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "tests/support/TitleApp.h"
#include "title/MovieManager.h"
#include "title/TitleSceneManager.h"

namespace {

struct Movie : ::testing::Test {
  std::unique_ptr<TitleApp> t;
  Title::MovieManager* mm = nullptr;
  lf::VideoPlayer* video = nullptr;
  int ends = 0;

  void Open(float clip = 3, bool tutorialSeen = true) {
    t = std::make_unique<TitleApp>(TitleAppOptions{.clipLength = clip});
    if (tutorialSeen) t->app.store().SetInt("TutorialPlayKey", 1);
    t->Load();
    t->Settle();
    mm = t->mgr()->_movieManager;
    video = mm->_videoPlayer;
  }
  void Play() {
    mm->Init([this] {
      ++ends;
      mm->Close();
    });
    ASSERT_TRUE(t->StepUntil([&] { return video->IsPlaying(); }, 60));
  }
};

}  // namespace

TEST_F(Movie, ViewStartsHiddenAndInert) {
  Open();
  EXPECT_EQ(mm->_canvasGroup->alpha, 0.0f);
  EXPECT_FALSE(mm->_canvasGroup->interactable);
  EXPECT_FALSE(video->node().ActiveSelf());
  EXPECT_FLOAT_EQ(mm->_videoLength, 3.0f);
}

TEST_F(Movie, TutorialButtonPlaysThenTheViewFadesOutAndLetsInputThrough) {
  Open(2);
  t->mgr()->_tutorialButton->Click();
  EXPECT_TRUE(mm->_canvasGroup->interactable);
  EXPECT_TRUE(mm->_canvasGroup->blocksRaycasts);
  t->Step(15);
  EXPECT_GT(mm->_canvasGroup->alpha, 0.0f);
  EXPECT_LT(mm->_canvasGroup->alpha, 1.0f);
  EXPECT_FALSE(video->node().ActiveSelf());
  ASSERT_TRUE(t->StepUntil([&] { return video->IsPlaying(); }, 30));
  EXPECT_EQ(mm->_canvasGroup->alpha, 1.0f);
  EXPECT_TRUE(video->node().ActiveSelf());
  ASSERT_TRUE(t->StepUntil([&] { return !video->IsPlaying(); }, 150));
  t->Step();
  // Inert at once, then half a second of fading.
  EXPECT_FALSE(mm->_canvasGroup->interactable);
  EXPECT_FALSE(mm->_canvasGroup->blocksRaycasts);
  EXPECT_FALSE(video->node().ActiveSelf());
  EXPECT_GT(mm->_canvasGroup->alpha, 0.5f);
  t->Step(35);
  EXPECT_EQ(mm->_canvasGroup->alpha, 0.0f);
  EXPECT_EQ(t->mainLoads, 0);
}

TEST_F(Movie, EndActionRunsOnceAtTheEnd) {
  Open(1);
  Play();
  t->Step(50);
  EXPECT_EQ(ends, 0);
  t->Step(30);
  EXPECT_EQ(ends, 1);
  t->Step(120);
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(mm->_movieEndCallback);
}

TEST_F(Movie, BarFollowsPlaybackWithoutSeeking) {
  Open(4);
  Play();
  t->Step(60);
  const double time = video->Time();
  EXPECT_NEAR(mm->_seekBar->value, time / 4.0, 0.02);
  EXPECT_FALSE(mm->_dragFlg);
  t->Step(30);
  EXPECT_GT(video->Time(), time + 0.4);  // playback's own moves never jump the clip
}

TEST_F(Movie, MovingTheBarToTheEndEndsTheShowing) {
  Open(20);
  Play();
  t->Step(10);
  mm->_seekBar->SetValue(1.0f);
  EXPECT_TRUE(mm->_dragFlg);
  t->Step(3);
  EXPECT_EQ(ends, 1);
}

TEST_F(Movie, HeldBarStaysPutForASecondThenFollowsAgain) {
  Open(20);
  Play();
  mm->_seekBar->SetValue(0.5f);
  EXPECT_NEAR(video->Time(), 10.0, 0.05);
  t->Step(50);
  EXPECT_FLOAT_EQ(mm->_seekBar->value, 0.5f);
  t->Step(15);
  EXPECT_GT(mm->_seekBar->value, 0.5f);
  EXPECT_NEAR(mm->_seekBar->value, video->Time() / 20.0, 0.01);

  // The end of a drag lets the bar follow at once.
  mm->_seekBar->SetValue(0.25f);
  t->Step(5);
  EXPECT_FLOAT_EQ(mm->_seekBar->value, 0.25f);
  mm->DragEndSeekBar();
  t->Step();
  EXPECT_GT(mm->_seekBar->value, 0.25f);
}

TEST_F(Movie, BarIgnoresThePlayerBeforeTheFirstShowing) {
  Open(20);
  mm->_seekBar->SetValue(0.7f);
  EXPECT_FALSE(video->IsPlaying());
  EXPECT_FALSE(mm->_dragFlg);
}

TEST_F(Movie, FirstRunWithAnUnplayableClipStillStartsTheGame) {
  Open(0, /*tutorialSeen=*/false);
  t->mgr()->_startButton->Click();
  ASSERT_TRUE(t->StepUntil([&] { return t->mainLoads == 1; }, 120));
  EXPECT_EQ(t->app.store().GetInt("TutorialPlayKey", 0), 1);
  EXPECT_GE(t->app.log().Count("tutorial video error: cannot open"), 1);
  EXPECT_LE(t->video->failed, 6);  // restarted once, not forever
}

TEST_F(Movie, SkipEndsTheShowingAndAFirstRunStillStartsTheGameAfterIt) {
  Open(20, /*tutorialSeen=*/false);
  lf::Node* skipNode = t->app.FindNode("SkipButton");
  ASSERT_NE(skipNode, nullptr);
  auto* skip = skipNode->Get<lf::Button>();
  ASSERT_NE(skip, nullptr);
  skip->Click();  // nothing is showing yet: nothing happens
  EXPECT_EQ(t->mainLoads, 0);
  // The first-run rule: START plays the movie; Skip ends it like its end and the game starts.
  t->mgr()->_startButton->Click();
  ASSERT_TRUE(t->StepUntil([&] { return video->IsPlaying(); }, 60));
  EXPECT_EQ(t->app.store().GetInt("TutorialPlayKey", 0), 0);
  skip->Click();
  // Within two seconds, where the clip runs twenty (the Title screen is gone after this).
  ASSERT_TRUE(t->StepUntil([&] { return t->mainLoads == 1; }, 120));
  EXPECT_EQ(t->app.store().GetInt("TutorialPlayKey", 0), 1);
}
