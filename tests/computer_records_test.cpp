// A match against the computer is kept like an online one: its record lands
// in the profile's records folder (the last 20), the result view's Review
// button opens it, and it reads back turn by turn as the referee's rules give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/Const.h"
#include "common/GameSettings.h"
#include "main_screen/MainManager.h"
#include "main_screen/VictoryView.h"
#include "match/ClientManager.h"
#include "match/ComputerOpponent.h"
#include "platform/KeptRecords.h"
#include "platform/MemoryRoomService.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "platform/net/MatchRecorder.h"
#include "review/MatchReplay.h"
#include "review/ReviewLayout.h"
#include "review/ReviewManager.h"
#include "tests/support/MatchProbe.h"
#include "tests/support/TitleApp.h"
#include "title/TitleSceneManager.h"

namespace fs = std::filesystem;

namespace {

using Common::Const;

// A data folder of its own for the test's profile, given back afterwards.
struct DataHome {
  std::string was;
  bool had = false;
  fs::path dir;
  explicit DataHome(const std::string& name) : dir(fs::path(testing::TempDir()) / name) {
    fs::remove_all(dir);
    if (const char* w = std::getenv("XDG_DATA_HOME")) {
      had = true;
      was = w;
    }
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
  }
  ~DataHome() {
    if (had) setenv("XDG_DATA_HOME", was.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
  }
};

struct ComputerRecords : ::testing::Test {
  // A folder a test: ctest runs the cases of this file side by side.
  DataHome home{std::string("computer_records_") + testing::UnitTest::GetInstance()->current_test_info()->name()};
  TitleApp t{{.realMain = true, .args = {{"profile", "solo"}}}};
  std::string folder = lf::KeptRecordsFolder("solo");

  void SetUp() override {
    // The player's own service keeps its matches as the game's network client does.
    lf::App* a = &t.app;
    auto kept = lf::MatchRecorder::OpenKept(folder, [a] { return a->clock().Frame(); }, t.app.log());
    t.app.SetRoomService(lf::MakeMemoryRoomService(lf::MakeMemoryRoomHub(), t.app.log(), kept));
    t.app.store().SetInt(Const::TUTORIAL_PLAY_KEY, 1);
    review::RegisterReviewScreen(t.app);
    t.Load();
    t.Settle();
  }
  MainManager* Main() { return t.app.FindOfType<MainManager>(); }
  ClientManager* Client() { return Main() ? Main()->ClientManager() : nullptr; }
  bool ButtonsUp() {
    VictoryView* vv = Main() ? Main()->VictoryView() : nullptr;
    return vv && vv->_buttonCanvasGroup && vv->_buttonCanvasGroup->alpha >= 1.0f && vv->_buttonCanvasGroup->interactable;
  }
  // Plays one match against the computer to its result through real turns
  // only (the record must hold every placement): the player passes each turn.
  void PlayToResult() {
    ASSERT_TRUE(t.StepUntil([&] { return Client() && Client()->TimeLimitRunning() && Client()->EnemyCardFlg(); },
                            2400));
    ClientManager* mine = Client();
    for (int turn = 0; turn < 40 && !mine->GameEndFlg(); ++turn) {
      ASSERT_TRUE(t.StepUntil([&] { return mine->GameEndFlg() || (mine->CheckNowTurn() && mine->TimeLimitRunning() &&
                                                                   !mine->DeleteNowFlg()); }, 1200));
      if (mine->GameEndFlg()) break;
      mine->PassTurn();
      ASSERT_TRUE(t.StepUntil([&] { return mine->GameEndFlg() || !mine->CheckNowTurn(); }, 600));
    }
    ASSERT_TRUE(mine->GameEndFlg());
    ASSERT_TRUE(t.StepUntil([&] { return ButtonsUp(); }, 600));
  }
};

TEST_F(ComputerRecords, AComputerMatchIsKeptAndTheReviewButtonOpensIt) {
  ASSERT_TRUE(lf::ListKeptRecords(folder).empty());
  t.Tap(t.mgr()->_computerButton);
  PlayToResult();
  const std::string result = Main()->VictoryView()->_victoryText->text;
  const auto kept = lf::ListKeptRecords(folder);
  ASSERT_EQ(kept.size(), 1u);
  review::MatchReplay replay;
  ASSERT_TRUE(review::LoadReplayFile(kept.front(), replay)) << replay.error;
  EXPECT_EQ(replay.ownSide, Const::MASTER);  // the player moves first against the computer
  EXPECT_EQ(replay.result, result);
  ASSERT_GE(replay.turns.size(), 2u);

  lf::Node* review = t.app.FindNode("ReviewButton");
  ASSERT_NE(review, nullptr);
  review->Get<lf::Button>()->Click();
  t.Step(2);
  ASSERT_EQ(t.app.CurrentScreen(), "Review");
  review::ReviewManager* s = t.app.FindOfType<review::ReviewManager>();
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->Replay().ok) << s->Replay().error;
  EXPECT_EQ(s->Replay().turns.size(), replay.turns.size());
}

// Each retry is a match of its own, and a file of its own; the oldest go past twenty.
TEST_F(ComputerRecords, EachComputerMatchIsItsOwnFileAndOnlyTheLastTwentyStay) {
  fs::create_directories(folder);
  for (int i = 0; i < lf::kKeptRecords; ++i) {
    const std::string name = "20260101-1000" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "-000.jsonl";
    std::FILE* f = std::fopen((fs::path(folder) / name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  t.Tap(t.mgr()->_computerButton);
  PlayToResult();
  Main()->VictoryView()->_retryButton->Click();
  ASSERT_TRUE(t.StepUntil([&] { return Main() && !Main()->GameCreated(); }, 120));
  PlayToResult();
  const auto kept = lf::ListKeptRecords(folder);
  ASSERT_EQ(kept.size(), static_cast<size_t>(lf::kKeptRecords));
  // The two newest are the two matches just played, and both read back.
  for (int i = 0; i < 2; ++i) {
    review::MatchReplay replay;
    EXPECT_TRUE(review::LoadReplayFile(kept[i], replay)) << kept[i] << ": " << replay.error;
    EXPECT_FALSE(replay.result.empty());
  }
  EXPECT_FALSE(fs::exists(fs::path(folder) / "20260101-100000-000.jsonl"));
  EXPECT_FALSE(fs::exists(fs::path(folder) / "20260101-100001-000.jsonl"));
}

}  // namespace
