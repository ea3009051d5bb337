/*
 * Drives one placed block through animations that run as routines beside the frame update. While
 * the spawn animation runs it owns the sprite colour and the gradient, and OnFrame leaves the
 * corners alone; once its flag drops, the corners follow the grid crossings. Move and the tap hop
 * both write the node's world position, and each keeps a handle so that a new call replaces its
 * own earlier run. The stored cell picks the crossings and is what a tap reports.
 */
#include "pieces/Block.h"

#include "common/Const.h"
#include "match/ClientManager.h"
#include "pieces/AreaVertex.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Scene.h"

using Common::Const;

namespace {
constexpr float kTintScale = 0.007f;  // red and blue only; green is used as stored
constexpr lf::Color kGrey{0.5f, 0.5f, 0.5f, 1};
constexpr lf::Color kClear{0, 0, 0, 0};
constexpr float kFadeStep = 0.08f;
constexpr float kFadeEnd = 0.8f;
constexpr float kTintSteps = 20.0f;
constexpr float kTintDone = 0.01f;
constexpr float kArriveY = 0.1f;
constexpr float kHopSpeed = 0.1f;
constexpr float kHopGravity = 0.025f;
constexpr int kHopFrames = 9;

lf::Color Plus(lf::Color a, lf::Color b) { return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a}; }
}  // namespace

void Block::Init(int state, ClientManager* clientManager, int listX, int listY, bool spawnAnimationFlg,
                 const std::string& sprite) {
  _listX = listX;
  _listY = listY;
  _clientManager = clientManager;
  _state = state;
  _moveFlg = false;
  if (_sprite) {
    _sprite->sprite = sprite;
    const lf::Color side = state == Const::GUEST ? Const::GUEST_COLOR
                           : state == Const::MASTER ? Const::MASTER_COLOR
                                                    : kClear;
    // Any side but guest and master starts from kClear and so comes out opaque black.
    _sprite->color = {side.r * kTintScale, side.g, side.b * kTintScale, 1};
  }
  const lf::Color corner{1, 1, 1, 0};
  SetCorners(corner, corner, corner, corner);
  _spawnAnimationFlg = spawnAnimationFlg;
  // Started last, because the routine remembers the colour and corners set above and puts them
  // back at its end.
  if (_spawnAnimationFlg) Run(SpawnAnimation());
}

void Block::SetCorners(const lf::Color& tl, const lf::Color& tr, const lf::Color& bl, const lf::Color& br) {
  if (!_gradients) return;
  _gradients->enabled = true;
  _gradients->topLeft = tl;
  _gradients->topRight = tr;
  _gradients->bottomLeft = bl;
  _gradients->bottomRight = br;
}

void Block::OnFrame() {
  if (!_spawnAnimationFlg) CheckVertexColor();
}

void Block::CheckVertexColor() {
  if (!_clientManager || !_gradients) return;
  const auto& v = _clientManager->AreaVertexList();
  auto alpha = [&](int row, int col) -> float {
    if (row < 0 || col < 0 || static_cast<size_t>(row) >= v.size() ||
        static_cast<size_t>(col) >= v[static_cast<size_t>(row)].size())
      return 0;
    const AreaVertex* p = v[static_cast<size_t>(row)][static_cast<size_t>(col)];
    return p ? p->Color().a : 0;
  };
  // Rows count upwards: the cell at x 2, y 3 takes its top corners from row 4 and its bottom ones
  // from row 3, in columns 2 and 3.
  _gradients->topLeft.a = alpha(_listY + 1, _listX);
  _gradients->topRight.a = alpha(_listY + 1, _listX + 1);
  _gradients->bottomLeft.a = alpha(_listY, _listX);
  _gradients->bottomRight.a = alpha(_listY, _listX + 1);
}

