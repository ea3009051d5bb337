// MoveMarks: what helps a player follow the opponent. The opponent's last
// placement is outlined on the board for 1.5 s; a capture lays a band over
// the rows that changed hands and shows the line count beside it for a while
// after the clear's own banner has gone. Looks only: nothing in the match
// waits on them.
//
//   marks->ShowLastMove(grid);                 // the placement, in this copy's numbering
//   marks->ShowCapture(3, 5, true, 2);         // rows 3 and 4 taken by this side with 2 lines
#pragma once

#include <string>
#include <vector>

#include "common/BoardGrid.h"
#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/Routine.h"

namespace lf {
class Node;
class SpriteRenderer;
class Text;
}  // namespace lf

class MoveMarks : public lf::Component {
 public:
  static constexpr float kLastMoveTime = 1.5f;
  static constexpr float kCaptureTime = 2.2f;
  static constexpr lf::Color kOutline{1.0f, 0.86f, 0.2f, 1};
  static constexpr float kOutlineWidth = 0.07f;

  // --- bound by the layout ---
  lf::Node* _board = nullptr;         // the board's frame (cell centres at -2.24 + 0.64 k)
  lf::Text* _captureText = nullptr;   // the line count beside the band

  void ShowLastMove(const Common::BoardGrid& grid);
  void ShowCapture(int rowFrom, int rowTo, bool byLocalSide, int lines);
  // The count beside the band: "+2 ROWS  (2 LINES)", or "+2列  (2ライン)" in Japanese.
  static std::string CaptureWords(bool byLocalSide, int rows, int lines, bool english);

  // Read by tests: the outline's bars that are shown, and whether the band is up.
  std::vector<const lf::SpriteRenderer*> OutlineShown() const;
  bool CaptureShown() const;

 private:
  lf::SpriteRenderer* Bar(size_t i);
  lf::Routine HideOutlineLater();
  lf::Routine HideCaptureLater();

  std::vector<lf::SpriteRenderer*> _bars;
  lf::SpriteRenderer* _band = nullptr;
  lf::RoutineHandle _outlineRoutine;
  lf::RoutineHandle _captureRoutine;
};
