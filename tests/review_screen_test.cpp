// The Review screen and its record reader: a recorded match (both copies'
// records of one real match, tests/records/) is rebuilt turn by turn with the
// rules and shown from the recording player's side; PREV / NEXT, the arrow
// keys and the slider move it; broken records are refused with their reason,
// on screen and in the log; every online match is kept, the last 20; the
// screen and the result view's Title / Review captions follow "LanguageKey".
// The records were written by two headless bots meeting on one local server
// (linefront --headless --bot --think 0-0.3 --speed 16 --record FILE).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/Const.h"
#include "common/GameSettings.h"
#include "main_screen/MainLayout.h"
#include "main_screen/MainManager.h"
#include "main_screen/VictoryView.h"
#include "platform/App.h"
#include "platform/Input.h"
#include "platform/KeptRecords.h"
#include "platform/Log.h"
#include "platform/MemoryRoomService.h"
#include "platform/SettingsStore.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/net/MatchRecorder.h"
#include "review/MatchReplay.h"
#include "review/ReviewLayout.h"
#include "review/ReviewManager.h"
#include "rules/Match.h"
#include "tests/support/FakeAds.h"

namespace {

namespace fs = std::filesystem;
using Common::Const;
using review::MatchReplay;
using Rules::Cells;

// LF_TEST_RECORDS must come from the build as a string naming the records folder. The two files
// are the two sides of one match: the master's copy ends in "Lose" and the guest's in "Win", and
// many expectations below rest on that.
const std::string kMasterRecord = std::string(LF_TEST_RECORDS) + "/match_master.jsonl";
const std::string kGuestRecord = std::string(LF_TEST_RECORDS) + "/match_guest.jsonl";

// Binary mode keeps the bytes as written, so offsets and line ends match what the reader sees. A
// file that cannot be opened gives an empty string here, and the failure shows up later, when that
// text is refused as a record.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// An empty line in the middle stays as an empty string, and a final newline adds no extra element.
// Element i is therefore line i + 1 in the reader's error messages.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);) out.push_back(l);
  return out;
}

// Puts a newline after every line, the last one too, so Join(Lines(text)) gives back a text that
// ended with a newline.
std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// The checked at() makes a grid with too few rows or columns throw, which fails the test, instead
// of being read as free cells.
Cells GridOf(const nlohmann::json& j) {
  Cells g{};
  for (int r = 0; r < Rules::kRows; ++r)
    for (int c = 0; c < Rules::kCols; ++c) g[r][c] = static_cast<int8_t>(j.at(r).at(c).get<int>());
  return g;
}

// The match as the rules follow it, call by call, read with another JSON
// reader: the board once each turn's piece is down, and when the turn is over.
struct RulesTurn {
  int side = 0;
  // Both boards are in the master's orientation, as Match::Blocks gives them, whichever side
  // moved.
  Cells placed{}, after{};
  // Rows the master holds once the turn is over; the guest's share is kRows minus this.
  // FollowWithRules replaces the 4 with RowsOf before it stores a turn.
  int masterRows = 4;
};
// Feeds each recorded call to a fresh Rules::Match and takes snapshots between calls. A turn is
// opened by the GameStart or TurnChange that leaves the match in the Move phase, gets its placed
// board at UpdateBlock, and is closed by the next TurnChange or GameEnd.
std::vector<RulesTurn> FollowWithRules(const std::string& text) {
  std::vector<RulesTurn> turns;
  Rules::Match m;
  bool open = false;
  for (const std::string& line : Lines(text)) {
    const auto j = nlohmann::json::parse(line);
    // Lines of other kinds, such as reports, events and the record line, do not drive the match.
    if (j.at("kind") != "rpc") continue;
    const int side = j.at("side");
    const std::string method = j.at("method");
    const auto& a = j.at("args");
    Rules::Reject why = Rules::Reject::None;
    if (method == "GameStart") {
      why = m.Start(side);
    } else if (method == "UpdateBlock") {
      why = m.Place(side, GridOf(a.at(0)));
      // Needs a turn already opened by an earlier GameStart or TurnChange, since it writes to the
      // last one. Blocks is read after Place and before any DeleteBlock, so lines about to be
      // cleared are still on this board.
      turns.back().placed = m.Blocks();
    } else if (method == "DeleteBlock") {
      // Argument 3 is the line count, which the rules compare with the full lines they find.
      // Argument 2 is not part of what Clear takes.
      why = m.Clear(side, GridOf(a.at(0)), GridOf(a.at(1)), a.at(3).get<int>());
    } else if (method == "TurnChange") {
      why = m.EndTurn(side, a.at(0).get<int>());
    } else if (method == "GameEnd") {
      why = m.End(side, a.at(0).get<int>(), a.at(1).get<bool>());
    } else {
      // Other calls change nothing in the rules' match, so they skip the check of why and the
      // bookkeeping below.
      continue;
    }
    // EXPECT and not ASSERT, because an ASSERT can only be used in a function returning void. The
    // line is printed so that a refused call can be found in the record.
    EXPECT_EQ(why, Rules::Reject::None) << line;
    if (method == "DeleteBlock" || method == "TurnChange" || method == "GameEnd") {
      // With no open turn the snapshot is skipped: a GameEnd that follows the last TurnChange must
      // not write into a turn already closed.
      if (open) {
        turns.back().after = m.Blocks();
        turns.back().masterRows = m.RowsOf(Const::MASTER);
      }
      // A clear leaves the turn open, so the TurnChange or GameEnd after it takes the snapshot
      // again and its rows count is the final one.
      if (method != "DeleteBlock") open = false;
    }
    // Must stay below the closing block: one TurnChange closes the old turn and then opens the
    // next, and in the other order the new turn would receive the old one's result. The Move test
    // keeps the last TurnChange from adding a turn nobody plays.
    if ((method == "GameStart" || method == "TurnChange") && m.State() == Rules::Match::Phase::Move) {
      RulesTurn t;
      t.side = m.Mover();
      // Both boards start as the board at the start of the turn, so a turn without a placement
      // would show no change.
      t.placed = t.after = m.Blocks();
      t.masterRows = m.RowsOf(Const::MASTER);
      turns.push_back(t);
      open = true;
    }
  }
  return turns;
}

