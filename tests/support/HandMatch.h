// HandMatch: a started two-copy match with pointer helpers in the hold
// parent's (board) frame, for the tests that drive hand pieces by pointer.
//
//   HandMatch m(5);
//   m.Press(m.tc.A(), m.Hand(m.tc.A(), 0));
//   m.MoveTo(m.tc.A(), {x, y, 0});
//   m.Release(m.tc.A(), {x, y, 0});
#pragma once

#include <cstdint>

#include "main_screen/MainManager.h"
#include "match/ClientManager.h"
#include "pieces/HoldBlock.h"
#include "platform/Input.h"
#include "platform/Node.h"
#include "tests/support/MatchProbe.h"
#include "tests/support/TwoCopies.h"

struct HandMatch {
  explicit HandMatch(uint64_t seed = 1) : tc(Options(seed)) { started = probe::StartMatch(tc); }
  static TwoCopiesOptions Options(uint64_t seed) {
    TwoCopiesOptions o;
    o.seedA = seed;
    o.seedB = seed + 1000;
    return o;
  }
  ClientManager* Cm(lf::App& app) { return ClientOf(app); }
  HoldBlock* Hand(lf::App& app, int i) { return Cm(app)->HoldBlockList()[static_cast<size_t>(i)]; }
  lf::Node* HoldParent(lf::App& app) { return MainOf(app)->HoldParentTransform(); }

  lf::Vec2 Screen(lf::App& app, lf::Vec3 local) {
    const lf::Vec3 w = HoldParent(app)->WorldMatrix().TransformPoint(local);
    return app.WorldToScreen({w.x, w.y});
  }
  void Press(lf::App& app, HoldBlock* hb) {
    const lf::Vec3 w = hb->node().WorldPosition();
    const lf::Vec2 s = app.WorldToScreen({w.x, w.y});
    app.input().PointerDown(s.x, s.y);
    tc.Step();
    // Past the drag threshold, so later moves are drags.
    app.input().PointerMove(s.x, s.y + 2 * lf::Input::kDragThreshold);
    tc.Step();
  }
  void MoveTo(lf::App& app, lf::Vec3 local) {
    const lf::Vec2 s = Screen(app, local);
    app.input().PointerMove(s.x, s.y);
    tc.Step();
  }
  void Release(lf::App& app, lf::Vec3 local) {
    const lf::Vec2 s = Screen(app, local);
    app.input().PointerUp(s.x, s.y);
    tc.Step();
  }

  TwoCopies tc;
  bool started = false;
};
