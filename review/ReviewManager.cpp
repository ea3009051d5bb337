#include "review/ReviewManager.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/Const.h"
#include "platform/App.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/Node.h"
#include "platform/Scene.h"

namespace review {

namespace {

using Common::Const;
constexpr const char* kTag = "review";

// Blocks in the side colours, brought into 0 ... 1; grounds are the same, dark.
constexpr lf::Color kMasterBlock{81 / 255.0f * 1.5f, 0, 171 / 255.0f * 1.5f, 1};
constexpr lf::Color kGuestBlock{90 / 255.0f * 1.3f, 171 / 255.0f * 1.3f, 0, 1};
constexpr float kGroundShade = 0.28f;

const char* SideWord(const MatchReplay& r, int side) { return side == r.ownSide ? "You" : "Opponent"; }

std::string Plural(int n, const char* one, const char* many) { return fmt::format("{} {}", n, n == 1 ? one : many); }

}  // namespace

lf::Color SideBlockColor(int side) { return side == Const::MASTER ? kMasterBlock : kGuestBlock; }

bool ReviewManager::Open(const std::string& path) {
  MatchReplay r;
  LoadReplayFile(path, r);
  if (r.ok)
    app().log().Infof(kTag, "reviewing match {} of {}: {} turns", r.matchNumber, path, r.turns.size());
  else
    r.error = fmt::format("{}: {}", path, r.error);
  Show(std::move(r));
  return _replay.ok;
}

void ReviewManager::Show(MatchReplay replay) {
  _replay = std::move(replay);
  _turn = 0;
  if (!_replay.ok || _replay.turns.empty()) {
    if (_replay.error.empty()) _replay.error = "the record holds no turn";
    _replay.ok = false;
    Refused();
    return;
  }
  if (_errorView) _errorView->Activate(false);
  if (_boardView) _boardView->Activate(true);
  if (_summaryText) {
    const std::string result = _replay.result.empty() ? "no result recorded" : _replay.result;
    _summaryText->text = fmt::format("Match {} of {} · you played {} · {}", _replay.matchNumber,
                                     _replay.matchesInRecord, _replay.ownSide == Const::MASTER ? "first" : "second",
                                     result);
  }
  Draw();
}

void ReviewManager::Refused() {
  app().log().Errorf(kTag, "this record cannot be reviewed: {}", _replay.error);
  if (_boardView) _boardView->Activate(false);
  if (_errorView) _errorView->Activate(true);
  if (_errorText) _errorText->text = "This record cannot be reviewed.\n" + _replay.error;
}

void ReviewManager::ShowTurn(int index) {
  if (!_replay.ok) return;
  const int clamped = std::clamp(index, 0, TurnCount() - 1);
  if (clamped == _turn) return;
  _turn = clamped;
  Draw();
}

void ReviewManager::Back() { app().LoadScreen("Title"); }

void ReviewManager::OnStarted() {
  if (_slider) {
    _slider->onValueChanged.push_back([this](float v) {
      if (_syncingSlider || TurnCount() < 2) return;
      ShowTurn(static_cast<int>(std::lround(v * static_cast<float>(TurnCount() - 1))));
    });
  }
  // The screen was built without a replay: the command line names the record.
  if (!_replay.ok && _replay.error.empty()) {
    auto it = app().args.find("replay");
    if (it != app().args.end() && !it->second.empty()) Open(it->second);
    else {
      MatchReplay none;
      none.error = "no record was given to review";
      Show(std::move(none));
    }
  }
}

void ReviewManager::OnFrame() {
  if (app().input().BackPressed()) {
    Back();
    return;
  }
  if (!_replay.ok) return;
  if (app().input().KeyPressed(lf::Key::Right)) Next();
  if (app().input().KeyPressed(lf::Key::Left)) Prev();
}

void ReviewManager::Draw() {
  const ReviewTurn& t = _replay.turns[static_cast<size_t>(_turn)];
  const Rules::Cells board = _replay.ViewOf(t.boardPlaced);
  const Rules::Cells placed = _replay.ViewOf(t.placement);
  const Rules::Cells cleared = _replay.ViewOf(t.cleared);
  // Rows 0 ... own-1 are the player's after the turn; the rows taken in it glow.
  const int ownAfter = _replay.OwnRows(t.masterRowsAfter);
  const int ownBefore = _replay.OwnRows(t.masterRowsBefore);
  const int opponent = Const::Other(_replay.ownSide);
  for (int r = 0; r < Rules::kRows; ++r) {
    const bool ownRow = r < ownAfter;
    const bool taken = ownRow ? r >= ownBefore : r < ownBefore;
    for (int c = 0; c < Rules::kCols; ++c) {
      CellView& v = _cells[r][c];
      if (v.ground) {
        v.ground->color = SideBlockColor(ownRow ? _replay.ownSide : opponent) * (taken ? 0.55f : kGroundShade);
        v.ground->color.a = 1;
      }
      if (v.block) {
        const int side = board[r][c];
        v.block->node().Activate(side != 0);
        if (side) v.block->color = SideBlockColor(side);
      }
      if (v.placed) v.placed->node().Activate(placed[r][c] != 0);
      if (v.cleared) v.cleared->node().Activate(cleared[r][c] != 0);
    }
  }

  const int turns = TurnCount();
  if (_turnText)
    _turnText->text = fmt::format("Turn {} of {}  ·  {}, turn {} of {}", _turn + 1, turns, SideWord(_replay, t.side),
                                  t.turnNumber, Const::GAME_END_TURN);
  if (_detailText) {
    std::string d = t.placed ? "Placed " + Plural(static_cast<int>(Rules::SquaresOf(t.placement).size()), "square", "squares")
                             : std::string("No piece placed (passed or out of time)");
    if (t.lines > 0) d += fmt::format("  ·  cleared {}  ·  took {}", Plural(t.lines, "line", "lines"),
                                      Plural(t.rowsTaken, "row", "rows"));
    const float s = MatchReplay::TurnSeconds(t);
    d += s >= 0 ? fmt::format("\nTurn took {:.1f} s here (turn clock not recorded)", s)
                : std::string("\nTurn clock not recorded");
    _detailText->text = d;
  }
  if (_rowsText) {
    std::string rows = fmt::format("Rows held: you {}  ·  opponent {}", ownAfter, Rules::kRows - ownAfter);
    if (t.ended) rows += "  ·  match over" + (_replay.result.empty() ? std::string() : ": " + _replay.result);
    _rowsText->text = rows;
  }
  if (_slider && turns > 1) {
    _syncingSlider = true;
    _slider->SetValue(static_cast<float>(_turn) / static_cast<float>(turns - 1));
    _syncingSlider = false;
  }
}

}  // namespace review