// Counts occupied cells of either side, since any value but 0 is a block.
int Count(const Cells& g) {
  int n = 0;
  for (const auto& row : g)
    for (int v : row) n += v != 0;
  return n;
}

// Checks the reader's turns against FollowWithRules, which shares the rules with it but not the
// parsing, so a mistake in how the record is read cannot hide in both.
TEST(ReviewReplay, EveryTurnIsTheBoardTheRulesGive) {
  const std::string text = ReadAll(kMasterRecord);
  MatchReplay r;
  ASSERT_TRUE(review::LoadReplay(text, r)) << r.error;
  const std::vector<RulesTurn> want = FollowWithRules(text);
  // An ASSERT, because the loop below indexes both lists with one counter.
  ASSERT_EQ(r.turns.size(), want.size());
  ASSERT_EQ(r.turns.size(), 2u * Const::GAME_END_TURN);  // a whole match: fifteen turns a side
  EXPECT_EQ(r.ownSide, Const::MASTER);
  EXPECT_EQ(r.result, "Lose");
  int clearedTurns = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    const review::ReviewTurn& t = r.turns[i];
    SCOPED_TRACE("turn " + std::to_string(i + 1));
    EXPECT_EQ(t.side, want[i].side);
    // Sides alternate, so two entries share a number: indexes 0 and 1 are turn 1, 2 and 3 are turn
    // 2, and 28 and 29 are turn 15.
    EXPECT_EQ(t.turnNumber, static_cast<int>(i / 2 + 1));
    EXPECT_EQ(t.boardPlaced, want[i].placed);
    EXPECT_EQ(t.boardAfter, want[i].after);
    EXPECT_EQ(t.masterRowsAfter, want[i].masterRows);
    EXPECT_EQ(t.masterRowsBefore, i == 0 ? Rules::kStartRows : want[i - 1].masterRows);
    // The cleared cells are the full lines of the placed board, seen by the mover.
    Cells full{};
    const int side = t.side;
    // Full lines are counted in the mover's view, so a guest's board is turned first and the cells
    // found are turned back below before they are compared with the stored ones, which are in the
    // master's orientation.
    const Cells moverView = side == Const::MASTER ? t.boardPlaced : Rules::Turn(t.boardPlaced);
    const int lines = Rules::FullLines(moverView, full);
    EXPECT_EQ(t.lines, lines);
    EXPECT_EQ(t.cleared, side == Const::MASTER ? full : Rules::Turn(full));
    // Converts the master's rows into the mover's. If the master goes from 4 rows to 3 on a
    // guest's turn, the guest goes from 8 - 4 = 4 to 8 - 3 = 5, so rowsTaken is 1.
    const int moverBefore = side == Const::MASTER ? t.masterRowsBefore : Rules::kRows - t.masterRowsBefore;
    const int moverAfter = side == Const::MASTER ? t.masterRowsAfter : Rules::kRows - t.masterRowsAfter;
    EXPECT_EQ(t.rowsTaken, moverAfter - moverBefore);
    if (lines > 0) {
      ++clearedTurns;
      EXPECT_GT(t.rowsTaken, 0);
    }
    // The placed squares are on the placed board and were free before.
    EXPECT_TRUE(t.placed);
    // The first turn starts from an empty board, and each later one from the board the previous
    // turn left.
    const Cells before = i == 0 ? Cells{} : want[i - 1].after;
    for (int rr = 0; rr < Rules::kRows; ++rr)
      for (int c = 0; c < Rules::kCols; ++c)
        if (t.placement[rr][c]) {
          // A block's value is the number of the side that owns it, so a new square must carry the
          // mover's.
          EXPECT_EQ(t.boardPlaced[rr][c], side);
          EXPECT_EQ(before[rr][c], 0);
        }
    // The cell checks above look at the placement alone. This count also catches a block that
    // vanished or appeared elsewhere between the two boards.
    EXPECT_EQ(Count(t.boardPlaced), Count(before) + Count(t.placement));
    EXPECT_GE(MatchReplay::TurnSeconds(t), 0.0f);
  }
  // Without a clear in the record, the checks on lines and rows taken would pass without testing
  // anything.
  EXPECT_GT(clearedTurns, 0) << "the fixture should hold clears";
  EXPECT_TRUE(r.turns.back().ended);
  // The end of the match belongs to the last turn alone; the bound i + 1 leaves that one out.
  for (size_t i = 0; i + 1 < r.turns.size(); ++i) EXPECT_FALSE(r.turns[i].ended);
}

