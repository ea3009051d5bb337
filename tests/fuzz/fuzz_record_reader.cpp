// The match record reader behind the Review screen: whatever bytes a record
// file holds (cut, damaged, hand-edited, of another version), reading it
// either refuses it with a reason or gives turns the rules stand behind. A
// read record is refused again once its last line is cut, and reading is the
// same every time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "review/MatchReplay.h"
#include "review/RecordJson.h"
#include "rules/Board.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool CellsIn(const Rules::Cells& g, int lo, int hi) {
  for (const auto& row : g)
    for (int v : row)
      if (v < lo || v > hi) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  review::JsonValue v;
  std::string why;
  if (!review::ParseJson(text, v, why)) Check(!why.empty());

  review::MatchReplay r;
  const bool ok = review::LoadReplay(text, r);
  Check(ok == r.ok);
  if (!ok) {
    Check(!r.error.empty());
    Check(r.turns.empty());
    return 0;
  }
  Check(!r.turns.empty());
  Check(r.ownSide == 1 || r.ownSide == 2);
  Check(r.matchNumber >= 1 && r.matchNumber <= r.matchesInRecord);
  for (const review::ReviewTurn& t : r.turns) {
    Check(t.side == 1 || t.side == 2);
    Check(t.turnNumber >= 1);
    Check(CellsIn(t.boardPlaced, 0, 2) && CellsIn(t.boardAfter, 0, 2) && CellsIn(t.cleared, 0, 1));
    Check(t.masterRowsBefore >= 0 && t.masterRowsBefore <= Rules::kRows);
    Check(t.masterRowsAfter >= 0 && t.masterRowsAfter <= Rules::kRows);
    // The cleared cells are the full lines of the placed board, as the mover sees it.
    Rules::Cells full{};
    const Rules::Cells mover = t.side == 1 ? t.boardPlaced : Rules::Turn(t.boardPlaced);
    const int lines = Rules::FullLines(mover, full);
    if (t.lines > 0) Check(lines == t.lines && (t.side == 1 ? full : Rules::Turn(full)) == t.cleared);
    for (int row = 0; row < Rules::kRows; ++row)
      for (int c = 0; c < Rules::kCols; ++c)
        if (t.placement[row][c]) Check(t.placed && t.boardPlaced[row][c] == t.side);
  }
  // The same text reads the same.
  review::MatchReplay again;
  Check(review::LoadReplay(text, again) && again.turns.size() == r.turns.size() && again.result == r.result);
  // Without its final newline the last line is cut, and the record is refused.
  review::MatchReplay cut;
  Check(!review::LoadReplay(text.substr(0, size - 1), cut) && !cut.error.empty());
  return 0;
}
