/*
 * Deals pieces into a hand slot and turns pointer input into a drop on the board. Movement is
 * split over two nodes: the component's own node follows the pointer and snaps to cells, while the
 * square holder under it carries the lift, the growth and the shake. A press in the local turn
 * starts the lift, which sets _holdFlg; a release reaches SendBlock only while that flag stands.
 * SendBlock judges the drop from where the node is, so it asks CheckDrop before PositionReset
 * takes the node home.
 */
#include "pieces/HoldBlock.h"

#include <cmath>

#include "common/Const.h"
#include "main_screen/MainManager.h"
#include "main_screen/PlayerTurnImageManager.h"
#include "main_screen/SoundManager.h"
#include "match/Area.h"
#include "match/ClientManager.h"
#include "pieces/PlacementBlock.h"
#include "rules/Board.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/AssetNames.h"
#include "skins/PanelResourceManager.h"

using Common::Const;

namespace {
constexpr float kCell = Const::BLOCK_SIZE;
constexpr float kStart = -Const::START_POS_X;  // 2.24: cell centre 0 sits at -2.24
constexpr float kLiftSteps = 2.5f;
constexpr float kGrowStep = 0.05f;
constexpr float kWobbleRate = 10.0f;
constexpr float kWobbleTurn = 29.0f;
constexpr int kWobbleSwings = 4;
constexpr int kPlacedSound = 0;
// More draws than any hand could need: the catalogue always has other groups.
constexpr int kMaxSkips = 256;

// A rejected drop: the piece shakes sideways in its slot (holder x only).
constexpr float kShakeAmplitude = 0.09f;
constexpr int kShakeFrames = 14;
// The ghost sits over the held squares (order 20) so its tint shows on them.
constexpr int kOrderGhost = 21;
// About 0.60 against a cell of 0.64, which leaves a thin gap between neighbouring markers.
constexpr float kGhostSize = kCell * 0.94f;
// Board coordinates are decimals of at most four places; the nearest cell is
// worked out on them in these units.
constexpr double kUnits = 10000.0;

// Works in the parent's frame and cuts towards zero: -1.0 gives 1.24 / 0.64 = 1.94, cut to 1, so
// -1.6. Left of cell 0 the cut goes the other way, so -2.5 also lands on -2.24.
float Snap(float v) { return std::trunc((v + kStart) / kCell) * kCell - kStart; }
}  // namespace

int HoldBlock::NearestCell(float v, float offset) {
  const long long num = std::llround(static_cast<double>(v) * kUnits) + std::llround(static_cast<double>(offset) * kUnits);
  const long long den = std::llround(static_cast<double>(kCell) * kUnits);
  long long q = num / den, rem = num % den;
  // Integer division cuts towards zero, so a negative sum leaves a negative remainder and the half
  // test below would misjudge it. For -3200 over 6400, q 0 and rem -3200 become q -1 and rem 3200;
  // the tie then moves the odd -1 up to 0.
  if (rem < 0) { rem += den; --q; }  // floor division
  if (2 * rem > den || (2 * rem == den && (q % 2 != 0))) ++q;
  return static_cast<int>(q);
}

bool HoldBlock::LocalTurn() const {
  ClientManager* cm = _mainManager ? _mainManager->ClientManager() : nullptr;
  return cm && cm->CheckNowTurn();
}

void HoldBlock::Init(MainManager* mainManager) {
  _mainManager = mainManager;
  // PositionReset returns the node to this point, so the node must already stand in its slot when
  // Init runs.
  _defaultPosition = node().WorldPosition();
  _blockGroupID = 0;
  _holdFlg = false;
  ResetBlockList();
  ResetBlockContainer();
  PositionReset();
}

void HoldBlock::SetTurnColor() {
  const bool flg = LocalTurn();
  for (auto& row : _blockList)
    for (PlacementBlock* sq : row) sq->SetTurnColor(flg);
}

void HoldBlock::ScaleCheck() {
  StopShake();
  // The lift must be stopped before the reset, or its next step would raise the holder again. With
  // _holdFlg cleared, a release that arrives later sends nothing.
  _scaleAnimation.Stop();
  _scaleAnimation = {};
  _holdFlg = false;
  PositionReset();
}

void HoldBlock::Reset() {
  StopShake();
  _scaleAnimation.Stop();
  _scaleAnimation = {};
  _holdFlg = false;
  // The new piece is dealt before PositionReset, which recolours whatever squares the list then
  // holds.
  ResetBlockList();
  ResetBlockContainer();
  PositionReset();
}

