// Matchmaking on the Main screen, two copies on the in-memory room service:
// random pairing, the password room, the 20 s room check, the exit view when
// the opponent leaves, and the network error view when connecting fails, when
// matchmaking is unavailable (a cluster whose Redis is away) or when the
// connection drops before the match has ended.
#include <deque>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "common/Const.h"
#include "main_screen/MainManager.h"
#include "main_screen/PopupView.h"
#include "match/ClientManager.h"
#include "app/Bot.h"
#include "net/NetworkManager.h"
#include "platform/MemoryRoomService.h"
#include "platform/Node.h"
#include "platform/RoomService.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "tests/support/ClusterNodes.h"
#include "tests/support/MatchProbe.h"
#include "tests/support/TwoCopies.h"

namespace {

using Common::Const;

NetworkManager* Net(lf::App& app) { return MainOf(app) ? MainOf(app)->_network_mgr : nullptr; }
std::string Rate(lf::App& app) { return app.store().GetString(Const::PLAYER_RATE_KEY, "1500"); }
int Points(lf::App& app) { return app.store().GetInt(Const::PANEL_GACHA_POINT, 0); }
std::string PopupText(lf::App& app) {
  PopupView* p = MainOf(app)->PopupView();
  return p && p->_popupText ? p->_popupText->text : "";
}
std::string DebugText(lf::App& app) {
  lf::Node* n = app.FindNode("DebugConsoleText");
  auto* t = n ? n->Get<lf::Text>() : nullptr;
  return t ? t->text : "<none>";
}
constexpr int kFramesPerSecond = 60;

TEST(NetworkManagerTest, TwoRandomCopiesPairUpTheCreatorClosingTheRoom) {
  TwoCopiesOptions o;
  o.startB = false;
  TwoCopies tc(o);  // A starts first and fails its random join
  ASSERT_TRUE(tc.StepUntil([&] { return tc.A().log().Contains("ルームへ入室しました。"); }, 10));
  EXPECT_TRUE(tc.A().log().Contains("ロビーに入りました。"));
  EXPECT_TRUE(tc.A().log().Contains("パスワードなしでルームを作成"));
  EXPECT_TRUE(tc.A().log().Contains("ルームの入室に失敗しました。"));
  const auto room = tc.A().rooms().CurrentRoom();
  ASSERT_TRUE(room);
  EXPECT_TRUE(std::regex_match(room->name, std::regex("random_room(0|[1-9][0-9]{0,7})"))) << room->name;
  EXPECT_TRUE(tc.A().log().Contains("ルームを作成しました:" + room->name));
  EXPECT_EQ(DebugText(tc.A()), room->name);
  EXPECT_EQ(Net(tc.A())->State(), 0);

  tc.StartB();
  ASSERT_TRUE(tc.StepUntil([&] { return Net(tc.A())->State() != 0 && Net(tc.B())->State() != 0; }, 60));
  EXPECT_TRUE(tc.A().log().Contains("プレイヤーが入室しました。"));
  EXPECT_TRUE(tc.B().log().Contains("ルームへ入室しました。"));
  EXPECT_FALSE(tc.B().log().Contains("ルームの入室に失敗しました。"));
  EXPECT_TRUE(tc.A().rooms().IsMasterClient());
  EXPECT_FALSE(tc.B().rooms().IsMasterClient());
  const auto after = tc.A().rooms().CurrentRoom();
  EXPECT_FALSE(after->isOpen);
  EXPECT_FALSE(after->isVisible);
  ASSERT_TRUE(tc.StepUntilMatchCreated(5));
  EXPECT_EQ(Net(tc.A())->State(), 2);
  EXPECT_EQ(Net(tc.B())->State(), 2);
}

TEST(NetworkManagerTest, AloneForTwentySecondsTheCopyGivesUpItsRoomAndSearchesAgain) {
  TwoCopiesOptions o;
  o.startB = false;
  TwoCopies tc(o);
  const std::string first = tc.A().rooms().CurrentRoom()->name;
  // The timer counts from Init; at 60 frames a second the check acts on the 1200th frame or just after.
  ASSERT_TRUE(tc.StepUntil([&] { return tc.A().log().Contains("room list: [] (0 rooms)"); }, 20 * kFramesPerSecond + 5));
  EXPECT_FALSE(tc.A().log().Contains("first room:"));
  // Empty list: the next check comes 20 s later, and up to the jitter more.
  EXPECT_LE(Net(tc.A())->RoomCheckTimer(), 0.0f);
  EXPECT_GE(Net(tc.A())->RoomCheckTimer(), -NetworkManager::kRoomCheckJitter);
  // Back in the lobby the copy tries a random join again and waits in a new room.
  ASSERT_TRUE(tc.StepUntil([&] { return tc.A().rooms().InRoom(); }, 10));
  EXPECT_NE(tc.A().rooms().CurrentRoom()->name, first);
  for (const auto& r : tc.Hub()->AllRooms()) EXPECT_NE(r.name, first);  // the old room is gone (left empty)
  // B arriving now pairs with the new room.
  tc.StartB();
  ASSERT_TRUE(tc.StepUntilMatchCreated(60));
}

TEST(NetworkManagerTest, WithAPasswordNoRoomCheckRunsAndOnlyTheSamePasswordMeets) {
  struct Case { const char* a; const char* b; bool meet; };
  for (const Case& c : {Case{"sakura", "sakura", true}, Case{"sakura", "tulip", false}, Case{"sakura", "", false}}) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    TwoCopiesOptions o;
    o.passwordA = c.a;
    o.passwordB = c.b;
    TwoCopies tc(o);
    EXPECT_TRUE(tc.A().log().Contains("パスワードありでルームを作成"));
    const auto room = tc.A().rooms().CurrentRoom();
    ASSERT_TRUE(room);
    EXPECT_EQ(room->name, c.a);
    EXPECT_FALSE(room->isVisible);  // never in a lobby's list
    EXPECT_EQ(DebugText(tc.A()), "");  // the password is not shown
    const bool met = tc.StepUntilMatchCreated(c.meet ? 60 : 25 * kFramesPerSecond);
    EXPECT_EQ(met, c.meet);
    EXPECT_FLOAT_EQ(Net(tc.A())->RoomCheckTimer(), 0.0f);
    EXPECT_FALSE(tc.A().log().Contains("room list:"));
    if (!c.meet) {
      EXPECT_EQ(tc.A().rooms().CurrentRoom()->name, c.a);  // still waiting where it began
    }
  }
}

