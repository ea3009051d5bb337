// Rewarded adverts: the house-advert service behind AdsManager (ready, show,
// skip, end, failure, --no-ads), the listener across Main screens, and how
// often a match ends with an advert.
#include <gtest/gtest.h>

#include <memory>

#include "match/ClientManager.h"
#include "platform/Ads.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "skins/AdsManager.h"
#include "tests/support/FakeAds.h"
#include "tests/support/MatchProbe.h"
#include "tests/support/TitleApp.h"
#include "tests/support/TwoCopies.h"
#include "title/TitleSceneManager.h"

namespace {

// The app owns the service and the manager's node; house and mgr only point at them. Calling Open
// again replaces the app, so pointers taken from the earlier one must not be used after that.
struct Ads : ::testing::Test {
  std::unique_ptr<TitleApp> t;
  lf::HouseAds* house = nullptr;
  AdsManager* mgr = nullptr;

  // The service is installed before the manager is created, and two frames then pass before a test
  // looks at either. clip is the clip length handed to the app, and args stands in for its command
  // line.
  void Open(float clip = 12, std::map<std::string, std::string> args = {}) {
    t = std::make_unique<TitleApp>(TitleAppOptions{.clipLength = clip, .args = std::move(args)});
    auto h = lf::MakeHouseAds(t->app);
    // The raw pointer has to be taken here, because h is empty once SetAds has been given it.
    house = h.get();
    t->app.SetAds(std::move(h));
    mgr = NewManager();
    t->Step(2);
  }
  AdsManager* NewManager() { return t->app.NewNode("AdsManager")->Add<AdsManager>(); }
  // Looks the button up afresh on each call, since the overlay disappears when an advert ends.
  // Returns null if there is no overlay or no button, so tests assert on it before clicking.
  lf::Button* Skip() {
    lf::Node* o = house->Overlay();
    lf::Node* s = o ? o->Find("SkipButton") : nullptr;
    return s ? s->Get<lf::Button>() : nullptr;
  }
  const lf::Log& log() { return t->app.log(); }
};

}  // namespace

TEST_F(Ads, SetUpWithTheBuildGameIdReportsReady) {
  Open();
  EXPECT_EQ(house->GameId(), AdsManager::GameId());
  EXPECT_FALSE(house->TestMode());
  EXPECT_TRUE(house->IsReady("video"));
  EXPECT_FALSE(house->IsReady("banner"));
  EXPECT_EQ(log().Count("準備完了"), 1);
}

TEST_F(Ads, SkipShowsAfterAFewSecondsAndIsReported) {
  Open();
  mgr->ShowRewardedAd();
  EXPECT_TRUE(log().Contains("広告開始"));
  ASSERT_NE(house->Overlay(), nullptr);
  EXPECT_TRUE(house->Overlay()->keepAcrossScreens);
  EXPECT_FALSE(house->IsReady("video"));  // one advert at a time
  ASSERT_NE(Skip(), nullptr);
  // The button is still hidden after 240 frames and visible after 305, so it appears between the
  // two. The clip length of 12 keeps the advert running meanwhile.
  t->Step(60 * 4);
  EXPECT_FALSE(Skip()->node().ActiveSelf());
  t->Step(65);
  ASSERT_TRUE(Skip()->node().ActiveSelf());
  Skip()->Click();
  t->Step();
  EXPECT_EQ(house->Overlay(), nullptr);
  EXPECT_TRUE(log().Contains("表示終了"));
  EXPECT_TRUE(log().Contains("広告スキップ"));
  // A skipped advert must not also be reported as watched.
  EXPECT_FALSE(log().Contains("広告の表示成功"));
  EXPECT_TRUE(house->IsReady("video"));
}

TEST_F(Ads, WatchedToTheEndAndFailedAreReportedByResult) {
  struct Case { float clip; const char* line; };
  // A clip of 3 plays out within the 240 frames, while a clip of 0 takes the failure path. Open
  // builds a new app per case, so the counts start from an empty log.
  for (const Case& c : {Case{3, "広告の表示成功"}, Case{0, "広告の表示失敗"}}) {
    Open(c.clip);
    mgr->ShowRewardedAd();
    t->Step(60 * 4);
    EXPECT_TRUE(log().Contains("表示終了")) << c.line;
    EXPECT_EQ(log().Count(c.line), 1) << c.line;
    EXPECT_EQ(house->Overlay(), nullptr) << c.line;
  }
}