// Brings the current piece to rest without dealing a new one: the squares stay, while the
// container, ghost, colours and both nodes go back to their idle state.
void HoldBlock::PositionReset() {
  ResetBlockContainer();
  HideGhost();
  node().SetWorldPosition(_defaultPosition);
  for (auto& row : _blockList)
    for (PlacementBlock* sq : row) sq->SetPlacementColor();
  if (_blockParent) {
    _blockParent->localScale = {kDefaultSize, kDefaultSize, kDefaultSize};
    _blockParent->localPosition = {0, 0, 0};
  }
}

void HoldBlock::ResetBlockContainer() {
  // The container starts out empty, so the first call builds the grid; later calls only zero its
  // rows.
  if (_sendBlockContainer.size() != static_cast<size_t>(Const::NUM_HEIGHT)) {
    _sendBlockContainer = Common::MakeGrid(0);
    return;
  }
  for (auto& row : _sendBlockContainer) row.assign(static_cast<size_t>(Const::NUM_WIDTH), 0);
}

void HoldBlock::ResetBlockList() {
  for (auto& row : _blockList)
    for (PlacementBlock* sq : row) app().Destroy(&sq->node());
  // Cleared even when there is no manager to deal from, so no pointer to a destroyed square stays
  // behind.
  _blockList.clear();
  if (!_mainManager) return;

  // Keep the three groups of the hand apart: a peeked piece whose group is
  // already in the hand (this slot's outgoing piece included) is dealt away.
  ClientManager* cm = _mainManager->ClientManager();
  auto inHand = [&](int g) {
    if (g == _blockGroupID) return true;
    if (cm)
      for (HoldBlock* h : cm->HoldBlockList())
        if (h && h->BlockGroupID() == g) return true;
    return false;
  };
  int g = _mainManager->GetBlockGroupData();
  for (int skips = 0; inHand(g); ++skips) {
    if (skips >= kMaxSkips) {
      app().log().Warnf("pieces", "no piece outside the hand's groups after {} draws; dealing group {}", skips, g);
      break;
    }
    // Taking a piece and dropping the result is what moves the order on; the peek alone would
    // return the same group for ever.
    _mainManager->GetBlockData();
    g = _mainManager->GetBlockGroupData();
  }
  // The id comes from the peek made before the take below. Peeking after the take would give the
  // group of the following piece.
  _blockGroupID = g;
  const PieceShape& shape = _mainManager->GetBlockData();

  if (!_blockParent) return;
  // The spawn points below are worked out for a holder at full size; spawning under a shrunken
  // holder would spread the squares too far once it grows.
  _blockParent->localScale = {1, 1, 1};
  lf::Node* world = _mainManager->WorldTransform();
  const float s = world ? world->localScale.x : 1.0f;
  ::PanelResourceManager* skins = _mainManager->PanelResourceManager();
  const std::string sprite = skins ? skins->GetPlayerSprite() : std::string();
  const int side = cm ? cm->PlayerTypeint() : 0;
  const lf::Vec3 origin = _blockParent->WorldPosition();
  for (size_t r = 0; r < shape.size(); ++r) {
    // Each shape row gets an entry, even one without squares. Inside a row the squares are packed,
    // so the index there is not the column; PositionX gives that.
    _blockList.emplace_back();
    for (size_t c = 0; c < shape[r].size(); ++c) {
      if (shape[r][c] != 1) continue;
      // Puts shape cell (2, 2) on the holder's origin: column 3 lies at 1.92 - 1.28 = 0.64 and row
      // 0 at -1.28.
      const lf::Vec3 offset{kCell * static_cast<float>(c) - 2 * kCell, kCell * static_cast<float>(r) - 2 * kCell, 0};
      lf::Node* n = app().Spawn(_mainManager->PlacementBlockTemplate(), _blockParent, origin + offset * s);
      PlacementBlock* sq = n ? n->Get<PlacementBlock>() : nullptr;
      if (!sq) {
        app().log().Error("pieces", "the square template has no PlacementBlock");
        // The node would never enter _blockList, so the next deal could not clear it away.
        if (n) app().Destroy(n);
        continue;
      }
      sq->Init(static_cast<int>(c), static_cast<int>(r), side, sprite);
      _blockList.back().push_back(sq);
    }
  }
  _blockParent->localScale = {0, 0, 0};
  Run(CreateAnimation());
}

