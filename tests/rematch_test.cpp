// REMATCH on the result view: an offer to the opponent just played, through the
// lounge both copies join on their result view (they leave the match room at
// the end as always); Accept takes both into one new hidden
// room with the sides swapped, while Decline, the opponent going and 30 s
// without an answer withdraw it. Never offered without a result, against the
// computer, or with the offers switched off.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <spdlog/spdlog.h>

#include "common/Const.h"
#include "common/GameSettings.h"
#include "main_screen/MainManager.h"
#include "main_screen/RematchOffer.h"
#include "main_screen/VictoryView.h"
#include "match/ClientManager.h"
#include "match/ComputerOpponent.h"
#include "platform/MemoryRoomService.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "server/RoomServer.h"
#include "tests/support/ClusterNodes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MatchProbe.h"
#include "tests/support/RematchProbe.h"
#include "tests/support/TitleApp.h"
#include "title/TitleSceneManager.h"

namespace {

using Common::Const;
using Offer = RematchOffer;
using namespace rematch;

// Offers at their default (on), or switched off.
TwoCopiesOptions Rematching(bool on = true) {
  TwoCopiesOptions o;
  o.beforeLoad = [on](lf::App& app) {
    if (!on) app.store().SetInt(Offer::kEnabledKey, 0);
  };
  return o;
}

// A reads English and B Japanese, so both texts of a message show.
void English(lf::App& app) { Common::GameSettings::SetEnglish(app.store(), true); }

// A offers; B has it (with Accept and Decline) within a second.
void OfferFromA(TwoCopies& tc) {
  OfferOf(tc.A())->_offerButton->Click();
  ASSERT_EQ(OfferOf(tc.A())->State(), Offer::EState::Offered);
  ASSERT_TRUE(tc.StepUntil([&] { return OfferOf(tc.B())->State() == Offer::EState::Incoming; }, 60));
  EXPECT_TRUE(Shown(OfferOf(tc.B())->_answerGroup));
  EXPECT_EQ(OfferOf(tc.B())->RoomName(), OfferOf(tc.A())->RoomName());
}

TEST(Rematch, AnAcceptedOfferMeetsInOneNewHiddenRoomWithTheFormerGuestMovingFirst) {
  TwoCopies tc(Rematching());
  English(tc.A());
  std::string oldRoom;
  PlayToResult(tc, true, &oldRoom);
  ASSERT_EQ(ClientOf(tc.A())->PlayerType(), Const::MASTER);
  // Both have left the match room as always, and REMATCH is beside the other two on both copies.
  EXPECT_FALSE(tc.A().rooms().IsConnected() || tc.B().rooms().IsConnected());
  EXPECT_TRUE(Shown(OfferOf(tc.A())->_offerGroup));
  EXPECT_TRUE(Shown(OfferOf(tc.B())->_offerGroup));
  const std::string rateA = tc.A().store().GetString(Const::PLAYER_RATE_KEY, "");
  const std::string rateB = tc.B().store().GetString(Const::PLAYER_RATE_KEY, "");
  ASSERT_EQ(rateA, "1515");

  OfferFromA(tc);
  EXPECT_EQ(Status(tc.A()), "Rematch offered…");
  EXPECT_EQ(Status(tc.B()), "相手から再戦の申し込みです");
  EXPECT_FALSE(Shown(OfferOf(tc.A())->_offerGroup));  // one offer at a time
  const std::string room = OfferOf(tc.A())->RoomName();
  EXPECT_TRUE(Offer::ValidName(room));
  EXPECT_NE(room, oldRoom);

  MainManager* oldA = MainOf(tc.A());
  MainManager* oldB = MainOf(tc.B());
  OfferOf(tc.B())->_acceptButton->Click();
  ASSERT_TRUE(tc.StepUntil([&] {
    ClientManager* a = MainOf(tc.A()) != oldA ? ClientOf(tc.A()) : nullptr;
    ClientManager* b = MainOf(tc.B()) != oldB ? ClientOf(tc.B()) : nullptr;
    return a && b && a->TimeLimitRunning() && b->TimeLimitRunning();
  }, 2400)) << "the rematch never started";
  // Sides swapped: B made the room, so B is the master and moves first.
  EXPECT_EQ(ClientOf(tc.B())->PlayerType(), Const::MASTER);
  EXPECT_EQ(ClientOf(tc.A())->PlayerType(), Const::GUEST);
  EXPECT_TRUE(ClientOf(tc.B())->CheckNowTurn());
  EXPECT_FALSE(ClientOf(tc.A())->CheckNowTurn());
  for (lf::App* app : {&tc.A(), &tc.B()}) {
    const auto current = app->rooms().CurrentRoom();
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->name, room);
    EXPECT_FALSE(current->isVisible);
    EXPECT_EQ(app->rooms().PlayerList().size(), 2u);
  }
  EXPECT_TRUE(tc.B().rooms().IsMasterClient());
  // The offer itself counted nothing.
  EXPECT_EQ(tc.A().store().GetString(Const::PLAYER_RATE_KEY, ""), rateA);
  EXPECT_EQ(tc.B().store().GetString(Const::PLAYER_RATE_KEY, ""), rateB);
  // No leftover hand-over: the match after this one searches as usual.
  EXPECT_TRUE(tc.A().FindAllOfType<RematchTicket>().empty());
  EXPECT_TRUE(tc.B().FindAllOfType<RematchTicket>().empty());
}

