/*
 * Builds the review screen as a tree of nodes and hands the parts that change to a ReviewManager.
 * BuildReviewLayout creates the manager first, because Board and the later steps store their
 * texts, cells and views in its fields. The buttons call back into the same manager. The board
 * view and the error view are siblings under one canvas, and only the error view starts hidden.
 */
#include "review/ReviewLayout.h"

#include <string>

#include "common/LocalText.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/UiBuild.h"
#include "platform/AssetNames.h"
#include "review/ReviewManager.h"

namespace review {

namespace {

using namespace lf::ui;  // App, Node, Vec2, Color and the shared steps: Rect, Fill, AddImage, AddText, Caption, ...
namespace assets = lf::assets;

constexpr Color kBackground{0.04f, 0.035f, 0.08f, 1};
constexpr Color kBoardPlate{0.015f, 0.015f, 0.03f, 1};
constexpr Color kButtonColour{0.30f, 0.22f, 0.62f, 1};
constexpr Color kTextColour{1, 1, 1, 1};
constexpr Color kDimText{0.80f, 0.80f, 0.88f, 1};
constexpr Color kPlacedFrame{1, 1, 1, 1};
constexpr Color kClearedMark{1, 0.25f, 0.2f, 0.75f};

// The board: 8 cells of 104 design pixels, a little above the middle.
constexpr float kCell = 104;
// The plate is 8 * 104 + 24 = 856 high, so it spans 678 down to -178. The summary above and the
// texts below are placed around that span; move them with it.
constexpr Vec2 kBoardCentre{0, 250};


lf::Text* Label(App& app, Node* parent, const char* name, float size, Vec2 pos, Vec2 box, Color c = kTextColour) {
  return AddText(Rect(app, name, parent, pos, box), "", size, c);
}

// The caption starts in English, and LocalText::Attach receives both wordings for it.
lf::Button* MakeButton(App& app, Node* parent, const char* name, const char* english, const char* japanese, Vec2 pos,
                       Vec2 size) {
  Node* n = Rect(app, name, parent, pos, size);
  AddImage(n, assets::kButton, kButtonColour, true);
  auto* b = n->Add<lf::Button>();
  LocalText::Attach(Caption(app, n, english, 44), english, japanese);
  return b;
}

lf::Slider* MakeSlider(App& app, Node* parent, Vec2 pos, float width) {
  return AddSlider(app, "TurnSlider", parent, pos, width, -width / 2, {0.35f, 0.32f, 0.45f, 1}, {0.85f, 0.45f, 1, 1},
                   assets::kGauge, assets::kKnob);
}

void Board(App& app, Node* parent, ReviewManager* mgr) {
  Node* plate = Rect(app, "Board", parent, kBoardCentre, {kCell * Rules::kCols + 24, kCell * Rules::kRows + 24});
  AddImage(plate, assets::kWhite, kBoardPlate);
  for (int r = 0; r < Rules::kRows; ++r) {
    for (int c = 0; c < Rules::kCols; ++c) {
      // Row 0 is the player's own edge: at the bottom, as in a match.
      const Vec2 pos{(static_cast<float>(c) - 3.5f) * kCell, (static_cast<float>(r) - 3.5f) * kCell};
      Node* cell = Rect(app, "Cell", plate, pos, {kCell - 6, kCell - 6});
      // Stored under the same row and column as the board array, so a cell and its view share
      // their indexes.
      CellView& v = mgr->_cells[r][c];
      v.ground = AddImage(cell, assets::kCellPanel, {0.2f, 0.2f, 0.2f, 1});
      // At 98 wide this square reaches 6 pixels past the 86 wide block on each side, which makes
      // it a frame; the cleared mark is 64 wide.
      v.placed = AddImage(Rect(app, "Placed", cell, {0, 0}, {kCell - 6, kCell - 6}), assets::kWhite, kPlacedFrame);
      v.block = AddImage(Rect(app, "Block", cell, {0, 0}, {kCell - 18, kCell - 18}), assets::kBlock, {1, 1, 1, 1});
      v.cleared = AddImage(Rect(app, "Cleared", cell, {0, 0}, {kCell - 40, kCell - 40}), assets::kWhite, kClearedMark);
      // The three overlays start hidden, so a new board shows empty ground.
      v.placed->node().Activate(false);
      v.block->node().Activate(false);
      v.cleared->node().Activate(false);
    }
  }
}

}  // namespace

ReviewManager* BuildReviewLayout(App& app) {
  app.cameraCenter = {0, 0};
  Node* root = app.NewNode("ReviewScreen");
  auto* mgr = root->Add<ReviewManager>();
  Node* canvas = app.NewNode("ReviewCanvas", root);
  canvas->Add<lf::Canvas>()->sortingOrder = 0;
  AddImage(Fill(app, "Background", canvas), assets::kWhite, kBackground);

  LocalText::Attach(Label(app, canvas, "Title", 64, {0, 860}, {700, 100}), "REVIEW", "振り返り");
  // The back button hangs on the canvas and not on the board view, so hiding that view leaves it
  // in place.
  lf::Button* back = MakeButton(app, canvas, "BackButton", "BACK", "戻る", {-400, 860}, {220, 100});
  // The listeners hold a bare pointer to the manager, which sits on the root node above the
  // buttons.
  back->AddListener([mgr] { mgr->Back(); });

  Node* boardView = Fill(app, "BoardView", canvas);
  mgr->_boardView = boardView;
  mgr->_summaryText = Label(app, boardView, "Summary", 38, {0, 760}, {1000, 70}, kDimText);
  Board(app, boardView, mgr);
  mgr->_turnText = Label(app, boardView, "TurnText", 44, {0, -270}, {1000, 70});
  mgr->_detailText = Label(app, boardView, "DetailText", 36, {0, -370}, {1000, 110}, kDimText);
  mgr->_rowsText = Label(app, boardView, "RowsText", 40, {0, -480}, {1000, 70});
  mgr->_slider = MakeSlider(app, boardView, {0, -600}, 880);
  lf::Button* prev = MakeButton(app, boardView, "PrevButton", "PREV", "前へ", {-280, -740}, {320, 120});
  prev->AddListener([mgr] { mgr->Prev(); });
  lf::Button* next = MakeButton(app, boardView, "NextButton", "NEXT", "次へ", {280, -740}, {320, 120});
  next->AddListener([mgr] { mgr->Next(); });

  Node* errorView = Fill(app, "ErrorView", canvas);
  mgr->_errorView = errorView;
  mgr->_errorText = Label(app, errorView, "ErrorText", 40, {0, 100}, {960, 600});
  errorView->Activate(false);
  return mgr;
}

void RegisterReviewScreen(App& app) {
  // The returned manager can be dropped here because it stays attached to the screen's root node.
  app.RegisterScreen("Review", [](App& a) { BuildReviewLayout(a); });
}

}  // namespace review