TEST(NetworkManagerTest, AnOpponentLeavingMidMatchGivesTheExitViewAndTheWin) {
  TwoCopies tc;
  ASSERT_TRUE(tc.StepUntilPlaying());
  tc.Hub()->Drop(tc.B().rooms());
  ASSERT_TRUE(tc.StepUntil([&] { return MainOf(tc.A())->PopupView()->OpenFlg(); }, 10));
  EXPECT_EQ(PopupText(tc.A()), PopupView::kExitMessage);
  EXPECT_EQ(Rate(tc.A()), "1515");
  EXPECT_EQ(Points(tc.A()), 1);
  EXPECT_FALSE(ClientOf(tc.A())->TimeLimitRunning());
  EXPECT_FALSE(tc.A().rooms().InRoom());
  EXPECT_FALSE(tc.A().rooms().IsConnected());
}

TEST(NetworkManagerTest, AnOpponentLeavingDuringTheIntroAlsoGivesTheWin) {
  TwoCopies tc;
  ASSERT_TRUE(tc.StepUntilMatchCreated());
  ASSERT_TRUE(tc.StepUntil([&] { return ClientOf(tc.A())->EnemyCardFlg(); }, 10));  // the intro is playing
  ASSERT_FALSE(ClientOf(tc.A())->InitFlg());
  tc.Hub()->Drop(tc.B().rooms());
  ASSERT_TRUE(tc.StepUntil([&] { return MainOf(tc.A())->PopupView()->OpenFlg(); }, 10));
  EXPECT_EQ(PopupText(tc.A()), PopupView::kExitMessage);
  EXPECT_EQ(Rate(tc.A()), "1515");
}

TEST(NetworkManagerTest, AnOpponentLeavingAfterTheEndOnlyLeavesTheRoom) {
  TwoCopies tc;
  ASSERT_TRUE(tc.StepUntilPlaying());
  MainOf(tc.A())->TestWinButton();  // A's match ends here and now
  tc.Hub()->Drop(tc.B().rooms());   // before B has heard of it
  tc.Step(10);
  EXPECT_FALSE(MainOf(tc.A())->PopupView()->OpenFlg());
  EXPECT_EQ(Rate(tc.A()), "1515");  // the win itself, nothing more
  EXPECT_EQ(Points(tc.A()), 1);
  EXPECT_FALSE(tc.A().rooms().IsConnected());
}

