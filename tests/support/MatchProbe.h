// MatchProbe: reads and sets up the match of a two-copy run for the rules
// tests: the board as grids (blocks, owners, placement flags), the squares of a
// hand piece, legal drops, seeding blocks on both copies, and waiting for a
// turn to settle.
#pragma once

#include <utility>
#include <vector>

#include "common/BoardGrid.h"
#include "tests/support/TwoCopies.h"

class HoldBlock;

namespace probe {

// Builds both matches (as below) and steps no further: no card has crossed yet.
bool CreateMatches(TwoCopies& tc);
// Builds both matches (through matchmaking, or by joining one room by hand
// when this build has no matchmaking) and plays until both first-turn clocks run.
bool StartMatch(TwoCopies& tc, int maxFrames = 2400);

BoardGrid Blocks(lf::App& app);   // block state per cell, 0 = free
BoardGrid Owners(lf::App& app);   // panel state per cell
BoardGrid Flags(lf::App& app);    // 1 where the placement flag is set

// Offsets (row, col) of a hand piece's squares from its reference cell.
std::vector<std::pair<int, int>> Squares(const HoldBlock* hb);
// True when the piece with its reference cell on (row, col) would be accepted.
bool Legal(lf::App& app, const HoldBlock* hb, int row, int col);
// Every accepted (row, col) for hand piece i.
std::vector<std::pair<int, int>> LegalDrops(lf::App& app, int handIndex);

// Puts blocks of `side` on both boards without a turn: `grid` is in the master's
// numbering (1 where a block goes). Placement flags are recomputed on both.
void SeedBlocks(TwoCopies& tc, int side, const BoardGrid& masterView);
// The same for any two copies in one match (a copy and the computer's, say).
void SeedBlocks(lf::App& a, lf::App& b, int side, const BoardGrid& masterView);

// A copy that moves next: the one whose side is to move on its own board.
lf::App& Mover(TwoCopies& tc);
// Steps until no line check is due, both copies agree whose turn it is, no
// capture runs and both clocks run (or the match has ended).
bool StepUntilSettled(TwoCopies& tc, int maxFrames = 1200);

// Ends the match with a win of `winner` that the rules give: it moves (the
// other copy passes first when needed) and clears its four rows at once with
// a straight four, which takes the opponent's last rows. Returns once both
// copies show the result (false if they do not within maxFrames).
bool WinMatch(TwoCopies& tc, lf::App& winner, int maxFrames = 900);
// The same up to the winning placement, stepping no further than a pass needs.
bool StartWin(TwoCopies& tc, lf::App& winner);
// The winning placement alone, on the winner's turn: its four rows seeded full
// but for one column, then a straight four dropped into it.
void PlaceWinningFour(lf::App& winner, lf::App& other);

}  // namespace probe