// Both pressing at once agree on one room by themselves.
TEST(Rematch, CrossingOffersMeetInOneRoom) {
  TwoCopies tc(Rematching());
  PlayToResult(tc);
  OfferOf(tc.A())->Offer();
  OfferOf(tc.B())->Offer();
  const std::string room = std::min(OfferOf(tc.A())->RoomName(), OfferOf(tc.B())->RoomName());
  MainManager* oldA = MainOf(tc.A());
  MainManager* oldB = MainOf(tc.B());
  ASSERT_TRUE(tc.StepUntil([&] {
    return MainOf(tc.A()) != oldA && MainOf(tc.B()) != oldB && ClientOf(tc.A()) && ClientOf(tc.B()) &&
           ClientOf(tc.A())->TimeLimitRunning() && ClientOf(tc.B())->TimeLimitRunning();
  }, 2400));
  EXPECT_EQ(tc.A().rooms().CurrentRoom()->name, room);
  EXPECT_EQ(tc.B().rooms().CurrentRoom()->name, room);
  EXPECT_EQ(ClientOf(tc.B())->PlayerType(), Const::MASTER);
}

TEST(Rematch, ADeclinedOfferIsWithdrawnOnBothAndNothingElseChanges) {
  TwoCopies tc(Rematching());
  English(tc.A());
  PlayToResult(tc);
  OfferFromA(tc);
  MainManager* oldA = MainOf(tc.A());
  OfferOf(tc.B())->_declineButton->Click();
  ASSERT_TRUE(tc.StepUntil([&] { return OfferOf(tc.A())->State() == Offer::EState::Withdrawn; }, 60));
  EXPECT_EQ(OfferOf(tc.A())->End(), Offer::EEnd::Declined);
  EXPECT_EQ(OfferOf(tc.B())->End(), Offer::EEnd::Declined);
  EXPECT_EQ(Status(tc.A()), "Rematch declined");
  EXPECT_EQ(Status(tc.B()), "再戦は断られました");
  EXPECT_FALSE(Shown(OfferOf(tc.B())->_answerGroup));
  // An answer after the end of the offer does nothing.
  OfferOf(tc.B())->AcceptOffer();
  tc.Step(120);
  EXPECT_EQ(MainOf(tc.A()), oldA);
  EXPECT_EQ(OfferOf(tc.A())->State(), Offer::EState::Withdrawn);
  EXPECT_EQ(tc.A().store().GetString(Const::PLAYER_RATE_KEY, ""), "1515");
  EXPECT_EQ(tc.B().store().GetString(Const::PLAYER_RATE_KEY, ""), "1485");
}

