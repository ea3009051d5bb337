// Matchmaking that never credits a match nobody played and never stalls: the
// creator's reports arriving in one frame, two room checks crossing, an
// opponent who leaves before the player card, a password room still held by
// the last match with it, and the bot going back to searching when a match
// ends without a result. Copies on the in-memory hub, some with latency.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Const.h"
#include "main_screen/MainManager.h"
#include "main_screen/PopupView.h"
#include "match/ClientManager.h"
#include "app/Bot.h"
#include "net/MatchMakeUI.h"
#include "net/NetworkManager.h"
#include "platform/MemoryRoomService.h"
#include "platform/Node.h"
#include "platform/RoomService.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "tests/support/TwoCopies.h"
#include "main_screen/SceneContainer.h"

namespace {

using Common::Const;
constexpr int kFramesPerSecond = 60;

NetworkManager* Net(lf::App& app) { return MainOf(app) ? MainOf(app)->_network_mgr : nullptr; }
std::string Rate(lf::App& app) { return app.store().GetString(Const::PLAYER_RATE_KEY, "1500"); }
int Points(lf::App& app) { return app.store().GetInt(Const::PANEL_GACHA_POINT, 0); }
bool PopupOpen(lf::App& app) { return MainOf(app) && MainOf(app)->PopupView() && MainOf(app)->PopupView()->OpenFlg(); }
bool HasCard(lf::App& app) { return ClientOf(app) && ClientOf(app)->EnemyCardFlg(); }
std::string Status(lf::App& app) {
  MainManager* mm = MainOf(app);
  MatchMakeUI* ui = mm ? mm->_matchMakeUI.get() : nullptr;
  return ui ? ui->Status() : "<gone>";
}

// Counts the joins a copy's room service refused.
struct RefusalCounter : lf::RoomListener {
  explicit RefusalCounter(lf::RoomService& r) : rooms(r) { rooms.AddListener(this); }
  ~RefusalCounter() override { rooms.RemoveListener(this); }
  void OnJoinRoomFailed(lf::JoinFailure, const std::string&) override { ++refused; }
  lf::RoomService& rooms;
  int refused = 0;
};

// A bare client of the hub: in a room of its own making, it never sends a card.
std::unique_ptr<lf::RoomService> Stranger(TwoCopies& tc, lf::Log& log) {
  auto s = lf::MakeMemoryRoomService(tc.Hub(), log);
  s->Connect(NetworkManager::kGameVersion);
  return s;
}

// Nobody was credited and nobody is looking at a popup.
void ExpectNothingCredited(TwoCopies& tc) {
  for (lf::App* app : {&tc.A(), &tc.B()}) {
    SCOPED_TRACE(app == &tc.A() ? "A" : "B");
    EXPECT_EQ(Rate(*app), "1500");
    EXPECT_EQ(Points(*app), 0);
    EXPECT_FALSE(PopupOpen(*app));
  }
}

// As the Title screen's password OK does: a hand-over with the password, then Main.
void StartWithPassword(lf::App& app, const std::string& password) {
  lf::Node* n = app.NewNode("SceneContainer");
  auto* sc = n->Add<Title::SceneContainer>();
  app.KeepAcrossScreens(n);
  sc->SetPassword(password);
  app.LoadScreen("Main");
}

TEST(MatchmakingTest, TheCreatorClosesItsRoomWhenBothReportsComeInOneFrame) {
  TwoCopiesOptions o;
  o.startB = false;
  TwoCopies tc(o);  // A has made its room; its room-entered report is still on its way
  const std::string room = tc.A().rooms().CurrentRoom()->name;
  lf::Log strangerLog("J", false);
  auto joiner = Stranger(tc, strangerLog);
  joiner->JoinRoom(room);  // lands before A hears of its own entry
  ASSERT_TRUE(joiner->InRoom());
  tc.Step();  // A hears both reports in this frame
  EXPECT_NE(Net(tc.A())->State(), 0);
  bool found = false;
  for (const auto& r : tc.Hub()->AllRooms())
    if (r.name == room) {
      found = true;
      EXPECT_FALSE(r.isOpen);
      EXPECT_FALSE(r.isVisible);
    }
  EXPECT_TRUE(found);
  // A copy searching now never sees it, so it never knocks on it.
  tc.StartB();
  RefusalCounter refusals(tc.B().rooms());
  tc.Step(45 * kFramesPerSecond);
  EXPECT_EQ(refusals.refused, 0);
  EXPECT_NE(tc.B().rooms().CurrentRoom()->name, room);
}

// A running match whose room was left open and listed (as an older copy
// left it): a waiting copy's room check tries elsewhere once per period, and
// never knocks on a full room.
TEST(MatchmakingTest, TheRoomCheckActsOncePerPeriodAndSkipsAFullListedRoom) {
  TwoCopiesOptions o;
  o.startB = false;
  lf::Log lx("X", false), ly("Y", false);
  TwoCopies tc(o);  // only A searches
  auto x = Stranger(tc, lx), y = Stranger(tc, ly);
  lf::RoomOptions open;
  open.maxPlayers = 2;
  x->JoinOrCreateRoom("random_room42", open);
  y->JoinRoom("random_room42");
  RefusalCounter refusals(tc.A().rooms());
  tc.Step(65 * kFramesPerSecond);
  const int checks = tc.A().log().Count("room list:");
  EXPECT_GE(checks, 3);  // at 20, 40 and 60 s
  EXPECT_LE(checks, 4);  // never on every frame
  EXPECT_EQ(refusals.refused, 0);
  EXPECT_FALSE(tc.A().log().Contains("first room: random_room42"));
  EXPECT_TRUE(tc.A().rooms().InRoom());
  EXPECT_EQ(Net(tc.A())->State(), 0);
}

// A and B wait alone in rooms of their own; A's room check fires, then B's a
// few frames later while A's arrival is still on its way to B (latency). They
// must meet, and nobody may be credited for the crossing.
TEST(MatchmakingTest, TwoRoomChecksCrossingWithADelayMeetWithNothingCredited) {
  struct Case { int delayFrames; int latencyB; };
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{1, 3}, Case{2, 3}, Case{3, 3}, Case{4, 3}, Case{8, 3},
                       Case{30, 0}}) {
    SCOPED_TRACE("delay " + std::to_string(c.delayFrames) + ", latency " + std::to_string(c.latencyB));
    TwoCopiesOptions o;
    o.startB = false;
    TwoCopies tc(o);
    tc.Step(c.delayFrames);
    tc.A().rooms().SetRoomOpen(false);  // so that B makes a room of its own
    tc.StartB();
    tc.Hub()->SetLatency(tc.B().rooms(), c.latencyB);
    ASSERT_TRUE(tc.StepUntil([&] { return tc.B().rooms().InRoom(); }, 60));
    ASSERT_NE(tc.B().rooms().CurrentRoom()->name, tc.A().rooms().CurrentRoom()->name);
    tc.A().rooms().SetRoomOpen(true);
    ASSERT_TRUE(tc.StepUntil([&] { return tc.A().log().Contains("room list:"); }, 21 * kFramesPerSecond));
    ASSERT_TRUE(tc.StepUntil([&] { return HasCard(tc.A()) && HasCard(tc.B()); }, 60 * kFramesPerSecond));
    ExpectNothingCredited(tc);
  }
}

