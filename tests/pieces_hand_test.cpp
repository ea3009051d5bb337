// Hand pieces in a running two-copy match, driven through the real pointer
// path: snapping, the drop tests, the lift and growing-in steps, the
// opponent-turn wobble, and the hand's rule of three different groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/BoardGrid.h"
#include "common/Const.h"
#include "main_screen/MainManager.h"
#include "main_screen/PlayerTurnImageManager.h"
#include "match/ClientManager.h"
#include "pieces/AIManager.h"
#include "pieces/HoldBlock.h"
#include "pieces/HoldBlockNPC.h"
#include "pieces/PieceCatalogue.h"
#include "pieces/PlacementBlock.h"
#include "pieces/SinglePlayManager.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "tests/support/HandMatch.h"
#include "tests/support/MatchProbe.h"
#include "tests/support/TwoCopies.h"

namespace {

using Common::Const;
using Offsets = std::vector<std::pair<int, int>>;

using Match = HandMatch;

Offsets Squares(const HoldBlock* hb) { return probe::Squares(hb); }

int MinRow(const Offsets& o) {
  int m = 9;
  for (auto [dr, dc] : o) m = std::min(m, dr);
  return m;
}
int MaxCol(const Offsets& o) {
  int m = -9;
  for (auto [dr, dc] : o) m = std::max(m, dc);
  return m;
}

bool ContainerEmpty(const HoldBlock* hb) {
  for (const auto& row : hb->SendBlockContainer())
    for (int v : row)
      if (v) return false;
  return hb->SendBlockContainer().size() == 8;
}

int Count(const BoardGrid& g) {
  int n = 0;
  for (const auto& row : g)
    for (int v : row) n += v != 0;
  return n;
}

std::set<int> Groups(ClientManager* cm) {
  std::set<int> g;
  for (HoldBlock* h : cm->HoldBlockList()) g.insert(h->BlockGroupID());
  return g;
}

float CellX(int c) { return -2.24f + 0.64f * static_cast<float>(c); }

TEST(HoldBlock, DragSnapsTheOriginToCellCentresTowardsZero) {
  Match m;
  ASSERT_TRUE(m.started);
  lf::App& a = m.tc.A();
  HoldBlock* hb = m.Hand(a, 1);
  m.Press(a, hb);
  ASSERT_TRUE(hb->HoldFlg());
  struct Case { float x; int col; };
  const Case cases[] = {
      {CellX(0) - 0.6f, 0},   // up to a cell to the left of centre 0 still snaps to 0
      {CellX(0) - 0.32f, 0}, {CellX(0) + 0.3f, 0}, {CellX(0) + 0.34f, 0},
      {CellX(3) + 0.62f, 3}, {CellX(7) + 0.32f, 7}, {CellX(7) + 0.96f, 8},
  };
  for (const Case& c : cases) {
    m.MoveTo(a, {c.x, CellX(1) + 0.1f, 0});
    EXPECT_NEAR(hb->node().localPosition.x, CellX(c.col), 1e-4f) << c.x;
    EXPECT_NEAR(hb->node().localPosition.y, CellX(1), 1e-4f);
  }
  // Dropped with its reference cell on column 8: back to the slot, nothing sent.
  const BoardGrid before = probe::Blocks(a);
  m.Release(a, {CellX(7) + 0.96f, CellX(1) + 0.1f, 0});
  EXPECT_FALSE(hb->HoldFlg());
  EXPECT_FALSE(m.Cm(a)->BlockSetFlg());
  EXPECT_EQ(probe::Blocks(a), before);
  EXPECT_TRUE(ContainerEmpty(hb));
  const lf::Vec3 p = hb->node().WorldPosition(), d = hb->DefaultPosition();
  EXPECT_NEAR(p.x, d.x, 1e-5f);
  EXPECT_NEAR(p.y, d.y, 1e-5f);
}

TEST(HoldBlock, DropIsSentOnlyOnFreeBoardCellsTouchingTheAreaOncePerTurn) {
  enum Kind { Legal, OffBottom, OffRight, OutsideArea, OnABlock };
  struct Case { const char* name; Kind kind; };
  const Case cases[] = {{"legal", Legal},
                        {"a square on row -1", OffBottom},
                        {"a square on column 8", OffRight},
                        {"only cells outside the area", OutsideArea},
                        {"a square on a block", OnABlock}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Match m(3);
    ASSERT_TRUE(m.started);
    lf::App& a = m.tc.A();  // the master moves first; row 0 is its placement area
    HoldBlock* hb = m.Hand(a, 0);
    const Offsets sq = Squares(hb);
    int row = -MinRow(sq), col = 3;  // lowest square on row 0
    if (c.kind == OffBottom) row -= 1;
    if (c.kind == OffRight) col = 8 - MaxCol(sq);
    if (c.kind == OutsideArea) row += 2;
    if (c.kind == OnABlock) {
      BoardGrid guest = Common::MakeGrid();
      guest[static_cast<size_t>(row + sq.front().first)][static_cast<size_t>(col + sq.front().second)] = 1;
      probe::SeedBlocks(m.tc, Const::GUEST, guest);
    }
    const BoardGrid before = probe::Blocks(a);
    const int groupBefore = hb->BlockGroupID();
    Drop(a, 0, row, col, &m.tc);
    const BoardGrid after = probe::Blocks(a);
    if (c.kind == Legal) {
      EXPECT_TRUE(m.Cm(a)->BlockSetFlg());
      EXPECT_EQ(Count(after), Count(before) + static_cast<int>(sq.size()));
      for (auto [dr, dc] : sq)
        EXPECT_EQ(after[static_cast<size_t>(row + dr)][static_cast<size_t>(col + dc)], Const::MASTER);
      m.tc.Step(2);
      EXPECT_EQ(probe::Blocks(m.tc.B()), Common::TurnGrid(after));  // the other copy shows it turned
      EXPECT_NE(hb->BlockGroupID(), groupBefore);                   // a new piece was dealt

      // A second legal-looking drop in the same turn is refused.
      HoldBlock* other = m.Hand(a, 1);
      const Offsets sq2 = Squares(other);
      const int row2 = -MinRow(sq2);
      bool tried = false;
      for (int col2 = 0; col2 < 8 && !tried; ++col2) {
        bool fits = true, touches = false;
        for (auto [dr, dc] : sq2) {
          const int r = row2 + dr, cc = col2 + dc;
          fits = fits && cc >= 0 && cc < 8 && r >= 0 && r < 8 && after[static_cast<size_t>(r)][static_cast<size_t>(cc)] == 0;
          touches = touches || r == 0;
        }
        if (!fits || !touches) continue;
        const int group2 = other->BlockGroupID();
        tried = true;
        Drop(a, 1, row2, col2, &m.tc);
        EXPECT_EQ(probe::Blocks(a), after);
        EXPECT_EQ(other->BlockGroupID(), group2);
        EXPECT_TRUE(ContainerEmpty(other));
      }
      EXPECT_TRUE(tried);
    } else {
      EXPECT_FALSE(m.Cm(a)->BlockSetFlg());
      EXPECT_EQ(after, before);
      EXPECT_EQ(hb->BlockGroupID(), groupBefore);
      EXPECT_TRUE(ContainerEmpty(hb));
      EXPECT_FALSE(hb->HoldFlg());
      EXPECT_NEAR(hb->node().WorldPosition().y, hb->DefaultPosition().y, 1e-5f);
    }
  }
}

TEST(HoldBlock, LiftRisesInTwoFramesAndTheNewPieceGrowsInTenSteps) {
  Match m(5);
  ASSERT_TRUE(m.started);
  lf::App& a = m.tc.A();
  HoldBlock* hb = m.Hand(a, 2);
  lf::Node* holder = hb->_blockParent;
  ASSERT_EQ(holder->localScale.x, HoldBlock::kDefaultSize);
  const lf::Vec3 w = hb->node().WorldPosition();
  const lf::Vec2 s = a.WorldToScreen({w.x, w.y});
  a.input().PointerDown(s.x, s.y);
  m.tc.Step();  // pressed: the lift starts and waits for the next frame
  EXPECT_TRUE(hb->HoldFlg());
  EXPECT_EQ(holder->localPosition.y, 0.0f);
  m.tc.Step();
  EXPECT_NEAR(holder->localPosition.y, 0.768f, 1e-5f);
  EXPECT_NEAR(holder->localScale.x, 0.7f, 1e-5f);
  m.tc.Step();
  EXPECT_EQ(holder->localPosition.y, HoldBlock::kLiftHeight);
  EXPECT_EQ(holder->localScale.x, 1.0f);
  for (const auto& row : hb->BlockList())
    for (PlacementBlock* sq : row) EXPECT_NEAR(sq->Sprite()->color.b, 0.855f, 1e-5f);  // held look
  a.input().PointerUp(s.x, s.y);  // a tap in the slot: released, not placed (no square on row 0)
  m.tc.Step();
  EXPECT_FALSE(hb->HoldFlg());
  EXPECT_EQ(holder->localPosition.y, 0.0f);

  // Place a piece and watch the slot's new piece grow in.
  const Offsets sq = Squares(hb);
  Drop(a, 2, -MinRow(sq), 3, &m.tc);
  ASSERT_TRUE(m.Cm(a)->BlockSetFlg());
  // The release frame put the holder back to rest; growing in holds it at 0 for two frames.
  std::vector<float> scales;
  for (int i = 0; i < 16; ++i) {
    m.tc.Step();
    scales.push_back(holder->localScale.x);
  }
  // Two frames at 0, nine steps of 0.05 up to 0.45, and the tenth sum (a hair
  // above 0.5 in float) replaced by exactly 0.5, which then stays.
  EXPECT_EQ(scales[0], 0.0f);
  EXPECT_EQ(scales[1], 0.0f);
  for (size_t i = 2; i < 11; ++i) EXPECT_NEAR(scales[i], 0.05f * static_cast<float>(i - 1), 1e-5f) << i;
  for (size_t i = 11; i < scales.size(); ++i) EXPECT_EQ(scales[i], HoldBlock::kDefaultSize) << i;
}

TEST(HoldBlock, OpponentTurnDragOnlyWobblesAndShowsTheNotice) {
  Match m(7);
  ASSERT_TRUE(m.started);
  lf::App& b = m.tc.B();  // the guest waits during the master's first turn
  HoldBlock* hb = m.Hand(b, 0);
  const lf::Vec3 rest = hb->node().WorldPosition();
  for (const auto& row : hb->BlockList())
    for (PlacementBlock* sq : row) EXPECT_EQ(sq->Sprite()->color, Const::OTHER_COLOR);
  const lf::Vec2 s = b.WorldToScreen({rest.x, rest.y});
  b.input().PointerDown(s.x, s.y);
  m.tc.Step();
  EXPECT_FALSE(hb->HoldFlg());
  EXPECT_FALSE(hb->Lifting());
  b.input().PointerMove(s.x + 30, s.y + 30);  // first drag step
  m.tc.Step();
  EXPECT_TRUE(hb->Wobbling());
  lf::Animator* banner = MainOf(b)->PlayerTurnImageManager()->node().Get<lf::Animator>();
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->StateName(), PlayerTurnImageManager::kEnemyTurnState);
  std::vector<float> zs;
  while (hb->Wobbling() && zs.size() < 60) {
    b.input().PointerMove(s.x + 60, s.y + 90);  // further drags change nothing
    m.tc.Step();
    float z = hb->node().localEuler.z;
    zs.push_back(z > 180 ? z - 360 : z);
  }
  EXPECT_EQ(zs.size(), 21u);
  EXPECT_NEAR(*std::max_element(zs.begin(), zs.end() - 1), 30.0f, 1e-3f);
  EXPECT_NEAR(*std::min_element(zs.begin(), zs.end() - 1), -30.0f, 1e-3f);
  EXPECT_EQ(zs.back(), 0.0f);
  EXPECT_EQ(hb->node().WorldPosition(), rest);  // never followed the pointer
  b.input().PointerUp(s.x + 60, s.y + 90);
  m.tc.Step();
  EXPECT_FALSE(m.Cm(b)->BlockSetFlg());
  EXPECT_EQ(Count(probe::Blocks(b)), 0);
}