TEST(Rematch, AnOfferWithoutAnAnswerIsWithdrawnAfterThirtySeconds) {
  TwoCopies tc(Rematching());
  English(tc.A());
  PlayToResult(tc);
  OfferFromA(tc);
  // Both stand at 28 s; the answering copy closes first (29 s), the offer itself at 30 s.
  tc.Step(28 * 60);
  EXPECT_EQ(OfferOf(tc.A())->State(), Offer::EState::Offered);
  EXPECT_EQ(OfferOf(tc.B())->State(), Offer::EState::Incoming);
  tc.Step(75);
  EXPECT_EQ(OfferOf(tc.B())->State(), Offer::EState::Withdrawn);
  EXPECT_EQ(OfferOf(tc.A())->State(), Offer::EState::Offered);
  tc.Step(75);
  EXPECT_EQ(OfferOf(tc.A())->End(), Offer::EEnd::TimedOut);
  EXPECT_EQ(OfferOf(tc.B())->End(), Offer::EEnd::TimedOut);
  EXPECT_EQ(Status(tc.A()), "No answer: rematch offer withdrawn");
  EXPECT_FALSE(Shown(OfferOf(tc.B())->_answerGroup));
  // Accepting too late starts nothing.
  MainManager* oldB = MainOf(tc.B());
  OfferOf(tc.B())->_acceptButton->Click();
  tc.Step(120);
  EXPECT_EQ(MainOf(tc.B()), oldB);
}

// The opponent goes from its result view (Title) or from the room itself.
TEST(Rematch, TheOpponentGoingWithdrawsTheOffer) {
  for (const bool byTitle : {true, false}) {
    SCOPED_TRACE(byTitle ? "the Title button" : "leaving the room");
    TwoCopies tc(Rematching());
    English(tc.A());
    PlayToResult(tc);
    OfferFromA(tc);
    if (byTitle)
      MainOf(tc.B())->VictoryView()->_titleButton->Click();
    else
      OfferOf(tc.B())->Lounge()->LeaveRoom();
    ASSERT_TRUE(tc.StepUntil([&] { return OfferOf(tc.A())->State() == Offer::EState::Withdrawn; }, 300));
    EXPECT_EQ(OfferOf(tc.A())->End(), Offer::EEnd::OpponentLeft);
    EXPECT_EQ(Status(tc.A()), "The opponent left: rematch offer withdrawn");
    EXPECT_FALSE(Shown(OfferOf(tc.A())->_offerGroup));
  }
}

// Offers the copy cannot take: bad room names, answers to an offer never made.
TEST(Rematch, MalformedOrUnaskedRematchEventsAreIgnored) {
  TwoCopies tc(Rematching());
  PlayToResult(tc);
  const struct {
    uint8_t code;
    lf::Value content;
  } cases[] = {
      {11, std::string("not-a-room")},
      {11, std::string(32, 'G')},
      {11, std::string("0123456789ABCDEF0123456789ABCDEF")},  // upper case is not ours
      {11, int32_t{7}},
      {12, std::string(32, 'a')},  // accept with nothing offered
      {13, std::string(32, 'a')},
  };
  for (const auto& c : cases) {
    OfferOf(tc.B())->Lounge()->RaiseEvent(c.code, c.content);
    tc.Step(10);
    EXPECT_EQ(OfferOf(tc.A())->State(), Offer::EState::Idle) << int(c.code);
  }
  // An accept naming another room does not start the rematch.
  OfferOf(tc.A())->Offer();
  tc.Step(5);
  MainManager* oldA = MainOf(tc.A());
  OfferOf(tc.B())->Lounge()->RaiseEvent(12, std::string(32, 'b'));
  tc.Step(30);
  EXPECT_EQ(MainOf(tc.A()), oldA);
  // The right answer is still taken.
  OfferOf(tc.B())->AcceptOffer();
  ASSERT_TRUE(tc.StepUntil([&] { return OfferOf(tc.A()) && OfferOf(tc.A())->State() == Offer::EState::Accepted; },
                           60));
}

