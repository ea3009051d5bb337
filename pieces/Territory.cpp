/*
 * Sizes and shifts a side's band together, so that its outer edge stays put while the inner edge
 * follows the row count. Init must come first, since its direction sign feeds the position sums;
 * SetSize then jumps, while ChangeSize glides over frames and holds MoveFlg true until it lands.
 */
#include "pieces/Territory.h"

#include "common/Const.h"
#include "platform/Node.h"
#include "platform/Scene.h"

using Common::Const;

namespace {
constexpr float kCell = 0.64f;
constexpr float kHalfCell = 0.32f;
constexpr float kEdge = 0.16f;   // the band overlaps the board edge by this much
constexpr float kArriveH = 0.1f;
constexpr float kFraction = 0.05f;

lf::Vec2 SizeFor(int line) { return {Territory::kWidth, kCell * static_cast<float>(line) + kEdge}; }
}  // namespace

void Territory::Init(int playerType, int parentPlayerType) {
  _moveFlg = false;
  if (_sprite) {
    if (playerType == Const::MASTER) _sprite->color = Const::MASTER_COLOR;
    else if (playerType == Const::GUEST) _sprite->color = Const::GUEST_COLOR;
  }
  _direction = playerType == parentPlayerType ? -1 : 1;
  node().localEuler = playerType == parentPlayerType ? lf::Vec3{0, 0, 0} : lf::Vec3{0, 0, 180};
  _playerType = playerType;
}

void Territory::SetSize(int line) {
  if (_sprite) _sprite->size = line > 0 ? SizeFor(line) : lf::Vec2{kEmptyWidth, 0};
  // Half a cell per missing row, as the band is centred on its position: 4 rows at direction -1
  // give y = -1.28 and height 2.72, spanning -2.64 to 0.08.
  node().localPosition = {0, kHalfCell * static_cast<float>(8 - line) * static_cast<float>(_direction), 0};
}

void Territory::ChangeSize(int line) {
  _moveFlg = true;
  Run(SizeChangeAnimation(line));
}

lf::Routine Territory::SizeChangeAnimation(int line) {
  lf::Node& n = node();
  const lf::Vec2 targetSize = SizeFor(line);
  const lf::Vec3 targetPos{0, kHalfCell * static_cast<float>(8 - line) * static_cast<float>(_direction), 0};
  const lf::Vec2 startSize = _sprite ? _sprite->size : targetSize;
  const lf::Vec3 startPos = n.localPosition;
  int k = 0;
  for (;;) {
    const float height = _sprite ? _sprite->size.y : targetSize.y;
    const float dh = height - targetSize.y;
    if (dh > kArriveH || dh < -kArriveH) {
      co_await lf::NextFrame{};
      // The first pass has t = 0. Growing one row (0.64) comes within kArriveH at t = 0.85, then
      // snaps to the exact target.
      const float t = kFraction * static_cast<float>(k);
      if (_sprite) _sprite->size = {lf::Lerp(startSize.x, targetSize.x, t), lf::Lerp(startSize.y, targetSize.y, t)};
      n.localPosition = lf::Lerp(startPos, targetPos, t);
      ++k;
    } else {
      if (_sprite) _sprite->size = targetSize;
      n.localPosition = targetPos;
      _moveFlg = false;
      co_return;
    }
  }
}