TEST(HoldBlock, PressOnTheOwnTurnStopsAWobbleAtOnce) {
  Match m(9);
  ASSERT_TRUE(m.started);
  lf::App& a = m.tc.A();
  lf::App& b = m.tc.B();
  HoldBlock* hb = m.Hand(b, 1);
  const lf::Vec3 rest = hb->node().WorldPosition();
  const lf::Vec2 s = b.WorldToScreen({rest.x, rest.y});
  // A passes; B keeps dragging so a wobble is running when its turn arrives.
  b.input().PointerDown(s.x, s.y);
  m.tc.Step();
  m.Cm(a)->PassTurn();
  bool caught = false;
  for (int i = 0; i < 600 && !caught; ++i) {
    b.input().PointerMove(s.x + 30 + static_cast<float>(i % 2), s.y + 30);
    m.tc.Step();
    caught = m.Cm(b)->CheckNowTurn() && hb->Wobbling();
  }
  ASSERT_TRUE(caught);
  b.input().PointerUp(s.x + 30, s.y + 30);
  b.input().PointerDown(s.x, s.y);
  m.tc.Step();
  EXPECT_FALSE(hb->Wobbling());
  EXPECT_EQ(hb->node().localEuler.z, 0.0f);
  EXPECT_TRUE(hb->HoldFlg());
}