bool Offered(lf::App& app) {
  RematchOffer* o = OfferOf(app);
  if (!o) return false;
  o->_offerButton->Click();
  return Shown(o->_offerGroup) || o->State() != Offer::EState::Idle;
}

TEST(Rematch, NeverOfferedWithoutAResult) {
  TwoCopies tc(Rematching());
  ASSERT_TRUE(probe::StartMatch(tc));
  EXPECT_FALSE(Offered(tc.A()));  // mid-match
  // Nor taken mid-match from the other side.
  tc.B().rooms().RaiseEvent(static_cast<uint8_t>(Offer::EEventType::Offer), std::string(32, 'c'));
  tc.Step(10);
  EXPECT_EQ(OfferOf(tc.A())->State(), Offer::EState::Idle);
  EXPECT_FALSE(Shown(OfferOf(tc.A())->_answerGroup));
  tc.B().rooms().LeaveRoom();     // the exit view: a win, but no result of the match
  tc.Step(200);
  EXPECT_FALSE(MainOf(tc.A())->VictoryView()->ResultShown());
  EXPECT_FALSE(Offered(tc.A()));
}

// Offers switched off: the copies leave the room at the end as always, join
// no lounge, and REMATCH neither shows nor sends.
TEST(Rematch, SwitchedOffTheCopiesLeaveAtTheEndAndNothingIsOffered) {
  TwoCopies tc(Rematching(false));
  PlayToResult(tc, false);
  tc.Step(120);
  EXPECT_EQ(OfferOf(tc.A())->Lounge(), nullptr);
  EXPECT_TRUE(tc.A().FindAllOfType<RematchLounge>().empty());
  EXPECT_FALSE(tc.A().rooms().IsConnected());
  EXPECT_FALSE(tc.B().rooms().IsConnected());
  EXPECT_FALSE(Offered(tc.A()));
  EXPECT_FALSE(Offered(tc.B()));
}

TEST(Rematch, NeverOfferedAgainstTheComputer) {
  TitleApp t{{.realMain = true, .args = {}}};
  t.app.SetRoomService(lf::MakeMemoryRoomService(lf::MakeMemoryRoomHub(), t.app.log()));
  t.app.store().SetInt(Const::TUTORIAL_PLAY_KEY, 1);
  t.app.store().SetInt(Offer::kEnabledKey, 1);
  t.Load();
  t.Settle();
  t.Tap(t.mgr()->_computerButton);
  auto client = [&] {
    MainManager* mm = t.app.FindOfType<MainManager>();
    return mm ? mm->ClientManager() : nullptr;
  };
  ASSERT_TRUE(t.StepUntil([&] { return client() && client()->TimeLimitRunning() && client()->EnemyCardFlg(); }, 2400));
  lf::App* other = ComputerOpponent::Find(t.app)->Computer();
  ClientManager* theirs = ClientOf(*other);
  ASSERT_TRUE(t.StepUntil([&] { return client()->CheckNowTurn() && theirs->TimeLimitRunning() &&
                                       !theirs->DeleteNowFlg(); }, 1200));
  probe::PlaceWinningFour(t.app, *other);
  ASSERT_TRUE(t.StepUntil([&] { return ButtonsUp(t.app); }, 600));
  EXPECT_TRUE(MainOf(t.app)->VictoryView()->ResultShown());
  // The computer's room is left at the end as before: nobody keeps it for an offer.
  ASSERT_TRUE(t.StepUntil([&] { return !t.app.rooms().InRoom(); }, 60));
  EXPECT_FALSE(Offered(t.app));
}