// Stored boards share the master's orientation in both replays and so must be equal as they are.
// After ViewOf each is seen from its own player's edge, so one is the other turned, and the two
// row counts add up to kRows, such as 5 + 3 = 8.
TEST(ReviewReplay, BothRecordsOfOneMatchShowOneBoardFromOppositeSides) {
  MatchReplay m, g;
  ASSERT_TRUE(review::LoadReplayFile(kMasterRecord, m)) << m.error;
  ASSERT_TRUE(review::LoadReplayFile(kGuestRecord, g)) << g.error;
  EXPECT_EQ(g.ownSide, Const::GUEST);
  EXPECT_EQ(g.result, "Win");
  ASSERT_EQ(m.turns.size(), g.turns.size());
  for (size_t i = 0; i < m.turns.size(); ++i) {
    EXPECT_EQ(m.turns[i].boardPlaced, g.turns[i].boardPlaced) << "turn " << i + 1;
    EXPECT_EQ(m.ViewOf(m.turns[i].boardAfter), Rules::Turn(g.ViewOf(g.turns[i].boardAfter))) << "turn " << i + 1;
    EXPECT_EQ(m.OwnRows(m.turns[i].masterRowsAfter) + g.OwnRows(g.turns[i].masterRowsAfter), Rules::kRows);
  }
}

// --- the screen ------------------------------------------------------------------

// The screen on one record, in the language stored as "LanguageKey" (English
// unless told; nullptr stores nothing, which is Japanese).
struct ReviewApp {
  lf::App app;
  // The language and the record's path are set before the Review screen loads, so the screen finds
  // both when it is built. Two frames then run before a test looks at it.
  explicit ReviewApp(const std::string& record, const char* language = "en") : app(Options()) {
    if (language) app.store().SetString(Common::GameSettings::LANGUAGE_KEY, language);
    app.args["replay"] = record;
    // Gives the BACK button a screen to go to without building the real title.
    app.RegisterScreen("Title", [](lf::App& a) { a.NewNode("TitleStandIn"); });
    review::RegisterReviewScreen(app);
    app.LoadScreenNow("Review");
    app.StepFrames(2);
  }
  // Static because it runs in the initializer of app, before the fixture has any member built.
  // Logging to stderr is off, but the log itself can still be searched with log().Contains.
  static lf::AppOptions Options() {
    lf::AppOptions o;
    o.name = "review";
    o.logToStderr = false;
    return o;
  }
  review::ReviewManager* mgr() const { return app.FindOfType<review::ReviewManager>(); }
  // Presses and releases at one point of the node and then steps a frame so the screen can react.
  // across is a fraction of the width: on a rect at x = 100 with width 200, 0 gives 100, 0.5 gives
  // 200 and 1 gives 300.
  void Tap(lf::Node& n, float across = 0.5f) {
    const auto rc = n.Get<lf::UiRect>()->CanvasRect();
    const float x = rc.x + rc.w * across, y = rc.y + rc.h * 0.5f;
    app.input().PointerDown(x, y);
    app.input().PointerUp(x, y);
    app.Step();
  }
  void Press(lf::Key k) {
    app.input().PressKey(k);
    app.Step();
  }
};

// What the screen draws on each cell, against the turn the rules give.
void ExpectShows(review::ReviewManager& s, const MatchReplay& r, size_t turn) {
  SCOPED_TRACE("turn " + std::to_string(turn + 1));
  ASSERT_EQ(s.TurnIndex(), static_cast<int>(turn));
  const review::ReviewTurn& t = r.turns[turn];
  // The recording player's side: row 0 is that player's own edge.
  auto seen = [&](const Cells& master) { return r.ownSide == Const::MASTER ? master : Rules::Turn(master); };
  // The blocks and both kinds of marker go through the same turn. If one were left out, a guest's
  // record would show its markers on other cells than the blocks they belong to.
  const Cells board = seen(t.boardPlaced), placed = seen(t.placement), cleared = seen(t.cleared);
  for (int row = 0; row < Rules::kRows; ++row)
    for (int c = 0; c < Rules::kCols; ++c) {
      const review::CellView& v = s._cells[row][c];
      // Stops at the first wrong cell, so a board shown from the wrong side gives one failure and
      // not one for every cell.
      ASSERT_EQ(v.block->node().ActiveInHierarchy(), board[row][c] != 0) << row << "," << c;
      if (board[row][c]) {
        // The colour follows the owner of the block and not the viewer, so it is the same from
        // either side.
        EXPECT_EQ(v.block->color, review::SideBlockColor(board[row][c])) << row << "," << c;
      }
      EXPECT_EQ(v.placed->node().ActiveInHierarchy(), placed[row][c] != 0) << row << "," << c;
      EXPECT_EQ(v.cleared->node().ActiveInHierarchy(), cleared[row][c] != 0) << row << "," << c;
    }
  const int own = r.ownSide == Const::MASTER ? t.masterRowsAfter : Rules::kRows - t.masterRowsAfter;
  // The space after the number ends the match there, so a longer number starting with the same
  // digit does not pass.
  EXPECT_NE(s._rowsText->text.find("you " + std::to_string(own) + " "), std::string::npos) << s._rowsText->text;
  EXPECT_NE(s._turnText->text.find("Turn " + std::to_string(turn + 1) + " of"), std::string::npos);
  if (t.lines > 0) {
    // Stops before the plural ending, so both "1 row" and "2 rows" match.
    EXPECT_NE(s._detailText->text.find("took " + std::to_string(t.rowsTaken) + " row"), std::string::npos)
        << s._detailText->text;
  }
}