TEST(HoldBlock, TurnChangeEndsAHoldSoTheNextPressLiftsAgain) {
  Match m(11);
  ASSERT_TRUE(m.started);
  lf::App& a = m.tc.A();
  HoldBlock* hb = m.Hand(a, 0);
  m.Press(a, hb);
  m.MoveTo(a, {CellX(4), CellX(2), 0});
  ASSERT_TRUE(hb->HoldFlg());
  hb->ScaleCheck();  // what a turn change does to each hand piece
  EXPECT_FALSE(hb->HoldFlg());
  EXPECT_EQ(hb->_blockParent->localPosition.y, 0.0f);
  EXPECT_EQ(hb->_blockParent->localScale.x, HoldBlock::kDefaultSize);
  EXPECT_NEAR(hb->node().WorldPosition().x, hb->DefaultPosition().x, 1e-5f);
  m.Release(a, {CellX(4), CellX(2), 0});
  // A new press lifts the piece again (a stale hold would keep it down).
  m.Press(a, hb);
  m.tc.Step(2);
  EXPECT_TRUE(hb->HoldFlg());
  EXPECT_EQ(hb->_blockParent->localPosition.y, HoldBlock::kLiftHeight);
  // A pass (or a time-out) deals a new piece into the slot and ends the hold too.
  hb->Reset();
  EXPECT_FALSE(hb->HoldFlg());
  EXPECT_FALSE(hb->Lifting());
  EXPECT_EQ(hb->_blockParent->localPosition.y, 0.0f);
}