TEST_F(Ads, NoAdsIsNeverReady) {
  Open(12, {{"no-ads", "1"}});
  EXPECT_FALSE(house->IsReady("video"));
  mgr->ShowRewardedAd();
  t->Step(5);
  EXPECT_EQ(house->Overlay(), nullptr);
  EXPECT_FALSE(log().Contains("広告開始"));
  EXPECT_FALSE(log().Contains("準備完了"));
}

TEST_F(Ads, ALaterMainScreenListensWithoutSettingUpAgain) {
  Open(2);
  // The listener is checked a frame after Destroy. It must be null by then, or the service would
  // go on holding a pointer to a manager that is gone.
  t->app.Destroy(&mgr->node());
  t->Step();
  EXPECT_EQ(house->Listener(), nullptr);
  AdsManager* second = NewManager();
  t->Step(2);
  EXPECT_EQ(house->Listener(), second);
  // Still one set-up line after the second manager arrives: it becomes the listener of the service
  // already running.
  EXPECT_EQ(log().Count("house adverts for game"), 1);
  second->ShowRewardedAd();
  t->Step(60 * 3);
  EXPECT_EQ(log().Count("広告の表示成功"), 1);
}

TEST_F(Ads, TheAdvertCoversTheScreenAndTakesTheTaps) {
  Open();
  t->app.store().SetInt("TutorialPlayKey", 1);
  t->Load();
  t->Settle();
  // Load brings in a screen, so the test makes a manager after it and does not rely on the one
  // from Open.
  mgr = NewManager();
  t->Step(2);
  mgr->ShowRewardedAd();
  t->Step();
  t->Tap(t->mgr()->_startButton);
  t->Step(30);
  EXPECT_EQ(t->mainLoads, 0);
  // The button itself stays enabled, so it is the overlay that stopped the tap. The tap after the
  // skip then works without anything being switched back on.
  EXPECT_TRUE(t->mgr()->_startButton->interactable);
  // Once it is skipped the screen takes input again.
  t->Step(60 * 5);
  Skip()->Click();
  t->Step(2);
  t->Tap(t->mgr()->_startButton);
  EXPECT_TRUE(t->StepUntil([&] { return t->mainLoads == 1; }, 40));
}

TEST_F(Ads, ANonNumericGameIdLeavesAdvertsOff) {
  Open();
  // A separate service, initialised directly, so the id under test does not pass through
  // AdsManager.
  lf::HouseAds other(t->app);
  other.Initialize("game-1", false);
  EXPECT_FALSE(other.IsReady("video"));
}

// --- how often a match ends with an advert -------------------------------------

TEST(AdsCount, FirstMatchThenEverySecondEndsWithAnAdvert) {
  // atStart is the count stored once the match has begun. Nothing stored gives 2, 0 gives 1 and 1
  // gives 2; a match that started at 2 ends with an advert and puts the count back to 0, while one
  // at 1 leaves it for the next match.
  struct Case { int stored; int atStart; bool advert; };
  // -1: nothing stored (a new player).
  for (const Case& c : {Case{-1, 2, true}, Case{0, 1, false}, Case{1, 2, true}}) {
    FakeAds* adsA = nullptr;
    TwoCopiesOptions o;
    // Each app set up through this hook gets its own fake service. The guard keeps the first one,
    // which the checks below read as copy A's.
    o.beforeLoad = [&](lf::App& app) {
      if (c.stored >= 0) app.store().SetInt("ads_count", c.stored);
      auto fake = std::make_unique<FakeAds>();
      if (!adsA) adsA = fake.get();
      app.SetAds(std::move(fake));
    };
    TwoCopies tc(o);
    ASSERT_TRUE(probe::StartMatch(tc)) << c.stored;
    EXPECT_EQ(tc.A().store().GetInt("ads_count", -1), c.atStart) << c.stored;
    ClientOf(tc.A())->TestWin();
    // The result shows, and 1.5 s later the count is read.
    tc.Step(60);
    // Sixty frames after the win is still too early; the next sixty pass the 1.5 s mark.
    EXPECT_TRUE(adsA->shown.empty()) << c.stored;
    tc.Step(60);
    EXPECT_EQ(adsA->shown.size(), c.advert ? 1u : 0u) << c.stored;
    EXPECT_EQ(tc.A().store().GetInt("ads_count", -1), c.advert ? 0 : c.atStart) << c.stored;
  }
}