// --- over the room server and across the cluster's nodes ----------------------------------

void AcceptAndMeet(TwoCopies& tc) {
  ASSERT_EQ(ClientOf(tc.A())->PlayerType(), Const::MASTER);
  ASSERT_TRUE(tc.StepUntilFor([&] { return Shown(OfferOf(tc.A())->_offerGroup); }, 20));
  OfferOf(tc.A())->_offerButton->Click();
  ASSERT_TRUE(tc.StepUntilFor([&] { return OfferOf(tc.B())->State() == Offer::EState::Incoming; }, 20));
  const std::string room = OfferOf(tc.A())->RoomName();
  MainManager* oldA = MainOf(tc.A());
  MainManager* oldB = MainOf(tc.B());
  OfferOf(tc.B())->_acceptButton->Click();
  ASSERT_TRUE(tc.StepUntilFor([&] {
    return MainOf(tc.A()) != oldA && MainOf(tc.B()) != oldB && ClientOf(tc.A()) && ClientOf(tc.B()) &&
           ClientOf(tc.A())->InitFlg() && ClientOf(tc.B())->InitFlg() && Settled(tc);
  }, 60)) << "the rematch never started";
  EXPECT_EQ(ClientOf(tc.B())->PlayerType(), Const::MASTER);
  EXPECT_EQ(ClientOf(tc.A())->PlayerType(), Const::GUEST);
  for (lf::App* app : {&tc.A(), &tc.B()}) {
    const auto current = app->rooms().CurrentRoom();
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->name, room);
    EXPECT_EQ(app->rooms().PlayerList().size(), 2u);
  }
  // The new match is the referee's as any other: the new master's placement goes through.
  ClientManager* b = ClientOf(tc.B());
  BoardGrid g = Common::MakeGrid();
  g[0][3] = Const::MASTER;
  b->UpdateBlockList(g);
  ASSERT_TRUE(tc.StepUntilFor([&] { return Settled(tc) && ClientOf(tc.A())->CheckNowTurn(); }, 30));
  EXPECT_EQ(probe::Blocks(tc.A())[7][4], Const::MASTER);
}

TEST(RematchOverTheNetwork, OneServerWithItsReferee) {
  auto log = std::make_shared<lf::test::LogCapture>();
  lf::rooms::ServerOptions so;
  so.listen = "127.0.0.1:0";
  so.referee = true;
  so.logger = std::make_shared<spdlog::logger>("rooms-test", log);
  lf::rooms::RoomServer server(so);
  std::string err;
  ASSERT_TRUE(server.Start(err)) << err;
  TwoCopiesOptions o = Rematching();
  o.server = "ws://127.0.0.1:" + std::to_string(server.Port());
  TwoCopies tc(o);
  DrawByPasses(tc);
  AcceptAndMeet(tc);
  EXPECT_EQ(server.Stats().refereeDropped, 0u);
}

// The copies come in through two nodes; the new room is made on one and joined by name from the other.
TEST(RematchOverTheNetwork, AcrossTwoNodesOfTheCluster) {
  lf::test::ClusterNodes nodes(2);
  TwoCopiesOptions o = Rematching();
  o.server = "ws://127.0.0.1:" + std::to_string(nodes.Port(0));
  o.serverB = "ws://127.0.0.1:" + std::to_string(nodes.Port(1));
  o.passwordA = o.passwordB = "meet-again";
  TwoCopies tc(o);
  DrawByPasses(tc);
  auto moves = [&] {
    size_t n = 0;
    for (lf::App* app : {&tc.A(), &tc.B()})
      for (const std::string& line : app->log().Lines()) n += line.find("moving there") != std::string::npos;
    return n;
  };
  const size_t before = moves();
  AcceptAndMeet(tc);
  EXPECT_GT(moves(), before) << "the joining copy never followed a move to the new room's node";
}

}  // namespace
