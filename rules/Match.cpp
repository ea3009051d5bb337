/*
 * Referees one match by replaying its calls against its own copy of the board. Each call passes
 * its checks before anything is written, so a refused call leaves the state as it was. A turn goes
 * from Move through Placed, and through Captured if lines were cleared, until EndTurn hands it
 * over; a full set of rows or the turn limit leads to Result, and End closes the match. Board and
 * row count are kept in the master's numbering, while grids arrive in the sender's, so they are
 * turned on the way in and out.
 */
#include "rules/Match.h"

namespace Rules {

namespace {

// A half turn undoes itself, so the same call converts from a side's numbering to the master's and
// back.
Cells InMaster(const Cells& g, int side) { return side == kMaster ? g : Turn(g); }

}  // namespace

const char* ReasonText(Reject r) {
  switch (r) {
    case Reject::None: return "legal";
    case Reject::BadSide: return "side is not the sender's";
    case Reject::NotYourTurn: return "not the sender's turn";
    case Reject::SecondPlacement: return "second placement in one turn";
    case Reject::NotAPiece: return "not a piece of the catalogue";
    case Reject::CellTaken: return "a square on a taken cell or off the board";
    case Reject::OutsideArea: return "no square in the placement area";
    case Reject::LinesNotCleared: return "the turn ends with a full line on the board";
    case Reject::NoFullLine: return "no full line to clear";
    case Reject::WrongClearGrid: return "cleared cells are not the full lines";
    case Reject::WrongLineCount: return "line count does not match the full lines";
    case Reject::WrongOwnerGrid: return "owner grid is not the capture";
    case Reject::TurnNotOver: return "turn change before the turn is over";
    case Reject::WrongResult: return "a result the board and turn counts do not give";
    case Reject::NotStarter: return "the match is started by the master, once";
    case Reject::MatchOver: return "the match is over";
    case Reject::Malformed: return "arguments of the wrong kind, count or range";
    // There is no default case, so a compiler that warns about unhandled enum values can point out
    // a new reason without a text.
    case Reject::kCount: break;
  }
  return "unknown";
}

// Parallel to ReasonText: a reason added to the enum needs an entry in both, or it is reported as
// "unknown".
const char* MetricName(Reject r) {
  switch (r) {
    case Reject::None: return "legal";
    case Reject::BadSide: return "bad_side";
    case Reject::NotYourTurn: return "not_your_turn";
    case Reject::SecondPlacement: return "second_placement";
    case Reject::NotAPiece: return "not_a_piece";
    case Reject::CellTaken: return "cell_taken";
    case Reject::OutsideArea: return "outside_area";
    case Reject::LinesNotCleared: return "lines_not_cleared";
    case Reject::NoFullLine: return "no_full_line";
    case Reject::WrongClearGrid: return "wrong_clear_grid";
    case Reject::WrongLineCount: return "wrong_line_count";
    case Reject::WrongOwnerGrid: return "wrong_owner_grid";
    case Reject::TurnNotOver: return "turn_not_over";
    case Reject::WrongResult: return "wrong_result";
    case Reject::NotStarter: return "not_starter";
    case Reject::MatchOver: return "match_over";
    case Reject::Malformed: return "malformed";
    case Reject::kCount: break;
  }
  return "unknown";
}

Cells Match::BlocksOf(int side) const { return InMaster(_blocks, side); }

void Match::Seed(const Cells& masterView) {
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c)
      if (masterView[r][c] && !_blocks[r][c]) _blocks[r][c] = masterView[r][c];
}

// The order decides which reason is reported. While a result is pending, even the side whose turn
// it is gets TurnNotOver, because only End may follow.
Reject Match::MoverCheck(int sender) const {
  if (!IsSide(sender)) return Reject::BadSide;
  if (_phase == Phase::Ended) return Reject::MatchOver;
  if (_phase == Phase::Result) return Reject::TurnNotOver;
  if (sender != _turn) return Reject::NotYourTurn;
  return Reject::None;
}

Reject Match::Start(int sender) {
  if (_phase == Phase::Ended) return Reject::MatchOver;
  if (sender != kMaster || _started) return Reject::NotStarter;
  _started = true;
  return Reject::None;
}