lf::Routine HoldBlock::CreateAnimation() {
  lf::Node* holder = _blockParent;
  holder->localScale = {0, 0, 0};
  co_await lf::NextFrame{};
  // Init, Reset and SendBlock call PositionReset after the deal, which sets the holder to half
  // size. Without this second zero the loop below could end at once and the piece would appear
  // without growing.
  holder->localScale = {0, 0, 0};
  co_await lf::NextFrame{};
  // Ten additions of 0.05 land a hair above 0.5 in float; the rest size is set exactly.
  while (holder->localScale.x < kDefaultSize) {
    co_await lf::NextFrame{};
    holder->localScale = holder->localScale + lf::Vec3{kGrowStep, kGrowStep, kGrowStep};
  }
  holder->localScale = {kDefaultSize, kDefaultSize, kDefaultSize};
}

void HoldBlock::CheckEnemyTurnHoldAnimation() {
  if (!_rotateAnimation.Running()) return;
  _rotateAnimation.Stop();
  _rotateAnimation = {};
  // Stopping in mid-swing leaves the node tilted, so it is set upright here.
  node().SetWorldEuler({0, 0, 0});
}

void HoldBlock::OnPointerDown(const lf::PointerEvent&) {
  if (!LocalTurn()) return;
  CheckEnemyTurnHoldAnimation();
  // The shake writes the holder's x, and the lift works out its steps from the holder's position,
  // so the shake has to end first.
  StopShake();
  for (auto& row : _blockList)
    for (PlacementBlock* sq : row) {
      sq->SetDragColor();
      sq->StartHold();
    }
  _scaleAnimation = Run(ScaleAnimation());
}

lf::Routine HoldBlock::ScaleAnimation() {
  if (_holdFlg || !_blockParent) co_return;
  // Set before the first wait, not at the top of the lift, so a release during the lift still
  // counts as a drop.
  _holdFlg = true;
  lf::Node* holder = _blockParent;
  const lf::Vec3 target{0, kLiftHeight, 0};
  const lf::Vec3 dp = target - holder->localPosition;
  const lf::Vec3 ds = lf::Vec3{1, 1, 1} - holder->localScale;
  const lf::Vec3 posStep{dp.x / kLiftSteps, dp.y / kLiftSteps, dp.z / kLiftSteps};
  const lf::Vec3 scaleStep{ds.x / kLiftSteps, ds.y / kLiftSteps, ds.z / kLiftSteps};
  // The loop ends once the holder is within one step of the target, so it cannot overshoot. From
  // rest the step is 1.92 / 2.5 = 0.768: the heights are 0.768 and 1.536, then exactly 1.92, while
  // the scale goes 0.7, 0.9, 1. A holder already at the target gives a reach of 0 and ends at
  // once.
  const float reach = std::fabs(posStep.y);
  for (;;) {
    const float d = holder->localPosition.y - kLiftHeight;
    if (d > reach || d < -reach) {
      co_await lf::NextFrame{};
      holder->localPosition = holder->localPosition + posStep;
      holder->localScale = holder->localScale + scaleStep;
    } else {
      holder->localPosition = target;
      holder->localScale = {1, 1, 1};
      _scaleAnimation = {};
      co_return;
    }
  }
}

void HoldBlock::OnDrag(const lf::PointerEvent& e) {
  if (!LocalTurn()) {
    // Drag events keep coming while the finger moves; this lets one wobble finish and shows the
    // notice once for each wobble.
    if (_rotateAnimation.Running()) return;
    _rotateAnimation = Run(EnemyTurnHoldAnimation());
    if (_mainManager && _mainManager->PlayerTurnImageManager())
      _mainManager->PlayerTurnImageManager()->SetEnemyTurnAnimation();
    return;
  }
  lf::Node& n = node();
  n.SetWorldPosition({e.worldX, e.worldY, 0});
  // The pointer position is set in world units first, then read back in the parent's frame,
  // because the cell grid is defined there.
  n.localPosition = {Snap(n.localPosition.x), Snap(n.localPosition.y), 0};
  if (_holdFlg) UpdateGhost();
}

