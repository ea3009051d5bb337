/*
 * Shows one recorded match a turn at a time, from the side of the player who recorded it. A record
 * comes in through Open or straight through Show, which either keeps it and draws turn 0 or marks
 * it refused and swaps the board for the error view. Keys, buttons and slider all end in ShowTurn,
 * which clamps the index and calls Draw to repaint cells, texts and slider from the stored turn.
 * Draw indexes the turn list without a check, so it may run only while `_replay.ok` is true and
 * `_turn` is in range; Show and ShowTurn keep that rule.
 */
#include "review/ReviewManager.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/Const.h"
#include "common/GameSettings.h"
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
// Factor on the side colour for an ordinary ground cell; Draw uses a brighter one for rows taken
// in the turn.
constexpr float kGroundShade = 0.28f;

// The word depends on who recorded the match, not on master or guest, so the same side can read
// "You" in one record and "Opponent" in another.
const char* SideWord(const MatchReplay& r, int side, bool english) {
  if (side == r.ownSide) return english ? "You" : "あなた";
  return english ? "Opponent" : "相手";
}

std::string Plural(int n, const char* one, const char* many) { return fmt::format("{} {}", n, n == 1 ? one : many); }

// The record's result word as the player reads it: English shows the record's own word.
std::string ResultWord(const std::string& result, bool english) {
  if (english) return result;
  if (result == "Win") return "勝ち";
  if (result == "Lose") return "負け";
  if (result == "Draw") return "引き分け";
  if (result == "OpponentLeft") return "相手が退出";
  if (result == "Disconnected") return "切断";
  // A word with no translation above is shown as recorded rather than dropped.
  return result;
}

}  // namespace

lf::Color SideBlockColor(int side) { return side == Const::MASTER ? kMasterBlock : kGuestBlock; }

// A failed load goes through Show as well, with the path put before the reason, so screen and log
// name the record.
bool ReviewManager::Open(const std::string& path) {
  MatchReplay r;
  LoadReplayFile(path, r);
  if (r.ok)
    app().log().Infof(kTag, "reviewing match {} of {}: {} turns", r.matchNumber, path, r.turns.size());
  else
    r.error = fmt::format("{}: {}", path, r.error);
  Show(std::move(r));
  // Read from `_replay` because `r` has been moved from, and because Show turns a loaded record
  // without turns into a refused one.
  return _replay.ok;
}

void ReviewManager::Show(MatchReplay replay) {
  _replay = std::move(replay);
  _turn = 0;
  // From here on `ok` also means at least one turn. ShowTurn, OnFrame and Draw rely on it: with no
  // turns the clamp range would be 0 to -1 and Draw would index an empty list.
  if (!_replay.ok || _replay.turns.empty()) {
    // A reason the loader already gave is kept.
    if (_replay.error.empty()) _replay.error = "the record holds no turn";
    _replay.ok = false;
    Refused();
    return;
  }
  if (_errorView) _errorView->Activate(false);
  if (_boardView) _boardView->Activate(true);
  if (_summaryText) {
    const bool en = English();
    // The master has the first turn of a match, so side and playing order are the same thing here.
    const bool first = _replay.ownSide == Const::MASTER;
    const std::string result = _replay.result.empty() ? (en ? "no result recorded" : "結果の記録なし")
                                                      : ResultWord(_replay.result, en);
    _summaryText->text =
        en ? fmt::format("Match {} of {} · you played {} · {}", _replay.matchNumber, _replay.matchesInRecord,
                         first ? "first" : "second", result)
           : fmt::format("第{}試合（全{}試合）· あなたは{} · {}", _replay.matchNumber, _replay.matchesInRecord,
                         first ? "先手" : "後手", result);
  }
  Draw();
}

void ReviewManager::Refused() {
  app().log().Errorf(kTag, "this record cannot be reviewed: {}", _replay.error);
  if (_boardView) _boardView->Activate(false);
  if (_errorView) _errorView->Activate(true);
  if (_errorText)
    _errorText->text = (English() ? "This record cannot be reviewed.\n" : "この記録は再生できません。\n") + _replay.error;
}

// With 10 turns, Next on the last one asks for 10, is clamped to 9, equals `_turn` and returns
// without a redraw. Prev on turn 0 ends the same way.
void ReviewManager::ShowTurn(int index) {
  if (!_replay.ok) return;
  const int clamped = std::clamp(index, 0, TurnCount() - 1);
  if (clamped == _turn) return;
  _turn = clamped;
  Draw();
}

void ReviewManager::Back() { app().LoadScreen("Title"); }

bool ReviewManager::English() { return Common::GameSettings::English(app().store(), app().log()); }