TEST(NetworkManagerTest, ConnectingThatFailsShowsTheNetworkErrorAndNoRoomCheck) {
  auto refusing = lf::MakeMemoryRoomHub();
  refusing->RefuseConnections(true);
  TwoCopiesOptions o;
  o.startB = false;
  o.beforeLoad = [&](lf::App& app) { app.SetRoomService(lf::MakeMemoryRoomService(refusing, app.log())); };
  TwoCopies tc(o);
  ASSERT_TRUE(tc.StepUntil([&] { return MainOf(tc.A())->PopupView()->OpenFlg(); }, 10));
  EXPECT_EQ(PopupText(tc.A()), PopupView::kNetworkErrorMessage);
  EXPECT_TRUE(Net(tc.A())->ErrorFlg());
  tc.Step(21 * kFramesPerSecond);
  EXPECT_FLOAT_EQ(Net(tc.A())->RoomCheckTimer(), 0.0f);
  EXPECT_FALSE(tc.A().log().Contains("room list:"));
  EXPECT_EQ(Rate(tc.A()), "1500");
}

// A room service of several servers whose shared directory goes away
// refuses matchmaking: the copy, searching again after its room check, shows
// the network error view instead of asking again as fast as frames come.
TEST(NetworkManagerTest, MatchmakingUnavailableShowsTheNetworkErrorView) {
  lf::test::ClusterNodes nodes(1);
  TwoCopiesOptions o;
  o.startB = false;
  o.server = "ws://127.0.0.1:" + std::to_string(nodes.Port(0));
  TwoCopies tc(o);  // A waits in a room of its own
  ASSERT_TRUE(tc.A().rooms().InRoom());
  nodes.Redis().Stop();
  ASSERT_TRUE(tc.StepUntilFor([&] { return MainOf(tc.A())->PopupView()->OpenFlg(); }, 60));
  EXPECT_EQ(PopupText(tc.A()), PopupView::kNetworkErrorMessage);
  EXPECT_TRUE(Net(tc.A())->ErrorFlg());
  EXPECT_TRUE(tc.A().log().Contains("matchmaking is unavailable"));
}

// The connection of B drops mid-match (as when the server goes away): B is
// told at once instead of waiting for ever, and its rating is left alone; A,
// whose service reports that B left, gets the exit view.
TEST(NetworkManagerTest, AConnectionLostMidMatchShowsTheNetworkErrorView) {
  TwoCopies tc;
  ASSERT_TRUE(tc.StepUntilPlaying());
  tc.Hub()->Drop(tc.B().rooms());
  ASSERT_TRUE(tc.StepUntil([&] { return MainOf(tc.B())->PopupView()->OpenFlg(); }, 10));
  EXPECT_EQ(PopupText(tc.B()), PopupView::kNetworkErrorMessage);
  EXPECT_FALSE(ClientOf(tc.B())->TimeLimitRunning());
  EXPECT_EQ(Rate(tc.B()), "1500");
  EXPECT_EQ(Points(tc.B()), 0);
  EXPECT_EQ(PopupText(tc.A()), PopupView::kExitMessage);
  // Nothing runs on alone on B: its clock is stopped and the popup takes the input.
  tc.Step(40 * kFramesPerSecond);
  EXPECT_FALSE(ClientOf(tc.B())->GameEndFlg());
  EXPECT_EQ(Rate(tc.B()), "1500");
}

TEST(NetworkManagerTest, LeavingThroughThePopupIsNotANetworkError) {
  TwoCopies tc;
  ASSERT_TRUE(tc.StepUntilPlaying());
  PopupView* popup = MainOf(tc.B())->PopupView();
  popup->Open();
  tc.Step(3);
  ASSERT_TRUE(popup->_titleButton);
  popup->_titleButton->Click();
  tc.Step(3);
  EXPECT_NE(PopupText(tc.B()), PopupView::kNetworkErrorMessage);
  EXPECT_FALSE(tc.B().log().Contains("the connection to the room service was lost"));
}

Bot* AddBot(lf::App& app, int matches) {
  lf::Node* n = app.NewNode("Bot");
  app.KeepAcrossScreens(n);
  Bot* b = n->Add<Bot>();
  b->matches = matches;
  return b;
}