void HoldBlock::PutBackIfLeftOut() {
  constexpr float kAtRest = 1e-4f;  // world units; the slot position read back through the parent
  // A piece at rest is left alone, since PositionReset would also cut short a new piece's growth
  // by setting the holder to half size.
  if ((node().WorldPosition() - _defaultPosition).Length() > kAtRest) PositionReset();
}

void HoldBlock::OnDragEnd(const lf::PointerEvent&) {
  // The hold flag can be gone by now, because ScaleCheck or Reset may have ended the hold while
  // the finger was still down.
  if (!_holdFlg || !LocalTurn()) { PutBackIfLeftOut(); return; }
  SendBlock();
  if (_blockParent) _blockParent->localPosition = {0, 0, 0};
  _holdFlg = false;
}

void HoldBlock::OnTap(const lf::PointerEvent&) {
  if (!_holdFlg || !LocalTurn()) { PutBackIfLeftOut(); return; }
  // A tap can be over before the lift is, and a lift still running would raise the holder after
  // the piece has gone back.
  _scaleAnimation.Stop();
  _scaleAnimation = {};
  SendBlock();
  if (_blockParent) _blockParent->localPosition = {0, 0, 0};
  _holdFlg = false;
  for (auto& row : _blockList)
    for (PlacementBlock* sq : row) sq->EndHold();
}

HoldBlock::DropCheck HoldBlock::CheckDrop() const {
  DropCheck d;
  ClientManager* cm = _mainManager ? _mainManager->ClientManager() : nullptr;
  if (!cm) return d;
  const lf::Vec3 p = node().localPosition;
  // The cell under the lifted reference cell.
  const int col0 = NearestCell(p.x, kStart);
  // Adds the full lift height rather than the holder's present one, so a release in mid-lift is
  // judged like a finished one. A node at y = -3.52 gives (-3.52 + 1.92 + 2.24) / 0.64 = row 1.
  const int row0 = NearestCell(p.y, kLiftHeight + kStart);
  const auto& areas = cm->AreaList();
  bool fits = true, touchesArea = false;
  for (auto& row : _blockList) {
    for (PlacementBlock* sq : row) {
      // Shape cell 2 is the reference, so with col0 = 1 a square in shape column 3 falls on board
      // column 2.
      const int col = col0 + sq->PositionX() - 2;
      const int r = row0 + sq->PositionY() - 2;
      if (col < 0 || col >= Const::NUM_WIDTH || r < 0 || r >= Const::NUM_HEIGHT ||
          static_cast<size_t>(r) >= areas.size() || static_cast<size_t>(col) >= areas[static_cast<size_t>(r)].size()) {
        fits = false;
        continue;
      }
      // Entered before the test for a free cell, so the ghost also marks occupied cells; squares
      // off the board are left out.
      d.cells.emplace_back(r, col);
      Area* area = areas[static_cast<size_t>(r)][static_cast<size_t>(col)];
      if (!area || area->Block()) { fits = false; continue; }
      touchesArea = touchesArea || area->PlacementFlg();
    }
  }
  // A piece without rows has no square that could fail, so it is ruled out here.
  d.fits = fits && !_blockList.empty();
  // The rule itself is the match rules' own, so the ghost, the drop and the
  // other copy's check agree.
  d.legal = d.fits && touchesArea && CanDropAt(row0, col0);
  return d;
}

void HoldBlock::SendBlock() {
  ClientManager* cm = _mainManager ? _mainManager->ClientManager() : nullptr;
  if (!cm) { PositionReset(); return; }
  const DropCheck d = CheckDrop();
  constexpr float kAtRest = 1e-4f;  // world units
  // Read before PositionReset, after which the distance would be 0 for every drop.
  const bool moved = (node().WorldPosition() - _defaultPosition).Length() > kAtRest;
  if (d.legal) {
    const int side = cm->PlayerTypeint();
    ResetBlockContainer();
    for (auto [r, col] : d.cells) _sendBlockContainer[static_cast<size_t>(r)][static_cast<size_t>(col)] = side;
    // Sent before the redeal below, which destroys the squares and clears the container.
    cm->UpdateBlockList(_sendBlockContainer);
    if (_mainManager->SoundManager()) _mainManager->SoundManager()->PlayOnShot(kPlacedSound);
    ResetBlockList();
    ResetBlockContainer();
  }
  PositionReset();
  // A piece carried over the board and not taken says so; a tap in the slot stays quiet.
  if (!d.legal && moved && !d.cells.empty()) {
    if (_mainManager->SoundManager()) _mainManager->SoundManager()->PlayReject();
    StopShake();
    _shakeAnimation = Run(ShakeAnimation());
  }
}