lf::Routine Block::SpawnAnimation() {
  if (!_sprite) { _spawnAnimationFlg = false; co_return; }
  const lf::Color remembered = _sprite->color;
  const lf::Gradient corners = _gradients ? *_gradients : lf::Gradient{};
  _sprite->color = kClear;
  SetCorners(kClear, kClear, kClear, kClear);
  lf::Color work{kGrey.r, kGrey.g, kGrey.b, 0};
  co_await lf::NextFrame{};

  // Eleven steps: the tenth sum lands a hair below 0.8 in float.
  for (;;) {
    work.a = work.a + kFadeStep;
    _sprite->color = work;
    if (work.a < kFadeEnd) { co_await lf::NextFrame{}; continue; }
    break;
  }
  work = kGrey;
  _sprite->color = work;
  co_await lf::NextFrame{};

  // A twentieth of the way per frame. Only red is compared below, and the other channels keep pace
  // because they share the step count: from 0.5 to 0.1, red moves 0.02 a frame for 20 frames. A
  // red already within 0.01 of the grey ends the loop at once.
  const lf::Color step{(remembered.r - work.r) / kTintSteps, (remembered.g - work.g) / kTintSteps,
                       (remembered.b - work.b) / kTintSteps, (remembered.a - work.a) / kTintSteps};
  for (;;) {
    const float dr = work.r - remembered.r;
    if (dr > kTintDone || dr < -kTintDone) {
      co_await lf::NextFrame{};
      work = Plus(work, step);
      _sprite->color = work;
    } else {
      _sprite->color = remembered;
      break;
    }
  }

  co_await lf::Frames{6};
  _sprite->color = remembered * 0.5f;
  co_await lf::Frames{3};
  _sprite->color = remembered;
  co_await lf::Frames{3};
  _sprite->color = remembered * 0.5f;
  co_await lf::Frames{3};
  _sprite->color = remembered;
  if (_gradients) *_gradients = corners;
  _spawnAnimationFlg = false;
}

void Block::Move(lf::Vec3 targetPosition, int listX, int listY, bool destroyFlg) {
  // The cell changes at once, so during the glide the block already takes its light from the new
  // cell and reports taps for it.
  _listX = listX;
  _listY = listY;
  _moveFlg = true;
  _targetPosition = targetPosition;
  // A later move supersedes one still under way (it heads for the newer cell).
  _moveRoutine.Stop();
  _moveRoutine = Run(MoveTarget(destroyFlg));
}

lf::Routine Block::MoveTarget(bool destroyFlg) {
  lf::Node& n = node();
  const lf::Vec3 d = _targetPosition - n.WorldPosition();
  const lf::Vec3 step{d.x / kMoveFrame, d.y / kMoveFrame, d.z / kMoveFrame};
  for (;;) {
    // Only height decides arrival. A rise of 0.64 moves 0.032 a frame; after 17 steps 0.096 is
    // left and the block snaps to the target. With no height difference it snaps at once.
    const float dy = _targetPosition.y - n.WorldPosition().y;
    if (dy > kArriveY || dy < -kArriveY) {
      co_await lf::NextFrame{};
      n.SetWorldPosition(n.WorldPosition() + step);
    } else {
      n.SetWorldPosition(_targetPosition);
      if (destroyFlg) app().Destroy(&n);
      _moveFlg = false;
      co_return;
    }
  }
}

void Block::StartTapAnimation() {
  if (_tapAnimationHandle.Running()) {
    _tapAnimationHandle.Stop();
    // An interrupted hop is put back to its start, or the new hop would take the raised position
    // as its ground.
    node().SetWorldPosition(_tapAnimationPositionCache);
  }
  _tapAnimationHandle = Run(TapAnimation());
}

lf::Routine Block::TapAnimation() {
  lf::Node& n = node();
  lf::Vec3 pos = n.WorldPosition();
  _tapAnimationPositionCache = pos;
  float v = kHopSpeed;
  for (int i = 0; i < kHopFrames; ++i) {
    co_await lf::NextFrame{};
    pos.y = pos.y + v;
    n.SetWorldPosition(pos);
    // The steps run 0.1, 0.075, 0.05, 0.025, 0 and then the same downwards, peaking 0.25 above the
    // start.
    v = v - kHopGravity;
  }
  // The steps cancel out; land exactly where the hop began so taps never add up.
  pos.y = _tapAnimationPositionCache.y;
  n.SetWorldPosition(pos);
  _tapAnimationHandle = {};
}

void Block::OnTap(const lf::PointerEvent&) {
  StartTapAnimation();
  if (_clientManager) _clientManager->SendBlockTap(_listX, _listY);
}
