// The Main screen around a real match of two copies: when the match is made,
// what leaving or quitting costs at each stage, and the pass view.
#include <gtest/gtest.h>

#include "common/Const.h"
#include "main_screen/MainManager.h"
#include "main_screen/PassView.h"
#include "main_screen/PopupView.h"
#include "main_screen/SoundManager.h"
#include "match/ClientManager.h"
#include "net/NetworkManager.h"
#include "platform/RoomService.h"
#include "platform/SettingsStore.h"
#include "tests/support/MatchProbe.h"
#include "tests/support/TwoCopies.h"

namespace {

using Common::Const;

// Reads the rating straight from a copy's own store, where it is kept as text. The fallback of
// "1500" makes a store with no rating yet read the same as one holding the starting value, so
// these tests can't tell the two apart.
std::string Rate(lf::App& app) { return app.store().GetString(Const::PLAYER_RATE_KEY, "1500"); }

// Both matches built, intros still playing.
void CreateBoth(TwoCopies& tc) {
  // Matchmaking may already have put A in a room; then waiting is enough, and joining by hand
  // would interfere with it. Otherwise both copies are put into one room here and the match is
  // built directly.
  if (tc.A().rooms().InRoom()) {
    ASSERT_TRUE(tc.StepUntilMatchCreated());
    return;
  }
  for (lf::App* app : {&tc.A(), &tc.B()}) {
    if (!app->rooms().IsConnected()) app->rooms().Connect("v1.0.0");
    // Both copies use the same room name, so the second call joins the room that the first one
    // made.
    app->rooms().JoinOrCreateRoom("main-test", lf::RoomOptions{});
  }
  // Room changes reach a copy on its next frame, so one step has to pass between joining and
  // building the match.
  tc.Step(1);
  MainOf(tc.A())->CreateGame();
  MainOf(tc.B())->CreateGame();
}

TEST(MainMatchTest, QuittingDuringTheIntroCostsNothing) {
  TwoCopies tc;
  CreateBoth(tc);
  tc.Step(30);
  // Guards the premise: the 30 steps must end while the intro still plays, or the quit below would
  // count as leaving a running match.
  ASSERT_FALSE(ClientOf(tc.A())->InitFlg());
  tc.A().Quit();
  EXPECT_EQ(Rate(tc.A()), "1500");
}

TEST(MainMatchTest, QuittingMidMatchCostsFifteenOnce) {
  TwoCopies tc;
  ASSERT_TRUE(probe::StartMatch(tc));
  tc.A().Quit();
  // The second call must find the penalty already taken: 1500 - 15 = 1485, while charging twice
  // would leave 1470.
  tc.A().Quit();
  EXPECT_EQ(Rate(tc.A()), "1485");
  EXPECT_EQ(tc.A().store().GetInt(Const::PANEL_GACHA_POINT, 0), 0);
}

TEST(MainMatchTest, QuittingAfterTheResultLeavesTheResultsRating) {
  TwoCopies tc;
  ASSERT_TRUE(probe::StartMatch(tc));
  ASSERT_TRUE(probe::WinMatch(tc, tc.A()));
  tc.Step(5);
  // The result has already moved the ratings to 1515 and 1485. A quit penalty on top of it would
  // show as 1500 and 1470.
  tc.A().Quit();
  tc.B().Quit();
  EXPECT_EQ(Rate(tc.A()), "1515");
  EXPECT_EQ(Rate(tc.B()), "1485");
}

TEST(MainMatchTest, QuittingAfterTheExitNoticeTakesTheRatingCreditBackButNotThePoint) {
  TwoCopies tc;
  ASSERT_TRUE(probe::StartMatch(tc));
  MainManager* mb = MainOf(tc.B());
  mb->_menuButton->Click();
  tc.Step(2);
  mb->PopupView()->_titleButton->Click();  // B walks out mid-match
  PopupView* popupA = MainOf(tc.A())->PopupView();
  // B's leaving reaches A through the room service, so A needs some steps before its popup has
  // fully appeared.
  ASSERT_TRUE(tc.StepUntil([&] { return popupA->_canvasGroup->alpha >= 1.0f; }, 30));
  EXPECT_EQ(popupA->_titleButtonText->text, "Title");
  EXPECT_EQ(Rate(tc.A()), "1515");
  EXPECT_EQ(tc.A().store().GetInt(Const::PANEL_GACHA_POINT, 0), 1);
  // The match never ended on A, so quitting now still costs the penalty.
  tc.A().Quit();
  // The credit and the penalty cancel out: 1500 + 15 - 15 = 1500. The gacha point has no such
  // counterpart and stays at 1.
  EXPECT_EQ(Rate(tc.A()), "1500");
  EXPECT_EQ(tc.A().store().GetInt(Const::PANEL_GACHA_POINT, 0), 1);
}

TEST(MainMatchTest, TitleFromTheMenuAfterTheIntroCostsFifteenEvenAfterTheEnd) {
  for (bool ended : {false, true}) {
    TwoCopies tc;
    ASSERT_TRUE(probe::StartMatch(tc));
    if (ended) {
      ASSERT_TRUE(probe::WinMatch(tc, tc.B()));
    }
    // Read after the optional result, because B's win has already cost A 15. The expected values
    // are therefore 1500 to 1485 without a result, and 1485 to 1470 with one, unlike Quit, which
    // charges nothing once the result is in.
    const int before = std::stoi(Rate(tc.A()));
    MainManager* mm = MainOf(tc.A());
    mm->_menuButton->Click();
    tc.Step(2);
    mm->PopupView()->_titleButton->Click();
    EXPECT_EQ(std::stoi(Rate(tc.A())), before - 15) << ended;
    EXPECT_FALSE(tc.A().rooms().InRoom());
  }
}

TEST(MainMatchTest, PassOnlyActsInTheOwnTurn) {
  TwoCopies tc;
  ASSERT_TRUE(probe::StartMatch(tc));
  // B (the guest) waits: its pass view stays open and nothing changes.
  MainManager* mb = MainOf(tc.B());
  mb->_passButton->Click();
  PassView* pvB = mb->_passView;
  ASSERT_EQ(pvB->_canvasGroup->alpha, 1.0f);
  // Out of turn the click has no effect at all: the view isn't even closed, so Cancel is what
  // takes it away below.
  pvB->_passButton->Click();
  EXPECT_EQ(pvB->_canvasGroup->alpha, 1.0f);
  EXPECT_EQ(ClientOf(tc.B())->TurnFlg(), Const::MASTER);
  pvB->_cancelButton->Click();
  EXPECT_EQ(pvB->_canvasGroup->alpha, 0.0f);

  // A (the master) passes: the view closes and the turn goes over.
  MainManager* ma = MainOf(tc.A());
  ma->_passButton->Click();
  ma->_passView->_passButton->Click();
  EXPECT_EQ(ma->_passView->_canvasGroup->alpha, 0.0f);
  // Alpha alone is not enough. An invisible group that still blocked raycasts would swallow
  // presses meant for the board.
  EXPECT_FALSE(ma->_passView->_canvasGroup->blocksRaycasts);
  EXPECT_EQ(ClientOf(tc.A())->TurnFlg(), Const::GUEST);
  // A's own flag changes within the click, with no step in between, but B learns of the pass over
  // the network and needs a few frames.
  ASSERT_TRUE(tc.StepUntil([&] { return ClientOf(tc.B())->TurnFlg() == Const::GUEST; }, 10));
}

TEST(MainMatchTest, TheMatchIsCreatedOnTheFrameTheFullRoomIsReported) {
  TwoCopies tc;
  NetworkManager* na = MainOf(tc.A())->_network_mgr;
  // The service fills the room at once; A hears of it on its next frame.
  ASSERT_TRUE(tc.StepUntil([&] { return tc.A().rooms().PlayerList().size() == 2; }, 600));
  EXPECT_EQ(na->State(), 0);
  EXPECT_FALSE(MainOf(tc.A())->GameCreated());
  tc.Step(1);
  EXPECT_TRUE(MainOf(tc.A())->GameCreated());
  EXPECT_EQ(na->State(), 2);
  ASSERT_TRUE(tc.StepUntilMatchCreated(10));
  EXPECT_EQ(MainOf(tc.B())->_network_mgr->State(), 2);
  EXPECT_EQ(MainOf(tc.A())->SoundManager()->_audioSource->lastOneShot, "se_1");
}

TEST(MainMatchTest, DebugStartMakesNoSecondMatchWhenMatchmakingMadeOne) {
  TwoCopiesOptions o;
  o.debugA = true;
  TwoCopies tc(o);
  ASSERT_TRUE(tc.StepUntilMatchCreated(100));
  // Shows that matchmaking made the match while the debug counter was still below 120. The 200
  // further steps then give a debug start time to fire, and the missing log line proves it didn't
  // try.
  ASSERT_LT(MainOf(tc.A())->DebugCounter(), 120);
  tc.Step(200);
  EXPECT_FALSE(tc.A().log().Contains("the match was already created on this screen"));
  EXPECT_TRUE(tc.A().rooms().InRoom());
}

}  // namespace