// The room check of A leaves just as B's random join lands,
// with latency towards A. B, alone in a room it thought full, must not win.
TEST(MatchmakingTest, ARoomCheckLeavingAsAJoinerLandsCreditsNothing) {
  for (int lead : {1, 3, 6, 12}) {
    SCOPED_TRACE("B lands " + std::to_string(lead) + " frames before A's check");
    TwoCopiesOptions o;
    o.startB = false;
    TwoCopies tc(o);
    tc.Hub()->SetLatency(tc.A().rooms(), 15);
    // B needs one frame from its start to its random join.
    ASSERT_TRUE(tc.StepUntil(
        [&] { return Net(tc.A())->RoomCheckTimer() >= NetworkManager::kRoomCheckTime - (lead + 1) / 60.0f; },
        21 * kFramesPerSecond));
    tc.StartB();
    ASSERT_TRUE(tc.StepUntil([&] { return HasCard(tc.A()) && HasCard(tc.B()); }, 60 * kFramesPerSecond));
    ExpectNothingCredited(tc);
  }
}

// An opponent who leaves before this copy has the player card never played:
// no popup, nothing credited, and the copy goes on searching until it meets
// someone who does play.
TEST(MatchmakingTest, AnOpponentLeavingBeforeTheCardIsMatchmakingNotAForfeit) {
  for (int stay : {0, 1, 30}) {
    SCOPED_TRACE("the stranger stays " + std::to_string(stay) + " frames");
    TwoCopiesOptions o;
    o.startB = false;
    TwoCopies tc(o);
    tc.Step();
    const std::string room = tc.A().rooms().CurrentRoom()->name;
    lf::Log log("J", false);
    auto joiner = Stranger(tc, log);
    joiner->JoinRoom(room);
    tc.Step(stay);
    joiner->LeaveRoom();
    tc.Step(30);
    EXPECT_EQ(Rate(tc.A()), "1500");
    EXPECT_EQ(Points(tc.A()), 0);
    EXPECT_FALSE(PopupOpen(tc.A()));
    EXPECT_TRUE(tc.A().log().Contains("the other player left before the match began; searching again"));
    ASSERT_TRUE(Net(tc.A()));
    EXPECT_EQ(Net(tc.A())->State(), 0);
    // A real opponent now: the two meet and play.
    tc.StartB();
    ASSERT_TRUE(tc.StepUntilPlaying(30 * kFramesPerSecond));
    ExpectNothingCredited(tc);
  }
}