void ReviewManager::OnStarted() {
  if (_slider) {
    // The callback captures `this`, so the manager must live as long as the slider can call it.
    _slider->onValueChanged.push_back([this](float v) {
      // Draw moves the slider itself, and that change must not come back as a request from the
      // player. With fewer than two turns there is nowhere to move.
      if (_syncingSlider || TurnCount() < 2) return;
      // The slider's 0 to 1 is spread over the turn indices and rounded to the nearest. With 5
      // turns, 0.6 gives 2.4 and so index 2; the redraw then puts the slider at 0.5.
      ShowTurn(static_cast<int>(std::lround(v * static_cast<float>(TurnCount() - 1))));
    });
  }
  // The screen was built without a replay: the command line names the record.
  if (!_replay.ok && _replay.error.empty()) {
    // Reached only if no replay was shown before the start: a shown one has either `ok` or an
    // error set, and is left alone.
    auto it = app().args.find("replay");
    if (it != app().args.end() && !it->second.empty()) Open(it->second);
    else {
      MatchReplay none;
      none.error = "no record was given to review";
      Show(std::move(none));
    }
  }
}

// Back is handled before the `ok` check so that a refused record can be left too, and it returns
// at once because the screen is being changed.
void ReviewManager::OnFrame() {
  if (app().input().BackPressed()) {
    Back();
    return;
  }
  if (!_replay.ok) return;
  if (app().input().KeyPressed(lf::Key::Right)) Next();
  if (app().input().KeyPressed(lf::Key::Left)) Prev();
}

// Grids are first brought into the recording player's numbering, the one `_cells` is indexed by.
// Each bound widget is tested for null, so a partly bound layout still draws the rest.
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
    // A row glows when it changed hands in this turn, in its new owner's colour. From 4 own rows
    // to 6, rows 4 and 5 glow as the player's; from 4 to 3, row 3 glows as the opponent's.
    const bool taken = ownRow ? r >= ownBefore : r < ownBefore;
    for (int c = 0; c < Rules::kCols; ++c) {
      CellView& v = _cells[r][c];
      if (v.ground) {
        v.ground->color = SideBlockColor(ownRow ? _replay.ownSide : opponent) * (taken ? 0.55f : kGroundShade);
        // Keeps the ground opaque whatever the shading did to alpha.
        v.ground->color.a = 1;
      }
      if (v.block) {
        const int side = board[r][c];
        // The node is switched off for a free cell, so the colour is set only when a block stands
        // there.
        v.block->node().Activate(side != 0);
        if (side) v.block->color = SideBlockColor(side);
      }
      if (v.placed) v.placed->node().Activate(placed[r][c] != 0);
      if (v.cleared) v.cleared->node().Activate(cleared[r][c] != 0);
    }
  }

  const int turns = TurnCount();
  const bool en = English();
  if (_turnText)
    _turnText->text = en ? fmt::format("Turn {} of {}  ·  {}, turn {} of {}", _turn + 1, turns,
                                       SideWord(_replay, t.side, en), t.turnNumber, Const::GAME_END_TURN)
                         : fmt::format("{} / {}手目　·　{}の{} / {}ターン目", _turn + 1, turns,
                                       SideWord(_replay, t.side, en), t.turnNumber, Const::GAME_END_TURN);
  if (_detailText) {
    const int squares = static_cast<int>(Rules::SquaresOf(t.placement).size());
    std::string d;
    if (en) {
      d = t.placed ? "Placed " + Plural(squares, "square", "squares")
                   : std::string("No piece placed (passed or out of time)");
      if (t.lines > 0) d += fmt::format("  ·  cleared {}  ·  took {}", Plural(t.lines, "line", "lines"),
                                        Plural(t.rowsTaken, "row", "rows"));
    } else {
      d = t.placed ? fmt::format("{}マス配置", squares) : std::string("配置なし（パスまたは時間切れ）");
      if (t.lines > 0) d += fmt::format("　·　{}ライン消去　·　{}列獲得", t.lines, t.rowsTaken);
    }
    // A negative value means the record has no time for this turn.
    const float s = MatchReplay::TurnSeconds(t);
    if (en)
      d += s >= 0 ? fmt::format("\nTurn took {:.1f} s here (turn clock not recorded)", s)
                  : std::string("\nTurn clock not recorded");
    else
      d += s >= 0 ? fmt::format("\nこの手の時間 {:.1f} 秒（ターンの持ち時間は記録なし）", s)
                  : std::string("\nターンの持ち時間は記録なし");
    _detailText->text = d;
  }
  if (_rowsText) {
    // Stays empty when the record has no result, so the last turn then reads just "match over".
    const std::string over = _replay.result.empty() ? std::string() : (en ? ": " : "：") + ResultWord(_replay.result, en);
    std::string rows = en ? fmt::format("Rows held: you {}  ·  opponent {}", ownAfter, Rules::kRows - ownAfter)
                          : fmt::format("獲得列: あなた {}　·　相手 {}", ownAfter, Rules::kRows - ownAfter);
    if (t.ended) rows += (en ? "  ·  match over" : "　·　対戦終了") + over;
    _rowsText->text = rows;
  }
  // A single turn would make the divisor `turns - 1` zero.
  if (_slider && turns > 1) {
    // Held around SetValue so that the slider callback ignores a change made here instead of
    // calling ShowTurn from inside Draw.
    _syncingSlider = true;
    _slider->SetValue(static_cast<float>(_turn) / static_cast<float>(turns - 1));
    _syncingSlider = false;
  }
}

}  // namespace review
