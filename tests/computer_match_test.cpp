// Playing the computer: the Title's level and record, a whole match in this
// process against the game's own bot over an in-memory hub of its own, what
// such a match leaves alone (rating, gacha points, advert counter) and what
// it counts (the record of its level), retry, and the way back to the Title
// with the player's own room service.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/Const.h"
#include "common/GameSettings.h"
#include "main_screen/MainManager.h"
#include "main_screen/PopupView.h"
#include "main_screen/VictoryView.h"
#include "match/ClientManager.h"
#include "match/ComputerOpponent.h"
#include "platform/MemoryRoomService.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "tests/support/MatchProbe.h"
#include "tests/support/TitleApp.h"
#include "title/MovieManager.h"
#include "title/TitleSceneManager.h"

namespace {

using Common::Const;
using Common::GameSettings;

struct Computer : ::testing::Test {
  TitleApp t{{.realMain = true}};
  lf::RoomService* own = nullptr;

  void Open(int tutorial = 1) {
    t.app.SetRoomService(lf::MakeMemoryRoomService(lf::MakeMemoryRoomHub(), t.app.log()));
    own = &t.app.rooms();
    if (tutorial) t.app.store().SetInt(Const::TUTORIAL_PLAY_KEY, 1);
    t.Load();
    t.Settle();
  }
  Title::TitleSceneManager* Title() { return t.mgr(); }
  MainManager* Main() { return t.app.FindOfType<MainManager>(); }
  ClientManager* Client() { return Main() ? Main()->ClientManager() : nullptr; }
  // Until both copies play: the player's clock runs and the computer's card has come.
  bool StepUntilPlaying() {
    return t.StepUntil([&] { return Client() && Client()->TimeLimitRunning() && Client()->EnemyCardFlg(); }, 2400);
  }
  std::string Result() {
    VictoryView* vv = Main() ? Main()->VictoryView() : nullptr;
    return vv && vv->_victoryText ? vv->_victoryText->text : "";
  }
  bool StepUntilButtons() {
    return t.StepUntil([&] {
      VictoryView* vv = Main() ? Main()->VictoryView() : nullptr;
      return vv && vv->_buttonCanvasGroup && vv->_buttonCanvasGroup->alpha >= 1.0f && vv->_buttonCanvasGroup->interactable;
    }, 600);
  }
};

TEST_F(Computer, TheTitleOffersTheLevelsAndRemembersTheChoice) {
  Open();
  ASSERT_NE(Title()->_computerButton, nullptr);
  EXPECT_TRUE(Title()->_computerButton->node().ActiveInHierarchy());
  // Nothing stored: Normal, and no record yet.
  EXPECT_EQ(Title()->_computerLevelText->text, "強さ: ふつう");
  EXPECT_EQ(Title()->_computerRecordText->text, "やさしい 0-0\u3000ふつう 0-0\u3000つよい 0-0");
  const char* levels[] = {"強さ: つよい", "強さ: やさしい", "強さ: ふつう"};
  const int stored[] = {2, 0, 1};
  for (int i = 0; i < 3; ++i) {
    t.Tap(Title()->_computerLevelButton);
    t.Step();
    EXPECT_EQ(Title()->_computerLevelText->text, levels[i]);
    EXPECT_EQ(t.app.store().GetInt(GameSettings::COMPUTER_LEVEL_KEY, -1), stored[i]);
  }
  // A record kept earlier, in English.
  t.app.store().SetInt("ComputerWinKey2", 3);
  t.app.store().SetInt("ComputerLoseKey0", 1);
  GameSettings::SetEnglish(t.app.store(), true);
  Title()->ShowComputerTexts();
  EXPECT_EQ(Title()->_computerLevelText->text, "LEVEL: NORMAL");
  EXPECT_EQ(Title()->_computerRecordText->text, "Easy 0-1   Normal 0-0   Hard 3-0");
  // A stored level out of range reads as Normal, and says so in the log.
  t.app.store().SetInt(GameSettings::COMPUTER_LEVEL_KEY, 7);
  EXPECT_EQ(GameSettings::ComputerLevel(t.app.store(), t.app.log()), 1);
  EXPECT_TRUE(t.app.log().Contains("ComputerLevelKey"));
}

TEST_F(Computer, AMatchPlaysInThisProcessAndChangesOnlyTheRecordOfItsLevel) {
  Open();
  t.app.store().SetInt(GameSettings::COMPUTER_LEVEL_KEY, 0);
  t.app.store().SetInt(Const::PANEL_GACHA_POINT, 2);
  t.Tap(Title()->_computerButton);
  ASSERT_TRUE(StepUntilPlaying());
  ComputerOpponent* computer = ComputerOpponent::Find(t.app);
  ASSERT_NE(computer, nullptr);
  ASSERT_NE(computer->Computer(), nullptr);
  EXPECT_NE(&t.app.rooms(), own);  // the player's own service is set aside
  EXPECT_EQ(Client()->EnemyPlayerName(), "Computer (Easy)");
  EXPECT_EQ(Client()->PlayerType(), Const::MASTER);  // the player moves first
  // The player passes; the computer plays its own turn on both boards.
  Client()->PassTurn();
  ASSERT_TRUE(t.StepUntil([&] {
    for (const auto& row : Client()->BoardBlocks())
      for (int8_t v : row)
        if (v == Const::GUEST) return true;
    return false;
  }, 1200)) << "the computer never placed a piece";
  // A win is counted for Easy, and nothing else moves.
  lf::App* other = computer->Computer();
  ClientManager* theirs = ClientOf(*other);
  ASSERT_TRUE(t.StepUntil([&] { return Client()->CheckNowTurn() && Client()->TimeLimitRunning() &&
                                       theirs->TimeLimitRunning() && !theirs->DeleteNowFlg(); }, 1200));
  probe::PlaceWinningFour(t.app, *other);
  ASSERT_TRUE(StepUntilButtons());
  EXPECT_EQ(Result(), "Win");
  EXPECT_TRUE(theirs->GameEndFlg());
  lf::SettingsStore& s = t.app.store();
  EXPECT_FALSE(s.HasKey(Const::PLAYER_RATE_KEY));
  EXPECT_EQ(s.GetInt(Const::PANEL_GACHA_POINT, 0), 2);
  EXPECT_FALSE(s.HasKey(Const::ADS_COUNT_KEY));
  EXPECT_EQ(s.GetInt("ComputerWinKey0", 0), 1);
  EXPECT_FALSE(s.HasKey("ComputerLoseKey0"));
  EXPECT_NE(Main()->VictoryView()->_summaryText->text.find("1500 \u2192 1500"), std::string::npos)
      << Main()->VictoryView()->_summaryText->text;

  // Retry: a fresh computer, the same level; a loss this time.
  Main()->VictoryView()->_retryButton->Click();
  ASSERT_TRUE(t.StepUntil([&] { return Main() && !Main()->GameCreated(); }, 120));
  ASSERT_TRUE(StepUntilPlaying());
  EXPECT_NE(ComputerOpponent::Find(t.app)->Computer(), other);
  EXPECT_EQ(Client()->EnemyPlayerName(), "Computer (Easy)");
  lf::App* again = ComputerOpponent::Find(t.app)->Computer();
  ClientManager* computerSide = ClientOf(*again);
  Client()->PassTurn();
  ASSERT_TRUE(t.StepUntil([&] { return computerSide->CheckNowTurn() && computerSide->TimeLimitRunning() &&
                                       Client()->TimeLimitRunning(); }, 600));
  probe::PlaceWinningFour(*again, t.app);
  ASSERT_TRUE(StepUntilButtons());
  EXPECT_EQ(Result(), "Lose");
  EXPECT_EQ(s.GetInt("ComputerLoseKey0", 0), 1);
  EXPECT_FALSE(s.HasKey(Const::PLAYER_RATE_KEY));

  // Back to the Title: the player's own service again, the computer gone, the record shown.
  Main()->VictoryView()->_titleButton->Click();
  ASSERT_TRUE(t.StepUntil([&] { return Title() && !ComputerOpponent::Find(t.app); }, 240));
  EXPECT_EQ(&t.app.rooms(), own);
  t.Step(2);
  EXPECT_EQ(Title()->_computerRecordText->text, "やさしい 1-1\u3000ふつう 0-0\u3000つよい 0-0");
  EXPECT_TRUE(Title()->_computerButton->interactable);
}

// Leaving a computer match, through the menu or by quitting the game, costs
// no rating either (against a player both cost 15 points).
TEST_F(Computer, LeavingOrQuittingMidMatchCostsNothing) {
  Open();
  t.Tap(Title()->_computerButton);
  ASSERT_TRUE(StepUntilPlaying());
  PopupView* popup = Main()->PopupView();
  popup->SetTitleMenuView();
  popup->Open();
  t.Step(30);
  popup->_titleButton->Click();
  ASSERT_TRUE(t.StepUntil([&] { return Title() && !ComputerOpponent::Find(t.app); }, 240));
  EXPECT_EQ(&t.app.rooms(), own);
  EXPECT_FALSE(t.app.store().HasKey(Const::PLAYER_RATE_KEY));
  EXPECT_FALSE(t.app.store().HasKey("ComputerLoseKey1"));

  t.Settle();  // the Title's opening fade takes no taps
  t.Tap(Title()->_computerButton);
  ASSERT_TRUE(StepUntilPlaying());
  t.app.Quit();
  EXPECT_FALSE(t.app.store().HasKey(Const::PLAYER_RATE_KEY));
}

TEST_F(Computer, OnAFirstRunTheTutorialPlaysFirst) {
  Open(0);
  t.Tap(Title()->_computerButton);
  lf::VideoPlayer* video = Title()->_movieManager->_videoPlayer;
  ASSERT_TRUE(t.StepUntil([&] { return video->IsPlaying(); }, 60));
  EXPECT_EQ(ComputerOpponent::Find(t.app), nullptr);
  ASSERT_TRUE(t.StepUntil([&] { return Main() != nullptr; }, 600));
  EXPECT_EQ(t.app.store().GetInt(Const::TUTORIAL_PLAY_KEY, 0), 1);
  EXPECT_TRUE(Main()->ComputerMatch());
  EXPECT_NE(ComputerOpponent::Find(t.app), nullptr);
}

}  // namespace