// Two friends play with a password and leave; their room stands closed for
// its 100 s time to live. Starting again with the same password, each copy
// says the room is busy and tries again every few seconds until they meet.
// The last match with a password closed its room; once its players have
// gone, the password is free at once for the next two.
TEST(MatchmakingTest, AReusedPasswordMeetsAtOnceAfterTheLastMatchWithIt) {
  TwoCopiesOptions o;
  o.passwordA = o.passwordB = "さくら";
  TwoCopies tc(o);
  tc.Hub()->KeepEmptyRooms(true);
  ASSERT_TRUE(tc.StepUntilMatchCreated(60));
  for (lf::App* app : {&tc.A(), &tc.B()}) {
    app->rooms().LeaveRoom();
    app->rooms().Disconnect();
  }
  tc.Step(2);
  EXPECT_TRUE(tc.Hub()->AllRooms().empty());  // closed and empty: gone
  StartWithPassword(tc.A(), "さくら");
  StartWithPassword(tc.B(), "さくら");
  ASSERT_TRUE(tc.StepUntil([&] { return HasCard(tc.A()) && HasCard(tc.B()); }, 10 * kFramesPerSecond));
  EXPECT_FALSE(Net(tc.A())->PasswordRoomBusy());
  EXPECT_EQ(tc.A().rooms().CurrentRoom()->name, "さくら");
  ExpectNothingCredited(tc);
}

// Two others hold the password's room: the copies say that it is busy, try
// again every 3 s, and meet once it is free.
TEST(MatchmakingTest, APasswordRoomInUseSaysItIsBusyAndMeetsOnceItIsFree) {
  TwoCopiesOptions o;
  o.passwordA = "まつ";  // A waits elsewhere while the two others take the room
  o.passwordB = "さくら";
  o.startB = false;
  lf::Log lx("X", false), ly("Y", false);
  TwoCopies tc(o);
  tc.Hub()->KeepEmptyRooms(true);
  auto x = Stranger(tc, lx), y = Stranger(tc, ly);
  lf::RoomOptions hidden;
  hidden.maxPlayers = 2;
  hidden.isVisible = false;
  hidden.emptyRoomTtlMs = 100000;
  x->JoinOrCreateRoom("さくら", hidden);
  x->Poll();
  y->JoinRoom("さくら");
  y->Poll();
  ASSERT_TRUE(y->InRoom());
  StartWithPassword(tc.A(), "さくら");
  tc.StartB();
  auto busy = [](lf::App& app) { return Net(app) && Net(app)->PasswordRoomBusy(); };
  ASSERT_TRUE(tc.StepUntil([&] { return busy(tc.A()) && busy(tc.B()); }, 60));
  EXPECT_EQ(Status(tc.A()), NetworkManager::kRoomBusyText);
  EXPECT_EQ(Status(tc.B()), NetworkManager::kRoomBusyText);
  const int triesBefore = tc.A().log().Count("trying the password room again");
  tc.Step(30 * kFramesPerSecond);
  const int tries = tc.A().log().Count("trying the password room again") - triesBefore;
  EXPECT_GE(tries, 8);  // every 3 s, never on every frame
  EXPECT_LE(tries, 11);
  EXPECT_FALSE(HasCard(tc.A()));
  x->LeaveRoom();
  y->LeaveRoom();  // the room stands open and empty for its time to live
  x->Poll();
  y->Poll();
  ASSERT_TRUE(tc.StepUntil([&] { return HasCard(tc.A()) && HasCard(tc.B()); }, 10 * kFramesPerSecond));
  EXPECT_EQ(tc.A().rooms().CurrentRoom()->name, "さくら");
  ExpectNothingCredited(tc);
}

