// What a drop tells the player: the reference cell's exact rounding (a plain
// tap in the slot at the start of a match places nothing), the drag ghost's
// tint (asked of the same check the drop uses), the shake and buzz of a
// rejected drop, and the opponent's last placement outlined on the other copy.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "common/BoardGrid.h"
#include "common/Const.h"
#include "common/GameSettings.h"
#include "main_screen/MainManager.h"
#include "main_screen/MoveMarks.h"
#include "main_screen/SoundManager.h"
#include "match/ClientManager.h"
#include "pieces/HoldBlock.h"
#include "pieces/SidePattern.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "platform/AssetNames.h"
#include "tests/support/HandMatch.h"
#include "tests/support/MatchProbe.h"
#include "tests/support/TwoCopies.h"

namespace {

using Match = HandMatch;

float CellCentre(int k) { return -2.24f + 0.64f * static_cast<float>(k); }
// A pointer whose snapped origin puts the lifted reference cell on (row, col)
// (the snap drops the fraction towards zero, so below cell 0 it leans the other way).
float Toward(int k) { return CellCentre(k) + (k >= 0 ? 0.1f : -0.1f); }
lf::Vec3 OriginFor(int row, int col) { return {Toward(col), Toward(row - 3), 0}; }

int Count(const BoardGrid& g) {
  int n = 0;
  for (const auto& row : g)
    for (int v : row) n += v != 0;
  return n;
}

TEST(DropRounding, ExactHalvesGoToTheEvenNeighbour) {
  struct Case { float v, offset; int cell; };
  const Case cases[] = {
      {-3.2f, 1.92f + 2.24f, 2},  // a slot's rest height lifted: 1.5 exactly -> 2 (the float sum says 1.4999999)
      {0.0f, 2.24f, 4},           // the middle slot's column: 3.5 -> 4
      {-1.6f, 2.24f, 1},          // 1.0
      {1.6f, 2.24f, 6},           // 6.0
      {-1.92f, 2.24f, 0},         // 0.5 -> 0
      {-2.56f, 2.24f, 0},         // -0.5 -> 0
      {-3.2f, 2.24f, -2},         // -1.5 -> -2
      {CellCentre(5), 2.24f, 5},  // a snapped drag lands on its own cell
      {CellCentre(2) + 0.3f, 2.24f, 2},
      {CellCentre(2) + 0.34f, 2.24f, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(HoldBlock::NearestCell(c.v, c.offset), c.cell) << c.v << " + " << c.offset;
}

TEST(DropRounding, APlainTapAtTheStartPlacesNothingButADragStillDoes) {
  for (uint64_t seed : {1u, 2u, 3u, 4u}) {
    Match m(seed);
    ASSERT_TRUE(m.started);
    lf::App& a = m.tc.A();
    ClientManager* cm = ClientOf(a);
    ASSERT_TRUE(cm->CheckNowTurn());
    for (int i = 0; i < 3; ++i) {
      HoldBlock* hb = m.Hand(a, i);
      const lf::Vec3 w = hb->node().WorldPosition();
      const lf::Vec2 s = a.WorldToScreen({w.x, w.y});
      a.input().PointerDown(s.x, s.y);
      m.tc.Step();
      // The reference cell lifted from the slot stands on row 2 exactly: no
      // square of any piece reaches row 0, the only row open at the start.
      EXPECT_EQ(hb->CheckDrop().legal, false) << "seed " << seed << " slot " << i;
      a.input().PointerUp(s.x, s.y);
      m.tc.Step();
      EXPECT_FALSE(cm->BlockSetFlg()) << "seed " << seed << " slot " << i;
      EXPECT_EQ(Count(probe::Blocks(a)), 0);
      EXPECT_FALSE(hb->Shaking()) << "a tap in the slot is no rejected drop";
    }
    // A drag onto a legal cell still places.
    const auto drops = probe::LegalDrops(a, 0);
    ASSERT_FALSE(drops.empty());
    Drop(a, 0, drops.front().first, drops.front().second, &m.tc);
    EXPECT_TRUE(cm->BlockSetFlg()) << "seed " << seed;
  }
}

TEST(DragGhost, TintFollowsTheDropsOwnCheckAndHidesOnRelease) {
  Match m(3);
  ASSERT_TRUE(m.started);
  lf::App& a = m.tc.A();
  HoldBlock* hb = m.Hand(a, 0);
  const size_t squares = probe::Squares(hb).size();
  m.Press(a, hb);
  m.tc.Step(2);  // lifted
  const auto legal = probe::LegalDrops(a, 0);
  ASSERT_FALSE(legal.empty());
  struct Case { int row, col; bool legal; };
  const Case cases[] = {{legal.front().first, legal.front().second, true}, {5, 3, false}, {6, 4, false}};
  for (const Case& c : cases) {
    m.MoveTo(a, OriginFor(c.row, c.col));
    const HoldBlock::DropCheck d = hb->CheckDrop();
    EXPECT_EQ(d.legal, c.legal) << c.row << "," << c.col;
    EXPECT_EQ(d.legal, probe::Legal(a, hb, c.row, c.col));
    size_t shown = 0;
    for (const lf::SpriteRenderer* g : hb->Ghost()) {
      if (!g->enabled) continue;
      ++shown;
      EXPECT_EQ(g->color, c.legal ? HoldBlock::kGhostLegal : HoldBlock::kGhostIllegal);
    }
    EXPECT_EQ(shown, d.cells.size());
    EXPECT_EQ(shown, squares) << "every square of the piece is over the board here";
  }
  // A piece half off the board shows the cells it would take on the board only.
  m.MoveTo(a, OriginFor(3, 8));
  const HoldBlock::DropCheck off = hb->CheckDrop();
  EXPECT_FALSE(off.fits);
  EXPECT_LT(off.cells.size(), squares + 1);
  m.Release(a, OriginFor(3, 8));
  for (const lf::SpriteRenderer* g : hb->Ghost()) EXPECT_FALSE(g->enabled);
}

TEST(DragGhost, ARejectedDropShakesAndBuzzesThenRestsInItsSlot) {
  Match m(4);
  ASSERT_TRUE(m.started);
  lf::App& a = m.tc.A();
  HoldBlock* hb = m.Hand(a, 1);
  lf::AudioSource* audio = MainOf(a)->SoundManager()->_audioSource;
  const int shotsBefore = audio->oneShotsPlayed;
  m.Press(a, hb);
  m.tc.Step(2);
  m.MoveTo(a, OriginFor(5, 3));  // empty cells, far from the placement area
  m.Release(a, OriginFor(5, 3));
  EXPECT_FALSE(ClientOf(a)->BlockSetFlg());
  EXPECT_TRUE(hb->Shaking());
  EXPECT_EQ(audio->oneShotsPlayed, shotsBefore + 1);
  EXPECT_EQ(audio->lastOneShot, std::string(lf::assets::kSeReject));
  bool moved = false;
  for (int i = 0; i < 20 && hb->Shaking(); ++i) {
    m.tc.Step();
    moved = moved || hb->_blockParent->localPosition.x != 0;
    EXPECT_EQ(hb->_blockParent->localPosition.y, 0.0f);
  }
  EXPECT_TRUE(moved);
  EXPECT_FALSE(hb->Shaking());
  EXPECT_EQ(hb->_blockParent->localPosition.x, 0.0f);
  EXPECT_NEAR(hb->node().WorldPosition().x, hb->DefaultPosition().x, 1e-5f);
  // A press during a shake stands the piece straight at once.
  m.MoveTo(a, OriginFor(5, 3));
  m.Press(a, hb);
  m.MoveTo(a, OriginFor(5, 3));
  m.Release(a, OriginFor(5, 3));
  ASSERT_TRUE(hb->Shaking());
  m.Press(a, hb);
  EXPECT_FALSE(hb->Shaking());
}

TEST(LastMove, TheOpponentsPlacementIsOutlinedOnTheOtherCopyForOneAndAHalfSeconds) {
  Match m(6);
  ASSERT_TRUE(m.started);
  lf::App& a = m.tc.A();
  lf::App& b = m.tc.B();
  const auto drops = probe::LegalDrops(a, 0);
  ASSERT_FALSE(drops.empty());
  const size_t squares = probe::Squares(m.Hand(a, 0)).size();
  Drop(a, 0, drops.front().first, drops.front().second, &m.tc);
  MoveMarks* marksB = MainOf(b)->MoveMarks();
  ASSERT_TRUE(m.tc.StepUntil([&] { return !marksB->OutlineShown().empty(); }, 30));
  // A piece of n squares has at most 4n outer edges and at least 4.
  EXPECT_GE(marksB->OutlineShown().size(), 4u);
  EXPECT_LE(marksB->OutlineShown().size(), 4 * squares);
  for (const lf::SpriteRenderer* sr : marksB->OutlineShown()) EXPECT_EQ(sr->color, MoveMarks::kOutline);
  EXPECT_TRUE(MainOf(a)->MoveMarks()->OutlineShown().empty()) << "the mover sees its own piece";
  m.tc.Step(static_cast<int>(MoveMarks::kLastMoveTime * 60) - 10);
  EXPECT_FALSE(marksB->OutlineShown().empty());
  m.tc.Step(15);
  EXPECT_TRUE(marksB->OutlineShown().empty());
}

}  // namespace

namespace {

// The patterns over the blocks of copy `app`: stripes, dots.
std::pair<int, int> Patterns(lf::App& app) {
  int stripes = 0, dots = 0;
  for (SidePattern* p : app.FindAllOfType<SidePattern>()) {
    if (!p->_pattern->enabled || !p->node().Parent() || p->node().Parent()->Name() != "Block") continue;
    stripes += p->_pattern->sprite == lf::assets::kPatternStripes;
    dots += p->_pattern->sprite == lf::assets::kPatternDots;
  }
  return {stripes, dots};
}

TEST(ColourBlind, PatternsMarkEachSidesBlocksOnlyWhenAsked) {
  Match m(8);
  ASSERT_TRUE(m.started);
  lf::App& a = m.tc.A();
  lf::App& b = m.tc.B();
  Common::GameSettings::SetColorBlind(a.store(), true);  // the master's player asks; the guest's does not
  const auto drops = probe::LegalDrops(a, 0);
  ASSERT_FALSE(drops.empty());
  const size_t squares = probe::Squares(m.Hand(a, 0)).size();
  Drop(a, 0, drops.front().first, drops.front().second, &m.tc);
  ASSERT_TRUE(probe::StepUntilSettled(m.tc));
  m.tc.Step();
  EXPECT_EQ(Patterns(a), std::make_pair(static_cast<int>(squares), 0)) << "stripes on the master's blocks";
  EXPECT_EQ(Patterns(b), std::make_pair(0, 0)) << "no patterns for a player who did not ask";
  // The guest's blocks carry dots on the copy that shows patterns.
  const auto guestDrops = probe::LegalDrops(b, 0);
  ASSERT_FALSE(guestDrops.empty());
  const size_t guestSquares = probe::Squares(m.Hand(b, 0)).size();
  Drop(b, 0, guestDrops.front().first, guestDrops.front().second, &m.tc);
  ASSERT_TRUE(probe::StepUntilSettled(m.tc));
  m.tc.Step();
  EXPECT_EQ(Patterns(a), std::make_pair(static_cast<int>(squares), static_cast<int>(guestSquares)));
}

}  // namespace