lf::Routine HoldBlock::ShakeAnimation() {
  lf::Node* holder = _blockParent;
  if (!holder) co_return;
  for (int i = 1; i <= kShakeFrames; ++i) {
    // Waiting first lets OnDragEnd and OnTap zero the holder after SendBlock returns without
    // wiping out a swing.
    co_await lf::NextFrame{};
    // A decaying swing: right, left, right ... back to the slot.
    const float fade = 1.0f - static_cast<float>(i) / static_cast<float>(kShakeFrames);
    // Odd frames swing and even ones pass through the middle: frame 1 gives 0.09 * 13/14 = 0.084,
    // frame 3 gives -0.071, and frame 14 ends on 0.
    const float swing = (i % 4 == 1) ? 1.0f : (i % 4 == 3) ? -1.0f : 0.0f;
    holder->localPosition.x = kShakeAmplitude * swing * fade;
  }
  holder->localPosition.x = 0;
  _shakeAnimation = {};
}

void HoldBlock::StopShake() {
  if (!_shakeAnimation.Running()) return;
  _shakeAnimation.Stop();
  _shakeAnimation = {};
  // Only x is cleared, as the shake changes nothing else.
  if (_blockParent) _blockParent->localPosition.x = 0;
}

void HoldBlock::UpdateGhost() {
  lf::Node* parent = node().Parent();
  if (!parent) return;
  const DropCheck d = CheckDrop();
  // Markers are kept and reused, so the list grows to the largest number of cells needed and spare
  // ones are just switched off. They hang under the node's parent, not the piece, so they stay on
  // the grid.
  while (_ghost.size() < d.cells.size()) {
    lf::Node* n = app().NewNode("DragGhost", parent);
    auto* sr = n->Add<lf::SpriteRenderer>();
    sr->sprite = std::string(lf::assets::kWhite);
    sr->size = {kGhostSize, kGhostSize};
    sr->sortingOrder = kOrderGhost;
    _ghost.push_back(sr);
  }
  for (size_t i = 0; i < _ghost.size(); ++i) {
    lf::SpriteRenderer* sr = _ghost[i];
    const bool shown = i < d.cells.size();
    sr->enabled = shown;
    if (!shown) continue;
    const auto [r, col] = d.cells[i];
    // Cell index back to the centre of the cell: column 3 gives 1.92 - 2.24 = -0.32.
    sr->node().localPosition = {static_cast<float>(col) * kCell - kStart, static_cast<float>(r) * kCell - kStart, 0};
    sr->color = d.legal ? kGhostLegal : kGhostIllegal;
  }
}

void HoldBlock::HideGhost() {
  for (lf::SpriteRenderer* sr : _ghost) sr->enabled = false;
}

bool HoldBlock::CanDropAt(int row, int col) const {
  ClientManager* cm = _mainManager ? _mainManager->ClientManager() : nullptr;
  if (!cm || cm->BlockSetFlg()) return false;
  std::vector<Rules::Square> squares;
  // Takes the place from row and col, not from the node, so a spot can be tested without moving
  // the piece. Squares that fall off the board are passed on as well, for Rules::CanPlace to
  // judge.
  for (auto& line : _blockList)
    for (PlacementBlock* sq : line) squares.push_back({row + sq->PositionY() - 2, col + sq->PositionX() - 2});
  return Rules::CanPlace(cm->BoardBlocks(), cm->PlacementFlags(), squares);
}

lf::Routine HoldBlock::EnemyTurnHoldAnimation() {
  lf::Node& n = node();
  int counter = 0;
  float rate = kWobbleRate;
  lf::Vec3 angles = n.WorldEuler();
  while (counter < kWobbleSwings) {
    co_await lf::NextFrame{};
    angles.z = angles.z + rate;
    // From upright the angle runs 10, 20, 30, turns, and goes down to -30, and so on; the fourth
    // turn ends the wobble after 3 + 6 + 6 + 6 = 21 frames. The step after a turn is back at 20,
    // below the limit, so no turn counts twice.
    if (std::fabs(angles.z) >= kWobbleTurn) {
      rate = -rate;
      ++counter;
    }
    n.SetWorldEuler(angles);
  }
  n.SetWorldEuler({0, 0, 0});
  _rotateAnimation = {};
}
