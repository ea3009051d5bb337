// Board objects and hand squares on a bare App: colours, the frame-by-frame
// routines (float sums included), territories, lights and the skin lookups.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/Const.h"
#include "match/ClientManager.h"
#include "pieces/AreaVertex.h"
#include "pieces/AreaVertexLight.h"
#include "pieces/Block.h"
#include "pieces/Panel.h"
#include "pieces/PieceTemplates.h"
#include "pieces/PlacementBlock.h"
#include "pieces/Territory.h"
#include "pieces/TerritoryLine.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "skins/PanelResourceManager.h"

namespace {

using Common::Const;

lf::AppOptions Quiet(uint64_t seed = 1) {
  lf::AppOptions o;
  o.logToStderr = false;
  o.seed = seed;
  return o;
}

// A fresh App for each case, with settings held in memory so that no stored value passes from one
// case to the next. The seed fixes the App's random choices, which lets a test try several of them
// and still repeat exactly.
struct Bare {
  explicit Bare(uint64_t seed = 1) : app(Quiet(seed)) { app.SetStore(lf::SettingsStore::OpenMemory(app.log())); }
  // Adds the component to an empty node, so any fields a template would have bound stay unset
  // until the test fills them in.
  template <class T>
  T* Make(const std::string& name, lf::Vec3 pos = {}) {
    lf::Node* n = app.NewNode(name);
    n->localPosition = pos;
    return n->Add<T>();
  }
  // Builds the node from a template instead; null when the spawn fails or the spawned node has no
  // T.
  template <class T>
  T* SpawnT(const lf::Template& t, lf::Vec3 pos = {}) {
    lf::Node* n = app.Spawn(t, nullptr, pos);
    return n ? n->Get<T>() : nullptr;
  }
  // Frames until pred() holds (maxFrames + 1 when it never does).
  int FramesUntil(const std::function<bool()>& pred, int maxFrames = 2000) {
    // The predicate is tested before each step, so 0 means it already held on entry, and a result
    // of n means exactly n steps were run.
    for (int i = 0; i <= maxFrames; ++i) {
      if (pred()) return i;
      app.Step();
    }
    return maxFrames + 1;
  }
  lf::App app;
};

void ExpectColor(const lf::Color& got, const lf::Color& want) {
  EXPECT_NEAR(got.r, want.r, 1e-4f);
  EXPECT_NEAR(got.g, want.g, 1e-4f);
  EXPECT_NEAR(got.b, want.b, 1e-4f);
  EXPECT_NEAR(got.a, want.a, 1e-4f);
}

// --- hand squares -------------------------------------------------------------

TEST(PlacementBlock, ColoursAtRestHeldAndOutOfTurn) {
  struct Case { int side; lf::Color rest, held, greyed; };
  const lf::Color untouched{1, 1, 1, 1};
  // Side colours are used as stored, with channels far above 1. Holding multiplies red, green and
  // blue by 0.005 and leaves alpha at 1: 81 becomes 0.405 and 171 becomes 0.855. Side 0 has no
  // colour of its own, so neither Init nor SetDragColor touches the sprite.
  const Case cases[] = {
      {Const::MASTER, {81, 0, 171, 1}, {0.405f, 0, 0.855f, 1}, {80, 80, 80, 1}},
      {Const::GUEST, {90, 171, 0, 1}, {0.45f, 0.855f, 0, 1}, {80, 80, 80, 1}},
      {0, untouched, untouched, {80, 80, 80, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    Bare b;
    auto* sq = b.SpawnT<PlacementBlock>(PieceTemplates::PlacementBlockTemplate());
    ASSERT_NE(sq, nullptr);
    sq->Sprite()->color = untouched;
    sq->Init(3, 1, c.side, "panel_skin_4");
    EXPECT_EQ(sq->Sprite()->sprite, "panel_skin_4");
    EXPECT_EQ(sq->PositionX(), 3);
    EXPECT_EQ(sq->PositionY(), 1);
    ExpectColor(sq->Sprite()->color, c.rest);
    sq->SetDragColor();
    ExpectColor(sq->Sprite()->color, c.held);
    sq->SetTurnColor(false);
    ExpectColor(sq->Sprite()->color, c.greyed);
    sq->SetTurnColor(true);
    // Getting the turn back restores the side colour. A square of side 0 has none to restore and
    // keeps the grey.
    ExpectColor(sq->Sprite()->color, c.side ? c.rest : c.greyed);
  }
}

TEST(PlacementBlock, StartHoldRestsAtPlusNinetyWhicheverWayItTurned) {
  std::set<int> directions;
  // The direction of the turn is random, so sixteen seeds are tried; the set must end up holding
  // both +1 and -1.
  for (uint64_t seed = 1; seed <= 16; ++seed) {
    Bare b(seed);
    auto* sq = b.SpawnT<PlacementBlock>(PieceTemplates::PlacementBlockTemplate());
    sq->Init(2, 2, Const::MASTER, "");
    sq->StartHold();
    EXPECT_EQ(sq->node().localEuler.z, 0.0f);
    b.app.Step();
    directions.insert(sq->node().localEuler.z > 0 ? 1 : -1);
    EXPECT_LT(b.FramesUntil([&] { return !sq->Turning(); }, 120), 120);
    // Even a turn through negative angles is set to +90 at the end. EndHold starts from +90, so
    // the two have to agree or the square would jump when released.
    EXPECT_EQ(sq->node().localEuler.z, 90.0f);
  }
  EXPECT_EQ(directions.size(), 2u);
}

TEST(PlacementBlock, EndHoldTurnsBackFromNinetyInHalfASecond) {
  Bare b;
  auto* sq = b.SpawnT<PlacementBlock>(PieceTemplates::PlacementBlockTemplate());
  sq->Init(2, 2, Const::GUEST, "");
  sq->EndHold();
  EXPECT_EQ(sq->node().localEuler.z, 90.0f);
  float last = 90.0f;
  int frames = 0;
  while (sq->Turning() && frames < 120) {
    b.app.Step();
    ++frames;
    // The angle may only fall, so a turn that overshoots or goes the other way fails here. Thirty
    // frames for 90 degrees is about 3 degrees a frame, and the bounds below leave one frame of
    // slack on each side.
    EXPECT_LE(sq->node().localEuler.z, last);
    last = sq->node().localEuler.z;
  }
  EXPECT_GE(frames, 29);
  EXPECT_LE(frames, 31);
  EXPECT_EQ(sq->node().localEuler.z, 0.0f);
}

TEST(PlacementBlock, PressingAgainRestartsTheSpinFromZero) {
  Bare b;
  auto* sq = b.SpawnT<PlacementBlock>(PieceTemplates::PlacementBlockTemplate());
  sq->Init(2, 2, Const::MASTER, "");
  sq->StartHold();
  b.app.StepFrames(3);
  ASSERT_NE(sq->node().localEuler.z, 0.0f);
  // Called in the middle of a turn: the angle goes back to 0 at once and a new turn begins,
  // instead of the rest of the old one being added on top.
  sq->StartHold();
  EXPECT_EQ(sq->node().localEuler.z, 0.0f);
  EXPECT_TRUE(sq->Turning());
}

// --- panels -------------------------------------------------------------------

TEST(Panel, GroundTintIsTheSideColourTimesATenthAlphaIncluded) {
  Bare b;
  auto* p = b.SpawnT<Panel>(PieceTemplates::PanelTemplate());
  p->_sprite->color = {1, 1, 1, 1};
  // State 0 belongs to neither side and leaves the sprite's colour as it was.
  p->SetState(0);
  ExpectColor(p->_sprite->color, {1, 1, 1, 1});
  EXPECT_EQ(p->State(), 0);
  p->SetState(Const::MASTER);
  // Here alpha is scaled with the other channels: {81, 0, 171, 1} times 0.1 gives {8.1, 0, 17.1,
  // 0.1}.
  ExpectColor(p->_sprite->color, {8.1f, 0, 17.1f, 0.1f});
  p->SetState(Const::GUEST);
  ExpectColor(p->_sprite->color, {9, 17.1f, 0, 0.1f});
  EXPECT_EQ(p->State(), Const::GUEST);
}

TEST(Panel, TurnOverTakes36FramesAndChangesTheTintWhileEdgeOn) {
  Bare b;
  auto* p = b.SpawnT<Panel>(PieceTemplates::PanelTemplate());
  const lf::Color before = p->_sprite->color;
  p->StateChange(Const::GUEST);
  // The state changes at once, while the tint and the turning follow over the next frames. Code
  // that reads State() during the turn already gets the new side.
  EXPECT_EQ(p->State(), Const::GUEST);
  int frames = 0;
  float maxAngle = 0;
  bool tintedEdgeOn = false;
  while (p->Turning() && frames < 100) {
    // The colour is sampled before the step and again after it, which pins down the one frame
    // where the tint changes. That is frame 18 of 36, with the panel at 90 degrees, so the swap
    // can't be seen. From there the angle returns to 0 and never goes past 90.
    const bool wasBefore = p->_sprite->color == before;
    b.app.Step();
    ++frames;
    const float x = p->node().localEuler.x;
    maxAngle = std::max(maxAngle, std::fabs(x));
    if (wasBefore && !(p->_sprite->color == before)) {
      EXPECT_EQ(frames, 18);
      EXPECT_EQ(std::fabs(x), 90.0f);
      tintedEdgeOn = true;
    }
  }
  EXPECT_EQ(frames, 36);
  EXPECT_EQ(maxAngle, 90.0f);
  EXPECT_TRUE(tintedEdgeOn);
  EXPECT_EQ(p->node().localEuler, (lf::Vec3{0, 0, 0}));
  ExpectColor(p->_sprite->color, {9, 17.1f, 0, 0.1f});
}

TEST(Panel, SetTurnFlashesOnlyCellsInThePlacementArea) {
  Bare b;
  auto* p = b.SpawnT<Panel>(PieceTemplates::PanelTemplate());
  b.app.Step();
  ASSERT_EQ(p->_animator->StateName(), PieceTemplates::kNewState);
  p->SetTurn(true);  // mask hidden
  EXPECT_EQ(p->_animator->StateName(), PieceTemplates::kNewState);

  // The mask being enabled is what marks a cell as part of the placement area. The same call that
  // did nothing above now starts the flash.
  p->PlacementMask()->enabled = true;
  p->SetTurn(true);
  EXPECT_EQ(p->_animator->StateName(), PieceTemplates::kPlayerTurnFlash);
  b.app.StepFrames(10);
  EXPECT_GT(p->_animator->StateTime(), 0.0f);
  p->SetTurn(true);  // restarts from the beginning
  EXPECT_EQ(p->_animator->StateTime(), 0.0f);
  p->SetTurn(false);
  EXPECT_EQ(p->_animator->StateName(), PieceTemplates::kEnemyTurnFlash);
  p->StopAnimator();
  EXPECT_EQ(p->_animator->StateName(), PieceTemplates::kNewState);
}

// --- territories --------------------------------------------------------------

struct Territories {
  // Builds both bands and the line without templates, so each sprite is bound by hand before the
  // band is sized. Sides are 1 and 2: list[0] is the master's band and list[1] the guest's. For
  // localSide 2, local is list[1] and other is list[0].
  explicit Territories(Bare& b, int localSide) {
    lf::Node* parent = b.app.NewNode("Board");
    for (int i = 0; i < 2; ++i) {
      lf::Node* n = b.app.NewNode("Territory", parent);
      auto* t = n->Add<Territory>();
      t->_sprite = n->Add<lf::SpriteRenderer>();
      t->Init(i + 1, localSide);
      t->SetSize(4);
      list.push_back(t);
    }
    local = list[static_cast<size_t>(localSide - 1)];
    other = list[static_cast<size_t>(2 - localSide)];
    line = b.app.NewNode("Line", parent)->Add<TerritoryLine>();
    line->Init();
  }
  std::vector<Territory*> list;
  Territory* local = nullptr;
  Territory* other = nullptr;
  TerritoryLine* line = nullptr;
};

TEST(Territory, MatchStartBandsAreFourRowsEachFromTheirEdges) {
  for (int side : {1, 2}) {
    SCOPED_TRACE(side);
    Bare b;
    Territories t(b, side);
    // A band is 0.64 per row plus 0.16: eight columns give 5.28 and four rows give 2.72. The board
    // runs from -2.56 to 2.56, so the centre of the lower four rows is at -1.28.
    EXPECT_NEAR(t.local->_sprite->size.x, 5.28f, 1e-5f);
    EXPECT_NEAR(t.local->_sprite->size.y, 2.72f, 1e-5f);
    EXPECT_NEAR(t.local->node().localPosition.y, -1.28f, 1e-5f);
    EXPECT_NEAR(t.other->node().localPosition.y, 1.28f, 1e-5f);
    // The local band is at the bottom and upright whichever side is local, and the other is turned
    // to face it. Colours go by side, not by position.
    EXPECT_EQ(t.local->node().localEuler.z, 0.0f);
    EXPECT_EQ(t.other->node().localEuler.z, 180.0f);
    EXPECT_EQ(t.list[0]->_sprite->color, Const::MASTER_COLOR);
    EXPECT_EQ(t.list[1]->_sprite->color, Const::GUEST_COLOR);
    EXPECT_EQ(t.line->node().localPosition, (lf::Vec3{0, 0, 0}));
  }
}

TEST(Territory, SizesFollowTheRowCounts) {
  struct Case { int n; float localH, localY, otherH, otherY, lineY; };
  const Case cases[] = {
      {5, 3.36f, -0.96f, 2.08f, 1.6f, 0.64f},
      {3, 2.08f, -1.6f, 3.36f, 0.96f, -0.64f},
      {8, 5.28f, 0.0f, 0.16f, 2.56f, 2.56f},   // the emptied side keeps a thin band
      {0, 0.16f, -2.56f, 5.28f, 0.0f, -2.56f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    Bare b;
    Territories t(b, Const::GUEST);
    t.local->ChangeSize(c.n);
    t.other->ChangeSize(8 - c.n);
    t.line->SetPos(c.n);
    EXPECT_TRUE(t.local->MoveFlg());
    const int frames = b.FramesUntil([&] { return !t.local->MoveFlg() && !t.other->MoveFlg(); }, 60);
    EXPECT_LE(frames, 21);
    // More than one frame shows that the bands glide to their new size and don't jump. The line
    // has its own flag and is waited for separately below.
    EXPECT_GT(frames, 1);
    EXPECT_NEAR(t.local->_sprite->size.x, 5.28f, 1e-5f);
    EXPECT_NEAR(t.local->_sprite->size.y, c.localH, 1e-5f);
    EXPECT_NEAR(t.local->node().localPosition.y, c.localY, 1e-5f);
    EXPECT_NEAR(t.other->_sprite->size.y, c.otherH, 1e-5f);
    EXPECT_NEAR(t.other->node().localPosition.y, c.otherY, 1e-5f);
    b.FramesUntil([&] { return !t.line->Moving(); }, 60);
    EXPECT_NEAR(t.line->node().localPosition.y, c.lineY, 1e-5f);
  }
}

TEST(Territory, ChangeToTheCurrentCountEndsBeforeReturning) {
  Bare b;
  Territories t(b, Const::MASTER);
  t.local->ChangeSize(4);
  // With nothing to change, the flag is already down when the call returns, so code waiting on
  // MoveFlg isn't held up.
  EXPECT_FALSE(t.local->MoveFlg());
  t.local->SetSize(0);
  // SetSize(0) leaves out the 0.16 margin: the width is 8 * 0.64 = 5.12 and the height exactly 0.
  // ChangeSize(0) in the test above still leaves a band 0.16 high.
  EXPECT_NEAR(t.local->_sprite->size.x, 5.12f, 1e-5f);
  EXPECT_EQ(t.local->_sprite->size.y, 0.0f);
}

TEST(TerritoryLine, GlideOfOneRowTakesSeventeenSteps) {
  Bare b;
  Territories t(b, Const::MASTER);
  t.line->SetPos(5);
  EXPECT_EQ(b.FramesUntil([&] { return !t.line->Moving(); }, 60), 17);
  // Exact equality, because the glide finishes by landing on the target itself, with no rounding
  // left over from the steps.
  EXPECT_EQ(t.line->node().localPosition.y, t.line->TargetPosition().y);
}

// --- placed blocks ------------------------------------------------------------

TEST(Block, SideTintsKeepGreenAsStored) {
  struct Case { int side; lf::Color tint; };
  // Placed blocks scale red and blue by 0.007 but not green: the guest's {90, 171, 0} becomes
  // {0.63, 171, 0}. The master's green is 0, so only the guest's tint shows the difference.
  const Case cases[] = {{Const::MASTER, {0.567f, 0, 1.197f, 1}}, {Const::GUEST, {0.63f, 171, 0, 1}}};
  for (const Case& c : cases) {
    Bare b;
    auto* blk = b.SpawnT<Block>(PieceTemplates::BlockTemplate());
    blk->Init(c.side, nullptr, 4, 5, false, "panel_skin_2");
    ExpectColor(blk->_sprite->color, c.tint);
    EXPECT_EQ(blk->_sprite->sprite, "panel_skin_2");
    for (const lf::Color* k : {&blk->_gradients->topLeft, &blk->_gradients->topRight, &blk->_gradients->bottomLeft,
                               &blk->_gradients->bottomRight})
      ExpectColor(*k, {1, 1, 1, 0});
    EXPECT_FALSE(blk->SpawnAnimationFlg());
  }
}

TEST(Block, SpawnFromTheOtherCopyFadesInGreyThenTintsThenBlinksTwice) {
  Bare b;
  auto* blk = b.SpawnT<Block>(PieceTemplates::BlockTemplate());
  blk->Init(Const::GUEST, nullptr, 0, 0, true, "");
  const lf::Color tint{0.63f, 171, 0, 1};
  EXPECT_EQ(blk->_sprite->color, (lf::Color{0, 0, 0, 0}));  // invisible in its first frame
  EXPECT_EQ(blk->_gradients->topLeft.a, 0.0f);
  EXPECT_TRUE(blk->SpawnAnimationFlg());

  // One colour per frame, recorded after each step, so index 0 is the first visible frame. The cap
  // of 200 turns an animation that never ends into a failure instead of a hang.
  std::vector<lf::Color> seen;
  while (blk->SpawnAnimationFlg() && seen.size() < 200) {
    b.app.Step();
    seen.push_back(blk->_sprite->color);
  }
  ASSERT_LT(seen.size(), 200u);
  // Ten visible fade steps of 0.08 (the tenth a hair below 0.8), the eleventh turns grey.
  for (int i = 0; i < 10; ++i) {
    EXPECT_NEAR(seen[static_cast<size_t>(i)].a, 0.08f * static_cast<float>(i + 1), 1e-5f);
    EXPECT_EQ(seen[static_cast<size_t>(i)].r, 0.5f);
  }
  EXPECT_LT(seen[9].a, 0.8f);
  EXPECT_EQ(seen[10], (lf::Color{0.5f, 0.5f, 0.5f, 1}));
  // Then red climbs to the tint, and the end blinks: 6 full, 3 half, 3 full, 3 half, full.
  const size_t n = seen.size();
  const std::vector<float> blink = {1, 1, 1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 1, 1, 1, 0.5f, 0.5f, 0.5f, 1};
  // Makes sure the fade, a tint phase and the blink all fit, since the indexes below count back
  // from the end and would wrap around on a shorter recording.
  ASSERT_GT(n, 11 + blink.size());
  // The last pair compared reaches the first blink frame, so the join between the two phases is
  // covered too.
  for (size_t i = 11; i + blink.size() < n; ++i) EXPECT_LE(seen[i].r, seen[i + 1].r + 1e-6f) << i;
  for (size_t i = 0; i < blink.size(); ++i) ExpectColor(seen[n - blink.size() + i], tint * blink[i]);
  const size_t tintFrames = n - 11 - blink.size();
  EXPECT_GE(tintFrames, 19u);  // "about twenty frames"
  EXPECT_LE(tintFrames, 21u);
  ExpectColor(blk->_gradients->topLeft, {1, 1, 1, 0});  // corners restored
}

TEST(Block, MoveCoversItsDistanceInEqualStepsAndTestsOnlyTheHeight) {
  struct Case { float dx, dy; int steps; };
  // The first case is 1.0 away sideways but only 0.05 in height, which counts as arrived, so it
  // takes no steps. The diagonal case takes the same 17 steps as the straight one. Twice the
  // height needs only two more steps, because the step grows with the distance while the arrival
  // tolerance doesn't.
  const Case cases[] = {{1.0f, 0.05f, 0}, {0, -0.64f, 17}, {0, -1.28f, 19}, {0.64f, 0.64f, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dy);
    Bare b;
    auto* blk = b.SpawnT<Block>(PieceTemplates::BlockTemplate(), {0.32f, 0.96f, 0});
    blk->Init(Const::MASTER, nullptr, 4, 5, false, "");
    const lf::Vec3 target{0.32f + c.dx, 0.96f + c.dy, 0};
    blk->Move(target, 4, 4, false);
    // The list position is updated as soon as Move is called, before the block has travelled.
    EXPECT_EQ(blk->ListY(), 4);
    EXPECT_EQ(b.FramesUntil([&] { return !blk->MoveFlg(); }, 60), c.steps);
    EXPECT_EQ(blk->node().WorldPosition(), target);
  }
}

TEST(Block, MoveWithDestroyFlagRemovesTheBlockOnArrival) {
  Bare b;
  auto* blk = b.SpawnT<Block>(PieceTemplates::BlockTemplate());
  blk->Init(Const::GUEST, nullptr, 0, 0, false, "");
  // The reference goes empty when the node is destroyed, so the test can ask about the block
  // without touching blk, which dangles by then.
  lf::Ref<lf::Node> alive = blk->node().Self();
  blk->Move({0, -0.64f, 0}, 0, -1, true);
  // One row takes 17 steps, as in the test above: the block is still there after 16 and is removed
  // on the step that arrives.
  b.app.StepFrames(16);
  EXPECT_TRUE(alive.get());
  b.app.Step();
  EXPECT_FALSE(alive.get());
}

TEST(Block, QuickSecondTapRestartsTheHopAndNeverDrifts) {
  Bare b;
  auto* blk = b.SpawnT<Block>(PieceTemplates::BlockTemplate(), {0, 1, 0});
  blk->Init(Const::MASTER, nullptr, 0, 0, false, "");
  float top = 1;
  for (int tap = 0; tap < 6; ++tap) {
    blk->StartTapAnimation();
    // Each tap first puts the block back on its resting height. Otherwise a hop cut short after
    // three frames would leave the next one starting 0.225 too high, and six taps would add up.
    EXPECT_EQ(blk->node().WorldPosition().y, 1.0f);
    for (int i = 0; i < 3; ++i) {
      b.app.Step();
      top = std::max(top, blk->node().WorldPosition().y);
    }
  }
  b.app.StepFrames(9);
  EXPECT_EQ(blk->node().WorldPosition().y, 1.0f);
  EXPECT_NEAR(top, 1.225f, 1e-5f);  // three frames up: 0.1 + 0.075 + 0.05
}

// --- grid crossings and lights --------------------------------------------------

struct LightRig {
  // One crossing at (1, 1) and a ClientManager whose light list it reads. AddLight has to push
  // each light itself, because the crossing only counts lights in that list.
  explicit LightRig(Bare& b) : b(b) {
    cm = b.Make<ClientManager>("ClientManager");
    point = b.Make<AreaVertex>("Point", {1, 1, 0});
    point->Init(cm);
  }
  AreaVertexLight* AddLight(lf::Vec3 at) {
    auto* l = b.Make<AreaVertexLight>("Light", at);
    l->Init(cm);
    cm->AreaVertexLightList().push_back(l);
    return l;
  }
  Bare& b;
  ClientManager* cm = nullptr;
  AreaVertex* point = nullptr;
};

TEST(AreaVertex, LightLevelFallsOffWithDistanceAndCapsAtHalf) {
  struct Case { std::vector<float> distances; float alpha; };
  // Each light adds 1 - 1.6d, never less than 0, and the sum is capped at 0.5. Two lights at 0.5
  // give 0.2 + 0.2 = 0.4; three would give 0.6 and are cut to 0.5.
  const Case cases[] = {
      {{}, 0.0f}, {{0}, 0.5f}, {{0.3125f}, 0.5f}, {{0.5f}, 0.2f}, {{0.625f}, 0.0f},
      {{2.0f}, 0.0f}, {{0.5f, 0.5f}, 0.4f}, {{0.5f, 0.5f, 0.5f}, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distances.size());
    Bare b;
    LightRig rig(b);
    for (float d : c.distances) rig.AddLight({1 + d, 1, 0});
    // Called directly with no step in between, so the lights haven't drifted from the distances in
    // the table.
    rig.point->UpdateLight();
    EXPECT_NEAR(rig.point->Color().a, c.alpha, 1e-5f);
    EXPECT_EQ(rig.point->Color().r, 0.0f);
  }
}

TEST(AreaVertexLight, DriftsTowardsTheMiddleAndRemovesItselfBeyondTen) {
  for (float x : {5.0f, -5.0f}) {
    SCOPED_TRACE(x);
    Bare b(static_cast<uint64_t>(x > 0 ? 7 : 8));
    LightRig rig(b);
    AreaVertexLight* l = rig.AddLight({x, 0.5f, 0});
    lf::Ref<lf::Node> alive = l->node().Self();
    b.app.Step();
    const float speed = std::fabs(l->MoveVec());
    EXPECT_GE(speed, 0.01f);
    EXPECT_LE(speed, 0.02f);
    // A light on the right moves left and one on the left moves right, so both cross the whole
    // board before leaving.
    EXPECT_EQ(l->MoveVec() < 0, x > 0);
    const int frames = b.FramesUntil([&] { return !alive.get(); }, 2000);
    // From 5 to beyond 10 on the far side is 15 units: 750 frames at 0.02 a frame, 1500 at 0.01.
    // The lower bound leaves a little room for rounding.
    EXPECT_GE(frames, 740);
    EXPECT_LE(frames, 1500);
    EXPECT_TRUE(rig.cm->AreaVertexLightList().empty());
  }
}

TEST(AreaVertexLight, ALightDestroyedWithTheScreenLeavesTheListClean) {
  Bare b;
  LightRig rig(b);
  AreaVertexLight* l = rig.AddLight({0, 0, 0});
  b.app.DestroyNow(&l->node());
  // The light takes itself off the list however it is destroyed. Without that, the UpdateLight
  // call below would read a freed light.
  EXPECT_TRUE(rig.cm->AreaVertexLightList().empty());
  rig.point->UpdateLight();
  EXPECT_EQ(rig.point->Color().a, 0.0f);
}

// --- skin lookups ---------------------------------------------------------------

std::vector<std::string> SkinNames() {
  std::vector<std::string> v;
  for (int i = 0; i < Const::PANEL_SKIN_MAX; ++i) v.push_back("panel_skin_" + std::to_string(i));
  return v;
}

TEST(PanelResourceManager, StoredSkinOutsideTheRangeDrawsSkinZeroAndStaysStored) {
  struct Case { int stored; int id; bool logged; };
  const Case cases[] = {{0, 0, false}, {7, 7, false}, {34, 34, false}, {35, 0, true}, {-1, 0, true}, {1000, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Bare b;
    // Stored before the first step, because the manager reads the equipped skin when it starts.
    b.app.store().SetInt(Const::NOW_PANEL_ID, c.stored);
    auto* prm = b.Make<PanelResourceManager>("Skins");
    prm->_panelSpriteList = SkinNames();
    b.app.Step();  // reads the equipped skin at start
    EXPECT_EQ(prm->PanelID(), c.id);
    EXPECT_EQ(prm->GetPlayerSprite(), "panel_skin_" + std::to_string(c.id));
    // Only the drawn skin falls back to 0; the setting keeps its odd value. The default of -99
    // would reveal a key that had been erased.
    EXPECT_EQ(b.app.store().GetInt(Const::NOW_PANEL_ID, -99), c.stored);
    EXPECT_EQ(b.app.log().Contains("outside 0 ... 34"), c.logged);
  }
}

TEST(PanelResourceManager, OpponentSkinOutsideTheListDrawsSkinZero) {
  Bare b;
  auto* prm = b.Make<PanelResourceManager>("Skins");
  EXPECT_EQ(prm->GetSprite(3), "");  // nothing bound: nothing to draw
  prm->_panelSpriteList = SkinNames();
  EXPECT_EQ(prm->GetSprite(3), "panel_skin_3");
  EXPECT_EQ(prm->GetSprite(34), "panel_skin_34");
  EXPECT_EQ(prm->GetSprite(35), "panel_skin_0");
  EXPECT_EQ(prm->GetSprite(-2), "panel_skin_0");
  // A second request for the same bad id, so that the count below can tell one log line per id
  // from one per call.
  prm->GetSprite(35);
  EXPECT_EQ(b.app.log().Count("skin id 35"), 1);  // logged once per id
}

}  // namespace
