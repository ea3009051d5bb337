// Small helpers the match controller's files share (match/ClientManager*.cpp,
// match/Match*.cpp): the board's size, the log tag, the two grid forms (as
// they travel, as the rules read them) and the labels' null-safe setters.
// Not for use outside match/.
#pragma once

#include <string>

#include "common/BoardGrid.h"
#include "common/Const.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "rules/Board.h"

namespace ClientManagerParts {

inline constexpr const char* kTag = "match";
inline constexpr int kRows = Common::Const::NUM_HEIGHT;
inline constexpr int kCols = Common::Const::NUM_WIDTH;

// A grid whose cells were checked to lie within a small range.
inline Rules::Cells CellsOf(const BoardGrid& g) {
  Rules::Cells out{};
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) out[r][c] = static_cast<int8_t>(g[r][c]);
  return out;
}

inline BoardGrid GridOf(const Rules::Cells& g) {
  BoardGrid out = Common::MakeGrid();
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) out[r][c] = g[r][c];
  return out;
}

inline void SetLabel(lf::Text* t, const std::string& s) {
  if (t) t->text = s;
}

inline void ShowLabel(lf::Text* t, bool on) {
  if (t) t->node().Activate(on);
}

}  // namespace ClientManagerParts
