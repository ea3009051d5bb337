// ReviewManager: the root of the "Review" screen. It holds one recorded
// match (MatchReplay) and shows it a turn at a time from the side of the
// player who recorded it: the board once the piece is down, the placed
// squares, the cleared lines, the rows taken and the rows each side holds.
// PREV / NEXT, the Left / Right arrow keys and the slider move between turns;
// BACK returns to the Title screen. A record that cannot be reviewed shows
// its reason in place of the board (and in the log). Its texts are in the
// language "LanguageKey" names; the refusal's reason stays as logged.
//
// The layout (ReviewLayout.cpp) builds the nodes and binds them here; the
// record comes from app.args["replay"] when the screen starts, or Show().
#pragma once

#include <array>
#include <string>

#include "platform/Component.h"
#include "platform/Math.h"
#include "review/MatchReplay.h"
#include "rules/Board.h"

namespace lf {
class Image;
class Node;
class Slider;
class Text;
}  // namespace lf

namespace review {

// The drawn parts of one cell of the board.
struct CellView {
  lf::Image* ground = nullptr;  // the owner's tint
  lf::Image* block = nullptr;   // on a node that is active while a block stands here
  lf::Image* placed = nullptr;  // frame round a square placed in this turn
  lf::Image* cleared = nullptr; // mark on a cell of a cleared line
};

class ReviewManager : public lf::Component {
 public:
  // --- bound by the layout ---
  std::array<std::array<CellView, Rules::kCols>, Rules::kRows> _cells{};  // [row][col], the player's numbering
  lf::Text* _summaryText = nullptr;
  lf::Text* _turnText = nullptr;
  lf::Text* _detailText = nullptr;
  lf::Text* _rowsText = nullptr;
  lf::Text* _errorText = nullptr;
  lf::Slider* _slider = nullptr;
  lf::Node* _boardView = nullptr;  // board, texts and controls: hidden when the record is refused
  lf::Node* _errorView = nullptr;

  // Loads the record at path and shows its first turn; false (shown and logged) when refused.
  bool Open(const std::string& path);
  // Shows a replay that is already loaded (a refused one shows its error).
  void Show(MatchReplay replay);

  void Next() { ShowTurn(_turn + 1); }
  void Prev() { ShowTurn(_turn - 1); }
  void ShowTurn(int index);  // clamped to the turns there are
  void Back();

  int TurnIndex() const { return _turn; }
  int TurnCount() const { return static_cast<int>(_replay.turns.size()); }
  const MatchReplay& Replay() const { return _replay; }

 protected:
  void OnStarted() override;
  void OnFrame() override;

 private:
  void Draw();
  void Refused();
  bool English();  // the texts follow "LanguageKey" (Japanese when nothing is stored)

  MatchReplay _replay;
  int _turn = 0;
  bool _syncingSlider = false;
};

// The colours the screen draws with (tests tell the sides apart by them).
lf::Color SideBlockColor(int side);

}  // namespace review