TEST(HoldBlock, PiecePressedBeforeTheOwnTurnGoesBackToItsSlotOnRelease) {
  Match m(15);
  ASSERT_TRUE(m.started);
  lf::App& a = m.tc.A();
  lf::App& b = m.tc.B();
  HoldBlock* hb = m.Hand(b, 0);
  const lf::Vec3 rest = hb->node().WorldPosition();
  const lf::Vec2 s = b.WorldToScreen({rest.x, rest.y});
  // The guest grabs a piece while the master still moves: nothing lifts.
  b.input().PointerDown(s.x, s.y);
  m.tc.Step();
  ASSERT_FALSE(hb->HoldFlg());
  m.Cm(a)->PassTurn();
  ASSERT_TRUE(m.tc.StepUntil([&] { return m.Cm(b)->CheckNowTurn(); }, 600));
  // Its own turn now: the unlifted piece follows the finger over the board ...
  m.MoveTo(b, {CellX(3), CellX(4), 0});
  m.MoveTo(b, {CellX(4), CellX(4), 0});
  EXPECT_NEAR(hb->node().localPosition.x, CellX(4), 1e-4f);
  EXPECT_FALSE(hb->HoldFlg());
  // ... and is not left lying there when the finger lets go.
  m.Release(b, {CellX(4), CellX(4), 0});
  EXPECT_NEAR(hb->node().WorldPosition().x, hb->DefaultPosition().x, 1e-5f);
  EXPECT_NEAR(hb->node().WorldPosition().y, hb->DefaultPosition().y, 1e-5f);
  EXPECT_EQ(hb->_blockParent->localScale.x, HoldBlock::kDefaultSize);
  EXPECT_FALSE(m.Cm(b)->BlockSetFlg());
  EXPECT_TRUE(ContainerEmpty(hb));
}

