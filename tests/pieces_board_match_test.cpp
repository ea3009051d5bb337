// Placed blocks in a running two-copy match: corner glints read from the grid
// crossings, and a tap through the pointer hopping the block on both copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/BoardGrid.h"
#include "common/Const.h"
#include "main_screen/MainManager.h"
#include "match/Area.h"
#include "match/ClientManager.h"
#include "pieces/AreaVertex.h"
#include "pieces/AreaVertexLight.h"
#include "pieces/Block.h"
#include "pieces/HoldBlock.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "tests/support/MatchProbe.h"
#include "tests/support/TwoCopies.h"

namespace {

using Common::Const;

// Where the first piece landed. With no legal drop or no block found, row and col stay -1 and
// block stays null, so both tests assert on block before they index with row and col.
struct Placed {
  int row = -1, col = -1;
  Block* block = nullptr;
};

// Plays the master's first piece onto row 0 and waits for the blocks to settle.
Placed PlaceFirstPiece(TwoCopies& tc) {
  lf::App& a = tc.A();
  const auto drops = probe::LegalDrops(a, 0);
  if (drops.empty()) return {};
  Drop(a, 0, drops.front().first, drops.front().second, &tc);
  tc.Step(2);
  ClientManager* cm = ClientOf(a);
  // A piece can cover several cells. The scan starts at row 0 and column 0, so the occupied cell
  // with the lowest row, then the lowest column, stands for the whole piece.
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      if (Block* b = cm->AreaList()[r][c]->Block()) return {r, c, b};
  return {};
}

void ClearLights(lf::App& app) {
  auto lights = ClientOf(app)->AreaVertexLightList();  // a copy: destroying edits the list
  for (AreaVertexLight* l : lights) app.DestroyNow(&l->node());
}

TEST(BlockInMatch, CornersGlintWithTheLightOfTheFourCrossingsAroundTheCell) {
  TwoCopies tc;
  ASSERT_TRUE(probe::StartMatch(tc));
  const Placed p = PlaceFirstPiece(tc);
  ASSERT_NE(p.block, nullptr);
  lf::App& a = tc.A();
  ClientManager* cm = ClientOf(a);
  MainManager* mm = MainOf(a);

  // Lights already in the match would add to the levels. With the list emptied, one step brings
  // the crossings and corners to alpha 0, the baseline for the single light added below.
  ClearLights(a);
  tc.Step();
  for (const auto& row : cm->AreaVertexList())
    for (const AreaVertex* v : row) EXPECT_EQ(v->Color().a, 0.0f);
  const lf::Gradient& g = *p.block->_gradients;
  EXPECT_EQ(g.topLeft.a + g.topRight.a + g.bottomLeft.a + g.bottomRight.a, 0.0f);

  // A light right on the cell's upper-left crossing.
  const lf::Node* world = mm->WorldTransform();
  // Rows count upwards, so the cell's upper edge is at row + 1, while its left edge is at col.
  const lf::Vec3 at = Common::GridCorner(p.row + 1, p.col, world->localScale.x, world->WorldPosition());
  lf::Node* n = a.Spawn(mm->AreaVertexLightTemplate(), mm->PanelParentTransform(), at);
  auto* light = n->Get<AreaVertexLight>();
  light->Init(cm);
  cm->AreaVertexLightList().push_back(light);
  tc.Step();
  const float cell = 0.64f * world->localScale.x;
  // Expected alpha at distance d: 0.25 gives 0.6, capped to 0.5; 0.5 gives 0.2; from 0.625 on it
  // is 0. The far corners get a wide tolerance because a light drifts up to 0.02 a frame, worth
  // 0.032 of alpha; the near corner stays at the cap.
  auto level = [](float d) { return std::clamp(1.0f - 1.6f * d, 0.0f, 0.5f); };
  EXPECT_NEAR(g.topLeft.a, 0.5f, 1e-4f);
  EXPECT_NEAR(g.topRight.a, level(cell), 0.05f);
  EXPECT_NEAR(g.bottomLeft.a, level(cell), 0.05f);
  EXPECT_NEAR(g.bottomRight.a, level(cell * std::sqrt(2.0f)), 0.05f);
  EXPECT_EQ(g.topLeft.r, 1.0f);  // only the alphas follow the light
}

TEST(BlockInMatch, TapHopsTheBlockHereAndOnTheOtherCopy) {
  TwoCopies tc;
  ASSERT_TRUE(probe::StartMatch(tc));
  const Placed p = PlaceFirstPiece(tc);
  ASSERT_NE(p.block, nullptr);
  lf::App& a = tc.A();
  lf::App& b = tc.B();
  // The other copy sees the board turned by 180 degrees: cell (0, 2) here is (7, 5) there.
  Block* mirror = ClientOf(b)->AreaList()[7 - p.row][7 - p.col]->Block();
  ASSERT_NE(mirror, nullptr);
  tc.StepUntil([&] { return !mirror->SpawnAnimationFlg(); }, 300);
  const float hereY = p.block->node().WorldPosition().y;
  const float thereY = mirror->node().WorldPosition().y;

  const lf::Vec3 w = p.block->node().WorldPosition();
  const lf::Vec2 s = a.WorldToScreen({w.x, w.y});
  a.input().PointerDown(s.x, s.y);
  tc.Step();
  a.input().PointerUp(s.x, s.y);
  tc.Step(3);
  EXPECT_GT(p.block->node().WorldPosition().y, hereY);
  EXPECT_GT(mirror->node().WorldPosition().y, thereY);
  tc.Step(10);
  // Compared exactly, since a hop must end on its starting height and not just near it.
  EXPECT_EQ(p.block->node().WorldPosition().y, hereY);
  EXPECT_EQ(mirror->node().WorldPosition().y, thereY);
}

}  // namespace