TEST(BotTest, TwoBotsPlayAWholeMatchThroughThePointerAndAgreeOnTheResult) {
  TwoCopies tc;
  Bot* a = AddBot(tc.A(), 1);
  Bot* b = AddBot(tc.B(), 1);
  ASSERT_TRUE(tc.StepUntil([&] { return a->MatchesPlayed() == 1 && b->MatchesPlayed() == 1; }, 120 * kFramesPerSecond));
  EXPECT_TRUE(tc.A().Quitting());
  EXPECT_TRUE(tc.B().Quitting());
  const std::string ra = a->LastResult(), rb = b->LastResult();
  if (ra == "Draw") {
    EXPECT_EQ(rb, "Draw");
    EXPECT_EQ(Rate(tc.A()), "1500");
  } else {
    EXPECT_TRUE((ra == "Win" && rb == "Lose") || (ra == "Lose" && rb == "Win")) << ra << " / " << rb;
    lf::App& winner = ra == "Win" ? tc.A() : tc.B();
    lf::App& loser = ra == "Win" ? tc.B() : tc.A();
    EXPECT_EQ(Rate(winner), "1515");
    EXPECT_EQ(Points(winner), 1);
    EXPECT_EQ(Rate(loser), "1485");
    EXPECT_EQ(Points(loser), 0);
  }
}

// A page under test presses the pointer for its bot, some frames later: the bot
// waits for each press to land and still plays a whole match.
TEST(BotTest, ABotWhosePointerIsPressedElsewhereWaitsForItAndFinishes) {
  TwoCopies tc;
  Bot* a = AddBot(tc.A(), 1);
  Bot* b = AddBot(tc.B(), 1);
  struct Press { int kind; lf::Vec2 at; int due; };
  std::deque<Press> pending;
  int frame = 0, pressed = 0;
  lf::Input& in = tc.A().input();
  a->pointerOut = [&](int kind, lf::Vec2 at) { pending.push_back({kind, at, frame + 3}); };
  a->pointerBusy = [&] {
    ++frame;
    while (!pending.empty() && pending.front().due <= frame) {
      const Press p = pending.front();
      pending.pop_front();
      if (p.kind == 0) in.PointerDown(p.at.x, p.at.y);
      else if (p.kind == 1) in.PointerMove(p.at.x, p.at.y);
      else in.PointerUp(p.at.x, p.at.y);
      ++pressed;
    }
    return !pending.empty();
  };
  ASSERT_TRUE(tc.StepUntil([&] { return a->MatchesPlayed() == 1 && b->MatchesPlayed() == 1; }, 240 * kFramesPerSecond));
  EXPECT_GT(pressed, 10) << "the match was played through the handed-out pointer";
  const std::string ra = a->LastResult(), rb = b->LastResult();
  EXPECT_TRUE((ra == "Draw" && rb == "Draw") || (ra == "Win" && rb == "Lose") || (ra == "Lose" && rb == "Win"))
      << ra << " / " << rb;
}

TEST(BotTest, TheBestMoveClearsALineWhenOneCanAndIsLegal) {
  TwoCopies tc;
  ASSERT_TRUE(probe::StartMatch(tc));
  lf::App& mover = probe::Mover(tc);
  ClientManager* cm = ClientOf(mover);
  // Seven of the mover's blocks along its first row: one square in the gap clears it.
  BoardGrid seed = Common::MakeGrid();
  const bool master = cm->PlayerTypeint() == 1;
  for (int c = 0; c < 7; ++c) seed[master ? 0 : 7][master ? c : 7 - c] = 1;
  probe::SeedBlocks(tc, cm->PlayerTypeint(), seed);
  const Bot::Move m = Bot::ChooseMove(*cm);
  ASSERT_GE(m.slot, 0);
  EXPECT_GE(m.lines, 1);
  EXPECT_TRUE(probe::Legal(mover, cm->HoldBlockList()[static_cast<size_t>(m.slot)], m.row, m.col));
  // A refused drop is never chosen again.
  const Bot::Move again = Bot::ChooseMove(*cm, {{m.slot, m.row * 16 + m.col}});
  EXPECT_FALSE(again.slot == m.slot && again.row == m.row && again.col == m.col);
}

}  // namespace
