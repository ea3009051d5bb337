// Rules::Match: one match followed call by call, in the order the calls were
// made: the board in the master's numbering, the row count, whose turn it is,
// the turns each side has ended, where the turn stands, and the result once
// the board and counts give one. Each call is checked before it is applied;
// an illegal one changes nothing and says why.
//
//   Rules::Match m;
//   if (Rules::Reject why = m.Place(sender, grid); why != Rules::Reject::None) drop(Rules::ReasonText(why));
//
// Grids come in the sender's numbering, as they travel. Small and fixed in
// size: the room server keeps one per room.
#pragma once

#include <cstdint>

#include "rules/Board.h"

namespace Rules {

enum class Reject : uint8_t {
  None,
  BadSide,          // a side that is not 1 or 2, or not the sender's
  NotYourTurn,
  SecondPlacement,
  NotAPiece,        // not a catalogue shape of 1 to 4 squares
  CellTaken,
  OutsideArea,
  LinesNotCleared,  // the turn ended with a full line on the board
  NoFullLine,
  WrongClearGrid,
  WrongLineCount,
  WrongOwnerGrid,
  TurnNotOver,      // a turn change while the mover still owes its line check or its result
  WrongResult,
  NotStarter,       // the match is started by the master, once
  MatchOver,
  Malformed,        // arguments of the wrong kind, count or range
  kCount
};
// Short text for logs and metric labels ("not_your_turn" style for metrics: see MetricName).
const char* ReasonText(Reject r);
const char* MetricName(Reject r);

class Match {
 public:
  // Where the mover's turn stands.
  enum class Phase : uint8_t {
    Move,      // the mover may place once, or end the turn (a pass, a time-out)
    Placed,    // placed: the line check follows (DeleteBlock or TurnChange)
    Captured,  // lines cleared: the turn change follows, or the result at 8 rows
    Result,    // the board or the turn count gives a result; only that GameEnd may follow
    Ended,
  };

  Reject Start(int sender);
  Reject Place(int sender, const Cells& grid);
  Reject Clear(int sender, const Cells& clear, const Cells& owners, int lineCnt);
  Reject EndTurn(int sender, int side);
  Reject End(int sender, int winner, bool draw);

  // Puts blocks on the board with no turn (set-ups of tests); grid in the master's numbering.
  void Seed(const Cells& masterView);
  void SetMasterRows(int rows) { _masterRows = static_cast<int8_t>(rows); }

  const Cells& Blocks() const { return _blocks; }  // master's numbering
  Cells BlocksOf(int side) const;                  // in that side's numbering
  int RowsOf(int side) const { return side == kMaster ? _masterRows : kRows - _masterRows; }
  int Mover() const { return _turn; }
  // The side whose call the match waits for: the mover, or at the result
  // the side that sends it (0 before the start and once it has ended).
  int Due() const {
    if (!_started || _phase == Phase::Ended) return 0;
    return _phase == Phase::Result ? _resultBy : _turn;
  }
  int TurnCnt(int side) const { return _ended[side == kMaster ? 0 : 1] + 1; }
  Phase State() const { return _phase; }
  bool Started() const { return _started; }
  // The result the board and counts give (Result and Ended only).
  Result Expected() const { return _result; }

 private:
  Reject MoverCheck(int sender) const;

  Cells _blocks{};
  int8_t _masterRows = kStartRows;
  int8_t _turn = kMaster;
  int8_t _ended[2] = {0, 0};
  int8_t _resultBy = 0;  // the side that sends the GameEnd
  Phase _phase = Phase::Move;
  bool _started = false;
  Result _result{};
};

}  // namespace Rules
