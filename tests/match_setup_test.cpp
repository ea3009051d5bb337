// Match set-up and the start handshake of two copies on one in-memory room.
#include <gtest/gtest.h>

#include "common/Const.h"
#include "main_screen/MainManager.h"
#include "main_screen/StartViewManager.h"
#include "match/Area.h"
#include "match/ClientManager.h"
#include "pieces/HoldBlock.h"
#include "pieces/Panel.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "tests/support/MatchProbe.h"

namespace {

using Common::Const;

TEST(MatchSetup, EachCopyBuildsTheBoardFromItsOwnSide) {
  TwoCopiesOptions o;
  o.beforeLoad = [](lf::App& app) {
    if (app.Options().name == "B") {
      app.store().SetString(Const::PLAYER_NAME_KEY, "guest");
      app.store().SetString(Const::PLAYER_RATE_KEY, "1490");
    }
  };
  TwoCopies tc(o);
  ASSERT_TRUE(probe::StartMatch(tc));
  ClientManager* a = ClientOf(tc.A());
  ClientManager* b = ClientOf(tc.B());
  EXPECT_EQ(a->PlayerType(), Const::MASTER);
  EXPECT_EQ(b->PlayerType(), Const::GUEST);

  const BoardGrid ownersA = probe::Owners(tc.A());
  const BoardGrid ownersB = probe::Owners(tc.B());
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      EXPECT_EQ(ownersA[r][c], r <= 3 ? Const::MASTER : Const::GUEST) << r << "," << c;
      EXPECT_EQ(ownersB[r][c], r <= 3 ? Const::GUEST : Const::MASTER) << r << "," << c;
    }
  EXPECT_EQ(probe::Flags(tc.A())[0], std::vector<int>(8, 1));
  EXPECT_EQ(probe::Flags(tc.B())[0], std::vector<int>(8, 1));
  // Row 0 flashes as the own turn on the master's copy and as the opponent's on the guest's.
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(a->AreaList()[0][c]->Panel()->_animator->StateName(), "PlayerTurnFlash") << c;
    EXPECT_EQ(b->AreaList()[0][c]->Panel()->_animator->StateName(), "EnemyTurnFlash") << c;
  }
  EXPECT_EQ(a->AreaVertexList().size(), 9u);
  EXPECT_EQ(a->AreaVertexList()[8].size(), 9u);
  ASSERT_EQ(a->HoldBlockList().size(), 3u);

  // The cards crossed: names, the rating text as stored, skins.
  EXPECT_EQ(a->EnemyPlayerName(), "guest");
  EXPECT_EQ(b->EnemyPlayerName(), "player");
  StartViewManager* introA = MainOf(tc.A())->StartViewManager();
  EXPECT_EQ(introA->_enemyRateText->text, "1490");
  EXPECT_EQ(introA->_youRateText->text, "1500");
  // Each intro counted once, from 1 when nothing was stored.
  EXPECT_EQ(tc.A().store().GetInt(Const::ADS_COUNT_KEY, 0), 2);
  EXPECT_EQ(tc.B().store().GetInt(Const::ADS_COUNT_KEY, 0), 2);

  // The master moves first; the hand is greyed on the guest's copy.
  EXPECT_TRUE(a->CheckNowTurn());
  EXPECT_FALSE(b->CheckNowTurn());
  EXPECT_EQ(a->TurnCnt(), 1);
  EXPECT_EQ(MainOf(tc.A())->TurnLimitText()->text, "15");
}

TEST(MatchSetup, HandshakeSurvivesALostFirstCard) {
  TwoCopies tc;
  // A builds its match first in the frame in which both see the full room, so
  // its first card reaches B before B's match controller listens, and is lost.
  if (!tc.A().rooms().InRoom()) {
    for (lf::App* app : {&tc.A(), &tc.B()}) {
      if (!app->rooms().IsConnected()) app->rooms().Connect("v1.0.0");
      app->rooms().JoinOrCreateRoom("lost-card", lf::RoomOptions{});
    }
    tc.Step(1);
    MainOf(tc.A())->CreateGame();
    tc.Step(1);
    MainOf(tc.B())->CreateGame();
  } else {
    ASSERT_TRUE(tc.StepUntilMatchCreated());
  }
  ClientManager* a = ClientOf(tc.A());
  ClientManager* b = ClientOf(tc.B());
  ASSERT_TRUE(b->EnemyPlayerName().empty());

  // B's card reached A, so A's intro runs; when it ends A repeats its card
  // every half second, and only then does B's intro start.
  lf::Animator* introB = MainOf(tc.B())->StartViewManager()->_animator;
  ASSERT_TRUE(tc.StepUntil([&] { return a->InitFlg(); }, 600));
  EXPECT_NE(introB->StateName(), "StartVSAnimation");  // had the first card arrived, B's intro would be playing
  ASSERT_TRUE(tc.StepUntil([&] { return introB->StateName() == "StartVSAnimation"; }, 60));
  ASSERT_TRUE(tc.StepUntilPlaying(1200));
  EXPECT_EQ(b->EnemyPlayerName(), "player");
  // The repetitions did not count the intro again.
  EXPECT_EQ(tc.A().store().GetInt(Const::ADS_COUNT_KEY, 0), 2);
  EXPECT_EQ(tc.B().store().GetInt(Const::ADS_COUNT_KEY, 0), 2);
}

}  // namespace
