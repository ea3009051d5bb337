/*
 * Drives and inspects a match held by two app copies, working on each copy's ClientManager
 * directly. Reads turn the 8 by 8 area list into plain grids. Set-up writes the same blocks to
 * both copies so that their boards agree. The win helpers build on this: they wait for the turn to
 * settle, seed nearly full rows, then make the last placement on the winner's copy.
 */
#include "tests/support/MatchProbe.h"

#include "main_screen/MainManager.h"
#include "match/Area.h"
#include "match/ClientManager.h"
#include "pieces/Block.h"
#include "pieces/HoldBlock.h"
#include "pieces/Panel.h"
#include "pieces/PlacementBlock.h"
#include "platform/RoomService.h"

namespace probe {

bool CreateMatches(TwoCopies& tc) {
  // Only copy A is asked; when it is in no room, both copies are put into the same one.
  if (!tc.A().rooms().InRoom()) {
    // No matchmaking in this build: one room by hand, then the match as matchmaking would make it.
    for (lf::App* app : {&tc.A(), &tc.B()}) {
      if (!app->rooms().IsConnected()) app->rooms().Connect("v1.0.0");
      app->rooms().JoinOrCreateRoom("probe", lf::RoomOptions{});
    }
    tc.Step(1);
    MainOf(tc.A())->CreateGame();
    MainOf(tc.B())->CreateGame();
    return true;
  }
  return tc.StepUntilMatchCreated();
}

bool StartMatch(TwoCopies& tc, int maxFrames) { return CreateMatches(tc) && tc.StepUntilPlaying(maxFrames); }

namespace {
// Calls f on each cell. Without a match, or before the board has its 8 rows, the grid comes back
// as MakeGrid made it, so a caller can't tell that case from the values alone.
template <class F>
BoardGrid Read(lf::App& app, F f) {
  BoardGrid g = Common::MakeGrid();
  ClientManager* cm = ClientOf(app);
  if (!cm || cm->AreaList().size() != 8) return g;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) g[r][c] = f(*cm->AreaList()[r][c]);
  return g;
}
}  // namespace

BoardGrid Blocks(lf::App& app) {
  return Read(app, [](const Area& a) { return a.Block() ? a.Block()->State() : 0; });
}
BoardGrid Owners(lf::App& app) {
  // -1 marks a cell that has no panel.
  return Read(app, [](const Area& a) { return a.Panel() ? a.Panel()->State() : -1; });
}
BoardGrid Flags(lf::App& app) {
  return Read(app, [](const Area& a) { return a.PlacementFlg() ? 1 : 0; });
}

// Positions count from a reference cell at (2, 2), so a block with PositionY 3 and PositionX 2
// becomes (1, 0). A null piece gives no squares.
std::vector<std::pair<int, int>> Squares(const HoldBlock* hb) {
  std::vector<std::pair<int, int>> out;
  if (!hb) return out;
  for (const auto& row : hb->BlockList())
    for (const PlacementBlock* pb : row)
      if (pb) out.emplace_back(pb->PositionY() - 2, pb->PositionX() - 2);
  return out;
}

// Every square must be on the board and free, but one flagged square is enough. With offset (1,
// 0), a drop at row 7 reaches row 8 and is refused. A null piece has no squares, so nothing is
// flagged and the answer is false.
bool Legal(lf::App& app, const HoldBlock* hb, int row, int col) {
  ClientManager* cm = ClientOf(app);
  if (!cm || !cm->CheckNowTurn() || cm->BlockSetFlg()) return false;
  bool flagged = false;
  for (auto [dr, dc] : Squares(hb)) {
    const int r = row + dr, c = col + dc;
    if (r < 0 || r > 7 || c < 0 || c > 7) return false;
    const Area* a = cm->AreaList()[r][c];
    if (a->Block()) return false;
    flagged = flagged || a->PlacementFlg();
  }
  return flagged;
}

// An index outside the hand gives an empty list. Only reference cells on the board are tried.
std::vector<std::pair<int, int>> LegalDrops(lf::App& app, int handIndex) {
  std::vector<std::pair<int, int>> out;
  ClientManager* cm = ClientOf(app);
  if (!cm || handIndex < 0 || handIndex >= static_cast<int>(cm->HoldBlockList().size())) return out;
  const HoldBlock* hb = cm->HoldBlockList()[static_cast<size_t>(handIndex)];
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      if (Legal(app, hb, r, c)) out.emplace_back(r, c);
  return out;
}

