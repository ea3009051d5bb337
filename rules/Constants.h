// The numbers the rules are made of: the board's size, the two sides, the
// turn time and the turn limit. The rest of the game takes them from here (common/Const.h names
// them again for the game's code), so the rules depend on nothing above them.
//
//   if (Rules::IsSide(sender) && sender != Rules::kMaster) ...
#pragma once

namespace Rules {

inline constexpr int kRows = 8;
inline constexpr int kCols = 8;
// The match ends at the turn change after the master's fifteenth turn.
inline constexpr int kEndTurn = 15;
inline constexpr float kTurnSeconds = 30.0f;  // each turn's clock

// The two sides; also the owner mark of cells (0 = none).
inline constexpr int kMaster = 1;
inline constexpr int kGuest = 2;

// A side value that came from outside (the other copy, a grid cell).
inline constexpr bool IsSide(int v) { return v == kMaster || v == kGuest; }
inline constexpr int Other(int side) { return side == kMaster ? kGuest : kMaster; }

}  // namespace Rules