// Runs on both records, because the guest's is the one where the board has to be turned. The
// expected turns are loaded apart from the screen's own replay.
TEST(ReviewScreen, StepsForwardAndBackWithButtonsKeysAndSlider) {
  for (const std::string& record : {kMasterRecord, kGuestRecord}) {
    SCOPED_TRACE(record);
    MatchReplay want;
    ASSERT_TRUE(review::LoadReplayFile(record, want));
    ReviewApp ra(record);
    review::ReviewManager* s = ra.mgr();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->Replay().ok) << s->Replay().error;
    EXPECT_FALSE(s->_errorView->ActiveSelf());
    ExpectShows(*s, want, 0);

    lf::Node* next = ra.app.FindNode("NextButton");
    lf::Node* prev = ra.app.FindNode("PrevButton");
    ASSERT_TRUE(next && prev);
    ra.Tap(*prev);  // nothing before the first turn
    ExpectShows(*s, want, 0);
    for (size_t i = 1; i < want.turns.size(); ++i) {
      ra.Tap(*next);
      ExpectShows(*s, want, i);
    }
    ra.Tap(*next);  // nothing after the last
    ExpectShows(*s, want, want.turns.size() - 1);
    EXPECT_NE(s->_rowsText->text.find("match over"), std::string::npos);

    // Keys and buttons are mixed on purpose, as they must move one shared position: with 30 turns,
    // index 29 goes to 28 by key, to 27 by PREV and back to 28 by key.
    ra.Press(lf::Key::Left);
    ExpectShows(*s, want, want.turns.size() - 2);
    ra.Tap(*prev);
    ExpectShows(*s, want, want.turns.size() - 3);
    ra.Press(lf::Key::Right);
    ExpectShows(*s, want, want.turns.size() - 2);

    // The slider, through the pointer: its left end is the first turn, its right end the last.
    lf::Node& slider = s->_slider->node();
    ra.Tap(slider, 0.0f);
    ExpectShows(*s, want, 0);
    ra.Tap(slider, 1.0f);
    ExpectShows(*s, want, want.turns.size() - 1);
    ra.Tap(slider, 0.5f);
    // The middle falls between two turns when their number is even: 0.5 * 29 = 14.5, which lround
    // takes away from zero to index 15, shown as turn 16. The slider has to round halves the same
    // way.
    ExpectShows(*s, want, static_cast<size_t>(std::lround(0.5 * static_cast<double>(want.turns.size() - 1))));
    // Stepping moves the slider's knob along.
    ra.Press(lf::Key::Right);
    // The knob's value is the index over the last index, so index 16 of 30 turns puts it at 16 /
    // 29, about 0.55.
    EXPECT_FLOAT_EQ(s->_slider->value,
                    static_cast<float>(s->TurnIndex()) / static_cast<float>(want.turns.size() - 1));
  }
}

TEST(ReviewScreen, BackReturnsToTheTitle) {
  ReviewApp ra(kMasterRecord);
  ra.Tap(*ra.app.FindNode("BackButton"));
  // Tap has already stepped once; this gives the screen change another frame before the current
  // screen is read.
  ra.app.Step();
  EXPECT_EQ(ra.app.CurrentScreen(), "Title");
}