// Accepts one piece per turn; moving on to Placed is what makes a second one fail.
Reject Match::Place(int sender, const Cells& grid) {
  if (Reject r = MoverCheck(sender); r != Reject::None) return r;
  if (_phase != Phase::Move) return Reject::SecondPlacement;
  const std::vector<Square> squares = SquaresOf(grid);
  for (Square q : squares)
    if (grid[q.row][q.col] != sender) return Reject::BadSide;
  if (!IsCatalogueShape(squares)) return Reject::NotAPiece;
  const Cells own = BlocksOf(sender);
  for (Square q : squares)
    if (own[q.row][q.col]) return Reject::CellTaken;
  if (!CanPlace(own, PlacementArea(own, sender), squares)) return Reject::OutsideArea;
  Seed(InMaster(grid, sender));
  _phase = Phase::Placed;
  return Reject::None;
}

Reject Match::Clear(int sender, const Cells& clear, const Cells& owners, int lineCnt) {
  if (Reject r = MoverCheck(sender); r != Reject::None) return r;
  // Before a placement there is nothing to clear; after a capture the lines of this turn are
  // already settled and only the turn change is due.
  if (_phase != Phase::Placed) return _phase == Phase::Move ? Reject::NoFullLine : Reject::TurnNotOver;
  const Cells own = BlocksOf(sender);
  // The expected result is worked out from the referee's own board, and the sender's grid, count
  // and owners must match it exactly.
  Cells want{};
  const int lines = FullLines(own, want);
  if (lines == 0) return Reject::NoFullLine;
  if (clear != want) return Reject::WrongClearGrid;
  if (lineCnt != lines) return Reject::WrongLineCount;
  const int rows = RowsOf(sender);
  // With 4 rows and 2 lines, the grid must show the sender on rows 0 to 5 and the opponent on 6
  // and 7.
  if (owners != CaptureOwners(OwnerBand(sender, rows), sender, lines)) return Reject::WrongOwnerGrid;

  // Clear, then push the loser's blocks back in the loser's numbering.
  const int loser = Other(sender);
  Cells board = own;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c)
      if (want[r][c]) board[r][c] = 0;
  Cells loserView = Turn(board);
  // Must run before `_masterRows` is updated, because the push covers the rows the loser held
  // before the capture. If the loser had 4 rows and 2 lines were cleared, its rows 2 and 3 move to
  // 0 and 1, and blocks on 0 and 1 are lost.
  PushBack(loserView, RowsOf(loser), lines);
  _blocks = InMaster(loserView, loser);
  const int after = RowsAfterCapture(rows, lines, true);
  // The count is stored for the master only: a guest who now holds 6 rows leaves the master 2.
  _masterRows = static_cast<int8_t>(sender == kMaster ? after : kRows - after);
  _phase = Phase::Captured;
  // Holding all 8 rows replaces Captured by Result, so no turn change is accepted and the sender
  // must report its own win.
  if (HoldsAllRows(after)) {
    _phase = Phase::Result;
    _resultBy = static_cast<int8_t>(sender);
    _result = {sender, false};
  }
  return Reject::None;
}

Reject Match::EndTurn(int sender, int side) {
  if (Reject r = MoverCheck(sender); r != Reject::None) return r;
  if (side != sender) return Reject::BadSide;
  // Only a placement can leave a line check owed. A pass, still in Move, and a turn that has
  // already captured go straight on.
  if (_phase == Phase::Placed) {
    Cells clear{};
    if (FullLines(BlocksOf(sender), clear) > 0) return Reject::LinesNotCleared;
  }
  // TurnCnt is the number of ended turns plus one. When the master ends its fifteenth turn it
  // reads 15 and play goes on; at the guest's next turn change it reads 16 and the limit applies.
  if (TurnLimitReached(TurnCnt(kMaster))) {
    // The master's copy ends the match here instead of handing the turn over.
    _turn = static_cast<int8_t>(Other(sender));
    _phase = Phase::Result;
    // The master reports a result by turn limit whoever's call led to it. The ended turn is not
    // counted in `_ended` on this path.
    _resultBy = kMaster;
    _result = TurnLimitResult(_masterRows);
    return Reject::None;
  }
  _ended[sender == kMaster ? 0 : 1] += 1;
  _turn = static_cast<int8_t>(Other(sender));
  _phase = Phase::Move;
  return Reject::None;
}

// Only the side noted in `_resultBy` may close the match, and only with the result already worked
// out here.
Reject Match::End(int sender, int winner, bool draw) {
  if (!IsSide(sender) || !IsSide(winner)) return Reject::BadSide;
  if (_phase == Phase::Ended) return Reject::MatchOver;
  if (_phase != Phase::Result || sender != _resultBy) return Reject::WrongResult;
  // Winner and draw flag must both match. A draw is expected as the master with `draw` set, so a
  // draw naming the guest is refused.
  if (!(Result{winner, draw} == _result)) return Reject::WrongResult;
  _phase = Phase::Ended;
  return Reject::None;
}

}  // namespace Rules
