/*
 * Turns the input queued since the last frame into key states, text edits and pointer callbacks.
 * Dispatch settles keys first, then feeds the focused text field, then replays pointer events in
 * order. A press uses HitTest to find a node and stores it in pressed_; later moves and the
 * release go to that node wherever the pointer is. Nodes and components are held through Ref
 * across callbacks, since a handler may destroy them.
 */
#include "platform/Input.h"

#include <algorithm>
#include <cmath>

#include "platform/App.h"
#include "platform/Scene.h"

namespace lf {

namespace {

bool TakesPointer(const Node& n) {
  auto* r = n.Get<UiRect>();
  if (!r || !r->enabled) return false;
  return r->raycastTarget || n.Get<Button>() || n.Get<TextField>() || n.Get<Slider>();
}

// Depth-first, with the last child first and children before their parent, so the node found is
// the one drawn on top. A child may lie outside its parent's rectangle and still be hit. A
// FadeGroup that does not block raycasts removes its whole subtree from the search.
Node* HitUi(Node* n, float x, float y) {
  if (!n->ActiveSelf() || n->Destroying()) return nullptr;
  if (auto* g = n->Get<FadeGroup>(); g && g->enabled && !g->blocksRaycasts) return nullptr;
  const auto& kids = n->Children();
  for (size_t i = kids.size(); i-- > 0;)
    if (Node* h = HitUi(kids[i].get(), x, y)) return h;
  if (TakesPointer(*n) && n->Get<UiRect>()->CanvasRect().Contains(x, y)) return n;
  return nullptr;
}

// The node whose components take the event: the hit node or its nearest
// ancestor with a pointer handler.
Node* HandlerNode(Node* n) {
  for (; n; n = n->Parent())
    for (auto& c : n->Components())
      if (dynamic_cast<PointerHandler*>(c.get())) return n;
  return nullptr;
}

// Targets are gathered before the first call because a handler may change the component list; each
// is checked again just before its turn, so one disabled by an earlier handler is skipped.
template <class F>
void Deliver(Node* n, F&& f) {
  if (!n) return;
  std::vector<Ref<Component>> targets;
  for (auto& c : n->Components())
    if (dynamic_cast<PointerHandler*>(c.get())) targets.push_back(c->Self());
  for (auto& r : targets) {
    Component* c = r.get();
    if (!c || c->Destroying() || !c->ActiveAndEnabled()) continue;
    f(*dynamic_cast<PointerHandler*>(c));
  }
}

}  // namespace

Node* Input::HitTest(App& app, float x, float y) const {
  // UI first: canvases from the top one down.
  auto canvases = app.FindAllOfType<Canvas>();
  // The stable sort leaves canvases of equal order as FindAllOfType returned them.
  std::stable_sort(canvases.begin(), canvases.end(),
                   [](Canvas* a, Canvas* b) { return a->sortingOrder > b->sortingOrder; });
  for (Canvas* c : canvases) {
    if (!c->ActiveAndEnabled()) continue;
    if (Node* h = HitUi(&c->node(), x, y)) return h;
  }
  // Then the world, by sorting order (the later one on a tie: it draws on top).
  const Vec2 w = app.ScreenToWorld({x, y});
  Node* best = nullptr;
  int bestOrder = 0;
  for (HitBox* hb : app.FindAllOfType<HitBox>()) {
    if (!hb->ActiveAndEnabled() || hb->Destroying()) continue;
    bool blocked = false;
    for (Node* p = &hb->node(); p; p = p->Parent())
      if (auto* g = p->Get<FadeGroup>(); g && g->enabled && !g->blocksRaycasts) { blocked = true; break; }
    if (blocked) continue;
    // Moves the point into the box's own space, so rotation and scale are accounted for and the
    // test is a plain half-size comparison around the origin. The node's own z puts the point at
    // its depth.
    const Vec3 local = hb->node().WorldMatrix().InverseAffine().TransformPoint({w.x, w.y, hb->node().WorldPosition().z});
    if (std::fabs(local.x) > hb->size.x * 0.5f || std::fabs(local.y) > hb->size.y * 0.5f) continue;
    if (!best || hb->sortingOrder >= bestOrder) { best = &hb->node(); bestOrder = hb->sortingOrder; }
  }
  return best;
}

TextField* Input::Focused() const { return static_cast<TextField*>(focused_.get()); }

// At most one field has its focused flag set: the old one is cleared before the new one is marked.
// EndEdit is not called from here.
void Input::Focus(TextField* f) {
  TextField* cur = Focused();
  if (cur == f) return;
  if (cur) cur->focused = false;
  if (f) { focused_ = f->Self(); f->focused = true; }
  else focused_.reset();
}

void Input::Dispatch(App& app) {
  backThisFrame_ = backPressed_;
  backPressed_ = false;
  // Runs before the text step so that an Enter that ends editing is not also reported as a key
  // press. Keys pressed while a field has focus are dropped, not saved for later.
  for (int k = 0; k < static_cast<int>(Key::kCount); ++k) {
    keysThisFrame_[k] = keysPending_[k] && !Focused();
    keysPending_[k] = false;
  }

  if (TextField* f = Focused(); f && f->interactable) {
    // All typed text goes in before any backspace, whatever their order within the frame: "ab" and
    // one backspace leave "a".
    if (!typed_.empty()) f->Insert(typed_);
    for (int i = 0; i < backspaces_; ++i) f->Backspace();
    f->composition = composition_;
    if (enter_) f->EndEdit();
  }
  // Cleared even when no field took them, so old typing cannot land in a field focused later.
  typed_.clear();
  backspaces_ = 0;
  enter_ = false;

  pressedThisFrame_ = false;
  // The queue is emptied first, so events a handler adds wait for the next Dispatch and cannot
  // upset this loop.
  auto events = std::move(queue_);
  queue_.clear();
  for (const RawPointer& e : events) {
    PointerEvent pe;
    pe.pointerId = e.id;
    pe.screenX = e.x;
    pe.screenY = e.y;
    const Vec2 w = app.ScreenToWorld({e.x, e.y});
    pe.worldX = w.x;
    pe.worldY = w.y;
    // Needs the previous position, so it comes before pos_ is updated.
    pe.deltaX = e.x - pos_.x;
    pe.deltaY = e.y - pos_.y;
    pos_ = {e.x, e.y};
    switch (e.kind) {
      case RawPointer::Down: {
        held_ = true;
        pressedThisFrame_ = true;
        dragging_ = false;
        pressPos_ = pos_;
        Node* target = HandlerNode(HitTest(app, e.x, e.y));
        // A press anywhere but on the focused field's own node ends the edit, before the new
        // target hears of the press.
        if (TextField* f = Focused(); f && (!target || target != &f->node())) f->EndEdit();
        pressed_ = target ? target->Self() : Ref<Node>();
        Deliver(target, [&](PointerHandler& h) { h.OnPointerDown(pe); });
        break;
      }
      case RawPointer::Move: {
        Node* target = pressed_.get();
        if (!held_ || !target) break;
        if (!dragging_) {
          const float dx = e.x - pressPos_.x, dy = e.y - pressPos_.y;
          // Squared lengths avoid a root: a move of (6, 8) gives 100, which is not below 10 * 10,
          // so the drag starts at exactly 10 pixels.
          if (dx * dx + dy * dy < kDragThreshold * kDragThreshold) break;
          dragging_ = true;
          Deliver(target, [&](PointerHandler& h) { h.OnDragBegin(pe); });
        }
        // Read again from pressed_, as OnDragBegin may have destroyed the node. The move that
        // crosses the threshold thus sends both OnDragBegin and OnDrag.
        Deliver(pressed_.get(), [&](PointerHandler& h) { h.OnDrag(pe); });
        break;
      }
      case RawPointer::Up: {
        held_ = false;
        Node* target = pressed_.get();
        const bool wasDragging = dragging_;
        dragging_ = false;
        pressed_.reset();
        if (!target) break;
        Ref<Node> keep = target->Self();
        Deliver(target, [&](PointerHandler& h) { h.OnPointerUp(pe); });
        // The hit test is repeated after OnPointerUp, which may have moved or removed things.
        // Dragging does not rule out a tap: a drag released over its own node gets OnTap, then
        // OnDragEnd.
        if (keep.get() && HandlerNode(HitTest(app, e.x, e.y)) == keep.get())
          Deliver(keep.get(), [&](PointerHandler& h) { h.OnTap(pe); });
        if (wasDragging && keep.get()) Deliver(keep.get(), [&](PointerHandler& h) { h.OnDragEnd(pe); });
        break;
      }
    }
  }
}

}  // namespace lf