TEST(ReviewScreen, TheResultViewsReviewButtonOpensTheMatchJustPlayed) {
  // A profile of its own under a data folder of its own, holding an older record and the newest.
  const fs::path data = fs::path(testing::TempDir()) / "review_button_data";
  fs::remove_all(data);
  const char* was = std::getenv("XDG_DATA_HOME");
  // Copied because the pointer from getenv may no longer hold the old value after setenv. Later
  // on, was is used only to tell whether the variable was set at all.
  const std::string restore = was ? was : "";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const fs::path folder = lf::KeptRecordsFolder("reviewer");
  fs::create_directories(folder);
  // The dates in the names give the order, as both files are copied within the same moment. The
  // two records have different owners, so the side shown later tells which file was opened.
  fs::copy_file(kMasterRecord, folder / "20270101-100000-000.jsonl");
  fs::copy_file(kGuestRecord, folder / "20270102-100000-000.jsonl");

  lf::AppOptions o;
  o.logToStderr = false;
  lf::App app(o);
  // Has to be the profile whose folder was filled above, or the button would look among other
  // records.
  app.args["profile"] = "reviewer";
  app.SetStore(lf::SettingsStore::OpenMemory(app.log()));
  app.SetRoomService(lf::MakeMemoryRoomService(lf::MakeMemoryRoomHub(), app.log()));
  app.SetAds(std::make_unique<FakeAds>());
  MainLayout::Register(app);
  review::RegisterReviewScreen(app);
  app.RegisterScreen("Title", [](lf::App& a) { a.NewNode("TitleStandIn"); });
  app.LoadScreenNow("Main");
  MainManager* mm = app.FindOfType<MainManager>();
  ASSERT_NE(mm, nullptr);
  // Brings up the result view directly, without a match being played.
  mm->VictoryView()->SetContent("Win");
  lf::Node* button = app.FindNode("ReviewButton");
  ASSERT_NE(button, nullptr);
  app.StepFrames(120);  // the result view's buttons are shown
  button->Get<lf::Button>()->Click();
  app.StepFrames(2);
  EXPECT_EQ(app.CurrentScreen(), "Review");
  review::ReviewManager* s = app.FindOfType<review::ReviewManager>();
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->Replay().ok) << s->Replay().error;
  EXPECT_EQ(s->Replay().ownSide, Const::GUEST);  // the newest record: the guest's
  EXPECT_EQ(s->Replay().result, "Win");
  // The environment is shared by the whole test process. A variable that was not set before is
  // removed, not left as an empty string.
  if (was) setenv("XDG_DATA_HOME", restore.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

// --- broken records -------------------------------------------------------------------

std::string ReplaceLine(const std::string& text, size_t index, const std::string& line) {
  std::vector<std::string> lines = Lines(text);
  lines.at(index) = line;
  return Join(lines);
}

// The first placement of the guest, moved to rows its blocks do not touch.
std::string GuestPlacementOutsideItsArea(const std::string& text) {
  std::vector<std::string> lines = Lines(text);
  for (std::string& l : lines) {
    auto j = nlohmann::json::parse(l);
    if (j.at("kind") == "rpc" && j.at("method") == "UpdateBlock" && j.at("side") == 2) {
      nlohmann::json grid = nlohmann::json::array();
      for (int r = 0; r < 8; ++r) grid.push_back(std::vector<int>(8, 0));
      grid[5][3] = 2;  // a one-square piece
      // Only the grid changes and the rest of the call stays as recorded, so the refusal can come
      // from nothing but where the square lies.
      j["args"][0] = grid;
      l = j.dump();
      // Later placements stay as they were, which makes this line the first one the rules refuse.
      // The dump writes the keys in sorted order, so the reader must not depend on their order.
      break;
    }
  }
  return Join(lines);
}

TEST(ReviewRecords, BrokenRecordsAreRefusedWithTheirReason) {
  const std::string good = ReadAll(kMasterRecord);
  const std::vector<std::string> lines = Lines(good);
  // Takes the first newline from the middle on and goes 40 further, so the cut text ends 39
  // characters into a line. With a newline at offset 1000, cutAt is 1040 and the text keeps
  // offsets 0 to 1039.
  const size_t cutAt = good.find('\n', good.size() / 2) + 40;
  const std::string cutLine = "the record is cut: line " +
                              std::to_string(std::count(good.begin(), good.begin() + cutAt, '\n') + 1) + " stops";
  // The scan has no end test and relies on the fixture holding a DeleteBlock, as a match with
  // clears does.
  size_t firstDelete = 0;
  while (lines[firstDelete].find("DeleteBlock") == std::string::npos) ++firstDelete;
  struct Case {
    const char* name;
    std::string text;
    // A part of the expected message, looked up with find, so a case whose line depends on the
    // fixture can leave the number out.
    std::string reason;
  };
  // Each case changes one thing in a good record, and its reason names that one fault. Cases with
  // a fixed line number depend on the fixture's layout, so writing the records anew may mean
  // adjusting them.
  const Case cases[] = {
      {"empty file", "", "the record is empty"},
      {"cut mid-line", good.substr(0, cutAt), cutLine},
      {"bad JSON", ReplaceLine(good, 20, R"({"frame":1500,"kind":"rpc","dir":"out",)"), "line 21 is not JSON"},
      {"not an object's fields", ReplaceLine(good, 20, R"([1,2,3])"), "line 21 has no frame or kind"},
      {"another version", ReplaceLine(good, 0, R"({"frame":0,"kind":"record","format":2})"),
       "the record is of format 2; this game reads format 1"},
      {"no record line", Join(std::vector<std::string>(lines.begin() + 1, lines.end())),
       "not a match record: the first line is not a record line"},
      {"a placement the rules refuse", GuestPlacementOutsideItsArea(good),
       "line 12: UpdateBlock refused by the rules: no square in the placement area"},
      {"a clear that is not the full lines",
       ReplaceLine(good, firstDelete, [&] {
         auto j = nlohmann::json::parse(lines[firstDelete]);
         // One line more than was really cleared; the grids stay right, so the count alone is what
         // the rules refuse.
         j["args"][3] = j["args"][3].get<int>() + 1;
         return j.dump();
       }()),
       "DeleteBlock refused by the rules: line count does not match the full lines"},
      {"a grid of the wrong shape", ReplaceLine(good, 9, [&] {
         auto j = nlohmann::json::parse(lines[9]);
         j["args"][0].erase(7);
         return j.dump();
       }()),
       "line 10: UpdateBlock with arguments of the wrong kind, count or range"},
      {"an empty line", ReplaceLine(good, 30, ""), "line 31 is empty"},
      {"no match started", Join(std::vector<std::string>(lines.begin(), lines.begin() + 8)),
       "the record holds no started match"},
      {"not UTF-8", ReplaceLine(good, 4, "{\"frame\":1066,\"kind\":\"event\",\"content\":\"\xff\"}"),
       "line 5 is not JSON: a string that is not UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MatchReplay r;
    EXPECT_FALSE(review::LoadReplay(c.text, r));
    EXPECT_FALSE(r.ok);
    // A refusal partway through must not leave behind the turns read before the bad line.
    EXPECT_TRUE(r.turns.empty());
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;

    // The screen shows the reason in place of the board and logs it.
    const fs::path path = fs::path(testing::TempDir()) / "broken_record.jsonl";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the screen opens it. Truncating lets the cases share one path.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    ReviewApp ra(path.string());
    review::ReviewManager* s = ra.mgr();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->_errorView->ActiveSelf());
    EXPECT_FALSE(s->_boardView->ActiveSelf());
    EXPECT_NE(s->_errorText->text.find(c.reason), std::string::npos) << s->_errorText->text;
    EXPECT_TRUE(ra.app.log().Contains(c.reason));
    // Keys do nothing on a refused record, and the screen keeps running.
    ra.Press(lf::Key::Right);
    EXPECT_EQ(s->TurnIndex(), 0);
  }
  // The untouched record loads (the cases above fail for their fault, not the fixture's).
  MatchReplay r;
  EXPECT_TRUE(review::LoadReplay(good, r)) << r.error;
}

TEST(ReviewRecords, AMissingFileIsRefusedOnScreen) {
  ReviewApp ra((fs::path(testing::TempDir()) / "no_such_record.jsonl").string());
  EXPECT_TRUE(ra.mgr()->_errorView->ActiveSelf());
  EXPECT_NE(ra.mgr()->_errorText->text.find("cannot be opened"), std::string::npos);
}

TEST(ReviewRecords, APickedMatchOfARecordWithSeveralRuns) {
  // Two runs appended to one --record file: each match can be picked; 0 is the last started one.
  const std::string one = ReadAll(kMasterRecord), two = ReadAll(kGuestRecord);
  MatchReplay r;
  // Joining the texts works because the first ends with a newline; otherwise its last line and the
  // second's first would run together. With no match number given, the default 0 picks the last
  // one, here the guest's.
  ASSERT_TRUE(review::LoadReplay(one + two, r)) << r.error;
  EXPECT_EQ(r.matchesInRecord, 2);
  EXPECT_EQ(r.matchNumber, 2);
  EXPECT_EQ(r.ownSide, Const::GUEST);
  // Matches are numbered from 1. The same r is loaded again on purpose, so nothing of the guest's
  // match may remain in it.
  ASSERT_TRUE(review::LoadReplay(one + two, r, 1)) << r.error;
  EXPECT_EQ(r.ownSide, Const::MASTER);
  EXPECT_EQ(r.result, "Lose");
  // One past the last match is refused, and the message says how many there are.
  EXPECT_FALSE(review::LoadReplay(one + two, r, 3));
  EXPECT_NE(r.error.find("holds 2 matches"), std::string::npos) << r.error;
}

// --- the player's language -----------------------------------------------------------

struct LanguageCase {
  const char* stored;  // "LanguageKey", or nullptr for nothing stored
  bool english;
};
// The last entry is the default: with nothing stored the texts must be the Japanese ones, the same
// as for "ja".
constexpr LanguageCase kLanguages[] = {{"ja", false}, {"en", true}, {nullptr, false}};

// A missing button or text gives a placeholder, so the comparison fails with a readable value
// instead of a crash on null.
std::string CaptionOf(lf::Node* button) {
  lf::Text* t = button ? button->FindInChildren<lf::Text>() : nullptr;
  return t ? t->text : "(no caption)";
}

// Looks for ASCII letters. The bytes of Japanese text in UTF-8 lie outside both ranges whether
// char is signed or not, so only a leftover Latin word is found; digits and signs pass.
bool HasLatinLetter(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

TEST(ReviewLanguage, TheScreensTextsFollowTheLanguage) {
  for (const LanguageCase& l : kLanguages) {
    SCOPED_TRACE(l.stored ? l.stored : "nothing stored");
    const bool en = l.english;
    ReviewApp ra(kMasterRecord, l.stored);
    review::ReviewManager* s = ra.mgr();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->Replay().ok) << s->Replay().error;
    lf::Node* title = ra.app.FindNode("ReviewCanvas")->Find("Title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Get<lf::Text>()->text, en ? "REVIEW" : "振り返り");
    EXPECT_EQ(CaptionOf(ra.app.FindNode("BackButton")), en ? "BACK" : "戻る");
    EXPECT_EQ(CaptionOf(ra.app.FindNode("PrevButton")), en ? "PREV" : "前へ");
    EXPECT_EQ(CaptionOf(ra.app.FindNode("NextButton")), en ? "NEXT" : "次へ");
    // The master's record of a match it lost: one match, played first.
    EXPECT_EQ(s->_summaryText->text,
              en ? "Match 1 of 1 · you played first · Lose" : "第1試合（全1試合）· あなたは先手 · 負け");
    const int turns = s->TurnCount();
    EXPECT_EQ(s->_turnText->text, en ? fmt::format("Turn 1 of {}  ·  You, turn 1 of {}", turns, Const::GAME_END_TURN)
                                     : fmt::format("1 / {}手目　·　あなたの1 / {}ターン目", turns, Const::GAME_END_TURN));
    EXPECT_EQ(s->_rowsText->text, en ? "Rows held: you 4  ·  opponent 4" : "獲得列: あなた 4　·　相手 4");

    // Every turn: the turn, detail and rows lines hold no English word in Japanese.
    bool sawClear = false, sawPlaced = false;
    for (int i = 0; i < turns; ++i) {
      // Goes straight to the turn without input, as stepping is tested elsewhere and here only the
      // texts matter.
      s->ShowTurn(i);
      const review::ReviewTurn& t = s->Replay().turns[static_cast<size_t>(i)];
      SCOPED_TRACE("turn " + std::to_string(i + 1) + ": " + s->_turnText->text + " / " + s->_detailText->text + " / " +
                   s->_rowsText->text);
      if (!en) {
        EXPECT_FALSE(HasLatinLetter(s->_turnText->text));
        EXPECT_FALSE(HasLatinLetter(s->_detailText->text));
        EXPECT_FALSE(HasLatinLetter(s->_rowsText->text));
      }
      // The wording is checked on the first turn with a clear, which is enough for the phrase; the
      // flag also shows that such a turn was met.
      if (t.lines > 0 && !sawClear) {
        sawClear = true;
        const std::string want = en ? fmt::format("cleared {} line", t.lines) : fmt::format("{}ライン消去", t.lines);
        EXPECT_NE(s->_detailText->text.find(want), std::string::npos);
      }
      if (t.placed && !sawPlaced) {
        sawPlaced = true;
        const std::string want = en ? "Placed " : "マス配置";
        EXPECT_NE(s->_detailText->text.find(want), std::string::npos);
      }
      const std::string clock = en ? "Turn took " : "この手の時間 ";
      EXPECT_NE(s->_detailText->text.find(clock), std::string::npos);
    }
    EXPECT_TRUE(sawClear && sawPlaced);  // the record shows both kinds of detail
    const std::string over = en ? "  ·  match over: Lose" : "　·　対戦終了：負け";
    // The loop has left the screen on the last turn, the one whose rows line carries the result.
    EXPECT_TRUE(s->_rowsText->text.ends_with(over)) << s->_rowsText->text;

    // A refused record: the sentence in the language, the logged reason after it.
    ReviewApp missing((fs::path(testing::TempDir()) / "no_such_record.jsonl").string(), l.stored);
    const std::string& shown = missing.mgr()->_errorText->text;
    EXPECT_TRUE(shown.starts_with(en ? "This record cannot be reviewed.\n" : "この記録は再生できません。\n")) << shown;
    // The logged reason stays in English in either language; only the sentence above it is
    // translated.
    EXPECT_NE(shown.find("cannot be opened"), std::string::npos) << shown;
  }
}

TEST(ReviewLanguage, TheResultViewsTitleAndReviewCaptionsFollowTheLanguage) {
  for (const LanguageCase& l : kLanguages) {
    SCOPED_TRACE(l.stored ? l.stored : "nothing stored");
    lf::AppOptions o;
    o.logToStderr = false;
    lf::App app(o);
    app.SetStore(lf::SettingsStore::OpenMemory(app.log()));
    // Comes after SetStore, since a value written earlier would go into the store being replaced,
    // and before the Main screen is loaded.
    if (l.stored) app.store().SetString(Common::GameSettings::LANGUAGE_KEY, l.stored);
    app.SetRoomService(lf::MakeMemoryRoomService(lf::MakeMemoryRoomHub(), app.log()));
    app.SetAds(std::make_unique<FakeAds>());
    MainLayout::Register(app);
    app.LoadScreenNow("Main");
    MainManager* mm = app.FindOfType<MainManager>();
    ASSERT_NE(mm, nullptr);
    mm->VictoryView()->SetContent("Win");
    app.StepFrames(120);  // the result view's buttons are shown
    lf::Node& view = mm->VictoryView()->node();
    EXPECT_EQ(CaptionOf(view.Find("Buttons/TitleButton")), l.english ? "Title" : "タイトル");
    EXPECT_EQ(CaptionOf(view.Find("Buttons/ReviewButton")), l.english ? "Review" : "振り返り");
  }
}

// --- kept records -----------------------------------------------------------------------

TEST(KeptRecords, EachMatchIsItsOwnFileAndOnlyTheLastTwentyStay) {
  const fs::path dir = fs::path(testing::TempDir()) / "kept_records_test";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // A foreign file in the folder must survive when old records are removed.
  std::ofstream(dir / "notes.txt") << "not a record";
  // Older records already there, oldest first by name.
  for (int i = 0; i < lf::kKeptRecords + 3; ++i)
    std::ofstream(dir / fmt::format("20260101-0000{:02}-000.jsonl", i)) << "old\n";
  lf::Log log("kept", false);
  uint64_t frame = 0;
  // The recorder reads the frame through the lambda, which refers to the local variable, so the
  // loop below can set the time of each message. Being declared after frame and log, rec is
  // destroyed before them.
  auto rec = lf::MatchRecorder::OpenKept(dir.string(), [&frame] { return frame; }, log);
  ASSERT_NE(rec, nullptr);
  // Replays both fixture records' messages through the recorder, as the wire would hand them over.
  for (const std::string& record : {kMasterRecord, kGuestRecord}) {
    rec->OnReport("connected", 0, "ws://127.0.0.1:1");  // outside a room: not kept
    for (const std::string& line : Lines(ReadAll(record))) {
      const auto j = nlohmann::json::parse(line);
      frame = j.at("frame");
      if (j.at("kind") == "report") {
        // The fixture's own "connected" lines are left out, because the call above already stands
        // for them.
        if (j.at("what") != "connected")
          rec->OnReport(j.at("what"), j.at("actor"), j.at("detail"));
      } else if (j.at("kind") == "rpc") {
        // Turns JSON back into the typed arguments the recorder expects: arrays become 8 by 8
        // grids, booleans stay booleans, and whatever is left is taken as a 32-bit integer.
        lf::Args args;
        for (const auto& a : j.at("args")) {
          if (a.is_array()) {
            lf::IntGrid g(8, std::vector<int>(8, 0));
            for (int r = 0; r < 8; ++r)
              for (int c = 0; c < 8; ++c) g[r][c] = a[r][c];
            args.emplace_back(g);
          } else if (a.is_boolean()) {
            args.emplace_back(a.get<bool>());
          } else {
            args.emplace_back(a.get<int32_t>());
          }
        }
        // The recorder wants flags where the record has words and numbers: "out" becomes true for
        // a sent call, and side 1 becomes true for the master.
        rec->OnRpc(j.at("dir") == "out", j.at("actor"), j.at("side") == 1, j.at("view"), j.at("method"), args);
      }
    }
  }
  const std::vector<std::string> kept = lf::ListKeptRecords(dir.string());
  // With a limit of 20, 23 old files and 2 new matches make 25, so the five oldest, numbered 00 to
  // 04, have to go and 18 old ones remain.
  ASSERT_EQ(kept.size(), static_cast<size_t>(lf::kKeptRecords));
  EXPECT_TRUE(fs::exists(dir / "notes.txt"));
  // The two newest are the two matches; each reads back as its side saw it.
  MatchReplay newest, before;
  // The list runs from newest to oldest. The guest's record was fed last, so it comes first.
  ASSERT_TRUE(review::LoadReplayFile(kept[0], newest)) << newest.error;
  ASSERT_TRUE(review::LoadReplayFile(kept[1], before)) << before.error;
  EXPECT_EQ(newest.ownSide, Const::GUEST);
  EXPECT_EQ(newest.result, "Win");
  EXPECT_EQ(before.ownSide, Const::MASTER);
  // One match per file, though a single recorder wrote both.
  EXPECT_EQ(before.matchesInRecord, 1);
  EXPECT_EQ(newest.turns.size(), 2u * Const::GAME_END_TURN);
  EXPECT_EQ(ReadAll(kept[1]).find("connected\""), std::string::npos) << "a line outside the room was kept";
  // The oldest of the old ones went first.
  EXPECT_FALSE(fs::exists(dir / "20260101-000000-000.jsonl"));
  // Number 22 is the newest of the old files, so it must still be there.
  EXPECT_TRUE(fs::exists(dir / fmt::format("20260101-0000{:02}-000.jsonl", lf::kKeptRecords + 2)));
}

TEST(KeptRecords, OnlyTheirOwnNamesCount) {
  // The accepted form is groups of eight, six and three digits, with an optional further number as
  // in "-2", then ".jsonl".
  for (const char* name : {"20270104-173512-345.jsonl", "20270104-173512-345-2.jsonl"})
    EXPECT_TRUE(lf::IsKeptRecordName(name)) << name;
  // Each name misses the form in one way: another kind of file, a wrong extension, a first group
  // of seven digits, a letter among digits, a dash with no number after it, and a character in
  // front. This matters because old records are deleted, and other files must not be counted among
  // them.
  for (const char* name : {"settings.db", "20270104-173512-345.json", "2027010-173512-345.jsonl",
                           "20270104-173512-34x.jsonl", "20270104-173512-345-.jsonl", "x20270104-173512-345.jsonl"})
    EXPECT_FALSE(lf::IsKeptRecordName(name)) << name;
}

}  // namespace