Bot* AddBot(lf::App& app, int matches) {
  lf::Node* n = app.NewNode("Bot");
  app.KeepAcrossScreens(n);
  Bot* b = n->Add<Bot>();
  b->matches = matches;
  return b;
}

// The player forfeits (Menu, then Yes); the bot opponent counts no result,
// goes back to searching and meets the player's next start.
TEST(MatchmakingTest, TheBotSearchesAgainAfterThePlayerForfeits) {
  TwoCopies tc;
  Bot* bot = AddBot(tc.B(), 1000);
  ASSERT_TRUE(tc.StepUntilPlaying());
  PopupView* popup = MainOf(tc.A())->PopupView();
  popup->SetTitleMenuView();
  popup->Open();
  tc.Step(3);
  popup->_titleButton->Click();  // "Yes": back to Title
  ASSERT_TRUE(tc.StepUntil([&] { return tc.A().CurrentScreen() == "Title"; }, 5 * kFramesPerSecond));
  ASSERT_TRUE(tc.StepUntil([&] { return bot->Searches() >= 1 && tc.B().CurrentScreen() == "Main"; }, 20 * kFramesPerSecond));
  EXPECT_FALSE(tc.B().Quitting());
  EXPECT_EQ(bot->MatchesPlayed(), 0);
  StartWithPassword(tc.A(), "");
  ASSERT_TRUE(tc.StepUntilPlaying(60 * kFramesPerSecond));
  EXPECT_FALSE(tc.B().Quitting());
}

// The opponent of scripts/play thinks 1.5 to 4 s before each move, so that a
// player can follow it: from the moment its turn's clock runs to its drop (or
// its pass) never less than 1.5 s, and never much more than 4 s.
TEST(MatchmakingTest, ABotAtAHumanPaceThinksOneAndAHalfToFourSecondsAMove) {
  TwoCopies tc;
  Bot* a = AddBot(tc.A(), 1);
  a->thinkMinSeconds = 1.5f;
  a->thinkMaxSeconds = 4.0f;
  AddBot(tc.B(), 1);
  std::vector<int> thinking;
  int turnStart = -1, lastTurn = -1, frame = 0;
  ASSERT_TRUE(tc.StepUntil(
      [&] {
        ++frame;
        ClientManager* cm = ClientOf(tc.A());
        if (!cm || cm->GameEndFlg()) return false;
        const int turn = cm->TurnCnt() * 4 + cm->TurnFlg();
        const bool mine = cm->CheckNowTurn() && cm->TimeLimitRunning();
        if (mine && turn != lastTurn) {
          lastTurn = turn;
          turnStart = frame;
        }
        if (turnStart >= 0 && (cm->BlockSetFlg() || turn != lastTurn)) {
          thinking.push_back(frame - turnStart);
          turnStart = -1;
        }
        return thinking.size() >= 5;
      },
      300 * kFramesPerSecond));
  for (int f : thinking) {
    EXPECT_GE(f, 90);        // 1.5 s
    EXPECT_LE(f, 240 + 30);  // 4 s, and the frames of the drag itself
  }
}

// Both copies are bots; B's connection drops mid-match while the service
// refuses connections for a while. Neither counts that match, both search
// again (B once the service is back) and both finish two results.
TEST(MatchmakingTest, BotsCountOnlyResultsAndComeBackAfterTheNetworkReturns) {
  TwoCopies tc;
  Bot* a = AddBot(tc.A(), 2);
  Bot* b = AddBot(tc.B(), 2);
  ASSERT_TRUE(tc.StepUntilPlaying());
  tc.Hub()->RefuseConnections(true);
  tc.Hub()->Drop(tc.B().rooms());
  ASSERT_TRUE(tc.StepUntil([&] { return b->LastResult() == "NetworkError"; }, 10 * kFramesPerSecond));
  tc.Step(15 * kFramesPerSecond);  // B tries, fails, waits longer
  EXPECT_GE(b->Searches(), 1);
  EXPECT_FALSE(tc.B().Quitting());
  tc.Hub()->RefuseConnections(false);
  ASSERT_TRUE(tc.StepUntil([&] { return a->MatchesPlayed() == 2 && b->MatchesPlayed() == 2; }, 400 * kFramesPerSecond));
  EXPECT_TRUE(tc.A().Quitting());
  EXPECT_TRUE(tc.B().Quitting());
}

}  // namespace