TEST(HoldBlock, HandNeverHoldsTwoPiecesOfOneGroup) {
  for (uint64_t seed : {1u, 2u, 3u}) {
    Match m(seed);
    ASSERT_TRUE(m.started);
    for (lf::App* app : {&m.tc.A(), &m.tc.B()}) {
      ClientManager* cm = m.Cm(*app);
      ASSERT_EQ(Groups(cm).size(), 3u);
      for (int i = 0; i < 150; ++i) {
        HoldBlock* hb = m.Hand(*app, i % 3);
        const std::set<int> before = Groups(cm);
        hb->Reset();
        const std::set<int> now = Groups(cm);
        EXPECT_EQ(now.size(), 3u);
        EXPECT_EQ(before.count(hb->BlockGroupID()), 0u);  // not even the outgoing piece's group
      }
    }
  }
}

TEST(HoldBlock, CornerOnlyPieceIsPlacedLikeAnyOther) {
  Match m(13);
  ASSERT_TRUE(m.started);
  lf::App& a = m.tc.A();
  ClientManager* cm = m.Cm(a);
  PieceCatalogue& cat = MainOf(a)->Catalogue();
  // Put table line 20 ((1,1) and (2,2): two squares meeting at a corner) next in the order.
  const int groupTen = 10;
  for (HoldBlock* h : cm->HoldBlockList())
    if (h->BlockGroupID() == groupTen) h->Reset();
  auto it = std::find(cat._blockSelectedList.begin(), cat._blockSelectedList.end(), 20);
  std::iter_swap(it, cat._blockSelectedList.begin() + cat._blockListKey);
  HoldBlock* hb = m.Hand(a, 0);
  hb->Reset();
  ASSERT_EQ(hb->BlockGroupID(), groupTen);
  ASSERT_EQ(Squares(hb), (Offsets{{-1, -1}, {0, 0}}));
  Drop(a, 0, 1, 4, &m.tc);  // squares on (0, 3) in the area and (1, 4) outside it
  const BoardGrid g = probe::Blocks(a);
  EXPECT_EQ(g[0][3], Const::MASTER);
  EXPECT_EQ(g[1][4], Const::MASTER);
  EXPECT_EQ(Count(g), 2);
}

TEST(SinglePlay, OpponentHandOnlyPeeksPastTheLocalHandsGroups) {
  Match m(17);
  ASSERT_TRUE(m.started);
  lf::App& a = m.tc.A();
  lf::Node* n = a.NewNode("SinglePlay");
  auto* spm = n->Add<SinglePlayManager>();
  spm->_aiManager = n->Add<AIManager>();
  spm->_holdBlockNPCTemplate = [](lf::App& app, lf::Node* parent) {
    lf::Node* x = app.NewNode("HoldBlockNPC", parent);
    x->Add<HoldBlockNPC>();
    return x;
  };
  spm->Init(MainOf(a));
  EXPECT_EQ(spm->_aiManager->GetSinglePlayManager(), spm);
  ASSERT_EQ(spm->HoldBlockList().size(), 3u);
  const std::set<int> local = Groups(m.Cm(a));
  for (HoldBlockNPC* npc : spm->HoldBlockList()) {
    EXPECT_EQ(local.count(npc->BlockGroupID()), 0u);
    EXPECT_TRUE(npc->BlockData().empty());  // the shape is never taken
    EXPECT_EQ(npc->SendBlockContainer(), Common::MakeGrid());
  }
  // The peeked piece is still the catalogue's next one.
  EXPECT_EQ(MainOf(a)->GetBlockGroupData(), spm->HoldBlockList().back()->BlockGroupID());
}

}  // namespace