void SeedBlocks(TwoCopies& tc, int side, const BoardGrid& masterView) { SeedBlocks(tc.A(), tc.B(), side, masterView); }

void SeedBlocks(lf::App& a, lf::App& b, int side, const BoardGrid& masterView) {
  BoardGrid g = Common::MakeGrid();
  // Any nonzero cell counts as a block and takes the side's value.
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) g[r][c] = masterView[r][c] ? side : 0;
  // In the placing side's own numbering, as a placement would travel.
  const BoardGrid sent = side == Common::Const::MASTER ? g : Common::TurnGrid(g);
  // Both copies must already have a match, as the pointer is not checked. The flags are recomputed
  // after the blocks are in.
  for (lf::App* app : {&a, &b}) {
    ClientManager* cm = ClientOf(*app);
    cm->UpdateBlock(sent, static_cast<ClientManager::PLAYER_TYPE>(side));
    cm->CancelCall("AreaUpdateCheck");  // seeding is not a turn
    cm->UpdatePlacementArea();
    cm->SyncRulesBoard();
  }
}

bool WinMatch(TwoCopies& tc, lf::App& winner, int maxFrames) {
  if (!StartWin(tc, winner)) return false;
  ClientManager* w = ClientOf(winner);
  ClientManager* o = ClientOf(tc.Other(winner));
  // Waits for both copies, since the result may show on one before the other.
  return tc.StepUntil([&] { return w->GameEndFlg() && o->GameEndFlg(); }, maxFrames);
}

bool StartWin(TwoCopies& tc, lf::App& winner) {
  ClientManager* w = ClientOf(winner);
  ClientManager* o = ClientOf(tc.Other(winner));
  if (!w || !o) return false;
  if (!w->CheckNowTurn()) {
    o->PassTurn();
    // The turn is checked again because settling also succeeds when the match has ended.
    if (!StepUntilSettled(tc) || !w->CheckNowTurn()) return false;
  }
  PlaceWinningFour(winner, tc.Other(winner));
  return true;
}

void PlaceWinningFour(lf::App& winner, lf::App& other) {
  // The winner's rows 0 ... 3 full but for column 0, in the master's numbering.
  ClientManager* w = ClientOf(winner);
  const int side = w->PlayerTypeint();
  BoardGrid rows = Common::MakeGrid();
  for (int r = 0; r < 4; ++r)
    for (int c = 1; c < 8; ++c) rows[r][c] = 1;
  // SeedBlocks takes the master's numbering, so a grid for the other side is turned here and
  // turned again there before it is applied.
  SeedBlocks(winner, other, side, side == Common::Const::MASTER ? rows : Common::TurnGrid(rows));
  BoardGrid four = Common::MakeGrid();
  // Cells (0, 0) to (3, 0) each join the seven seeded blocks of their row, which makes four full
  // rows of eight.
  for (int r = 0; r < 4; ++r) four[r][0] = side;
  w->UpdateBlockList(four);
}

// B is the answer whenever A is not to move, even if A has no match; B itself is not asked.
lf::App& Mover(TwoCopies& tc) {
  ClientManager* ca = ClientOf(tc.A());
  return ca && ca->CheckNowTurn() ? tc.A() : tc.B();
}

bool StepUntilSettled(TwoCopies& tc, int maxFrames) {
  return tc.StepUntil(
      [&] {
        ClientManager* ca = ClientOf(tc.A());
        ClientManager* cb = ClientOf(tc.B());
        if (!ca || !cb) return false;
        // An ended match counts as settled, so callers that need a live turn must check for it.
        if (ca->GameEndFlg() || cb->GameEndFlg()) return true;
        const bool checking = ca->CallPending("AreaUpdateCheck") || cb->CallPending("AreaUpdateCheck");
        // The copies can change turn on different frames, so equal flags alone are not enough:
        // captures must be over and both clocks running too.
        return !checking && ca->TurnFlg() == cb->TurnFlg() && !ca->DeleteNowFlg() && !cb->DeleteNowFlg() &&
               ca->TimeLimitRunning() && cb->TimeLimitRunning();
      },
      maxFrames);
}

}  // namespace probe
