// MatchReplay: one recorded match rebuilt turn by turn. It reads a match
// record (docs/record.md), follows the match's remote calls with the rules
// the referee uses (Rules::Match), and keeps, for each turn, the board after
// the placement, the placed squares, the cleared lines, the rows taken and
// the rows each side holds. Nothing of a turn is drawn or guessed here: a call
// the rules refuse makes the whole record refused.
//
// A record that is cut mid-line, is not JSON, is of another format, holds no
// started match or a call the rules refuse is refused with a message that
// says what and on which line; it never crashes.
//
//   review::MatchReplay replay;
//   if (!review::LoadReplay(text, replay)) log.Error("review", replay.error);
//   const review::ReviewTurn& t = replay.turns[3];
//   Rules::Cells seen = replay.ViewOf(t.boardPlaced);   // from the player's side
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/Board.h"

namespace review {

// The record format this game writes and reads.
inline constexpr int kRecordFormat = 1;
// A record file larger than this is refused before it is read (a whole match is some 30 KB).
inline constexpr size_t kRecordMaxBytes = 8 * 1024 * 1024;

// One turn: from its start (GameStart or the last TurnChange) to its end.
// Boards are in the master's numbering.
struct ReviewTurn {
  int side = 0;          // whose turn (1 master, 2 guest)
  int turnNumber = 0;    // that side's turn, 1 ... 15
  bool placed = false;   // false: passed or ran out of time
  Rules::Cells placement{};    // the placed squares (the side's value), empty when none
  Rules::Cells boardPlaced{};  // the board once the piece is down, before any clear
  Rules::Cells cleared{};      // 1 on the cleared cells
  int lines = 0;               // lines cleared
  int rowsTaken = 0;           // rows the mover captured
  Rules::Cells boardAfter{};   // after the clear and the push-back
  int masterRowsBefore = Rules::kStartRows;
  int masterRowsAfter = Rules::kStartRows;
  // This copy's frames when the turn started and ended (0 when not known): the
  // record keeps frames, not the turn clock, so this is the time the turn took here.
  uint64_t startFrame = 0, endFrame = 0;
  bool ended = false;  // the match ended with this turn
  int firstLine = 0, lastLine = 0;  // where the turn is in the record (1-based)
};

struct MatchReplay {
  bool ok = false;
  std::string error;  // why the record was refused
  int ownSide = 0;    // the side of the copy that wrote the record
  int matchNumber = 0;  // which match of the record (1 = the first room joined)
  int matchesInRecord = 0;
  std::string result;   // "Win", "Lose", "Draw", "OpponentLeft", "Disconnected"; empty when not recorded
  int winner = 0;
  bool draw = false;
  std::vector<ReviewTurn> turns;

  // A board in the master's numbering as the player who wrote the record saw it.
  Rules::Cells ViewOf(const Rules::Cells& master) const;
  // Rows held by the player and by the opponent, from a master row count.
  int OwnRows(int masterRows) const;
  // Seconds the turn took on this copy's clock (frames are 1/60 s); negative when unknown.
  static float TurnSeconds(const ReviewTurn& t);
};

// Reads a whole record. `match` picks the match (1 = first); 0 picks the last
// match that started. False (and replay.error) when the record is refused.
bool LoadReplay(std::string_view text, MatchReplay& replay, int match = 0);
// Reads the file at path (refused when missing, unreadable or too large).
bool LoadReplayFile(const std::string& path, MatchReplay& replay, int match = 0);

}  // namespace review
