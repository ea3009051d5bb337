/*
 * Implements the scene tree: world transforms computed from local ones, re-parenting, lookup by
 * name, and activity. World values are not stored; they are worked out by walking the parent chain
 * on each request. Effective activity is cached per node and stays valid until the App's activity
 * epoch changes, so code that alters active flags or parents has to raise that epoch.
 */
#include "platform/Node.h"

#include <algorithm>

#include "platform/App.h"

namespace lf {

Node::Node(App& app, std::string name) : app_(&app), name_(std::move(name)) {}

Node::~Node() {
  // Children first, then our components: a component may still look at its
  // children while it goes.
  children_.clear();
  components_.clear();
}

Mat4 Node::WorldMatrix() const {
  Mat4 m = LocalMatrix();
  // Each parent goes on the left, so the node's own transform is applied to a point first and the
  // outermost one last.
  for (const Node* p = parent_; p; p = p->parent_) m = p->LocalMatrix() * m;
  return m;
}

Vec3 Node::WorldPosition() const {
  // Walk the point up the chain: most parents are unrotated, and a point costs
  // far less than a matrix product (the grid lights ask this of 81 points a frame).
  Vec3 p = localPosition;
  for (const Node* n = parent_; n; n = n->parent_) {
    const Vec3& e = n->localEuler;
    if (e.x == 0 && e.y == 0 && e.z == 0) {
      const Vec3& s = n->localScale;
      const Vec3& t = n->localPosition;
      // Same result as the matrix for an unrotated parent: x = 1 under scale 2 and offset 3 gives
      // 5.
      p = {p.x * s.x + t.x, p.y * s.y + t.y, p.z * s.z + t.z};
    } else {
      p = n->LocalMatrix().TransformPoint(p);
    }
  }
  return p;
}

void Node::SetWorldPosition(Vec3 p) {
  // Under a parent with a zero scale the inverse is the identity, so p is stored unchanged.
  localPosition = parent_ ? parent_->WorldMatrix().InverseAffine().TransformPoint(p) : p;
}

namespace {
// The pure rotation of a matrix: columns normalised.
Mat4 RotationOf(const Mat4& m) {
  Mat4 r = m;
  for (int c = 0; c < 3; ++c) {
    Vec3 col{m.m[c * 4], m.m[c * 4 + 1], m.m[c * 4 + 2]};
    float len = col.Length();
    if (len > 0) { r.m[c * 4] /= len; r.m[c * 4 + 1] /= len; r.m[c * 4 + 2] /= len; }
  }
  r.m[12] = r.m[13] = r.m[14] = 0;
  return r;
}
}  // namespace

Vec3 Node::WorldEuler() const {
  if (!parent_) return localEuler;
  Mat4 rot = Mat4::RotateEuler(localEuler);
  // Only rotations are multiplied, which keeps scales from distorting the angles. With a parent
  // the result lies in [0, 360); without one, localEuler is returned as it is.
  for (const Node* p = parent_; p; p = p->parent_) rot = Mat4::RotateEuler(p->localEuler) * rot;
  return EulerFromRotation(rot);
}

void Node::SetWorldEuler(Vec3 d) {
  Mat4 parentRot;
  bool rotated = false;
  for (const Node* p = parent_; p; p = p->parent_) {
    if (p->localEuler.x != 0 || p->localEuler.y != 0 || p->localEuler.z != 0) rotated = true;
    parentRot = Mat4::RotateEuler(p->localEuler) * parentRot;
  }
  // Storing d directly avoids the trip through a matrix, which would turn -90 into 270.
  if (!rotated) { localEuler = d; return; }
  // Removes the parents' rotation from the wanted one. Normalising first takes out length errors
  // built up by the products.
  localEuler = EulerFromRotation(RotationOf(parentRot).InverseAffine() * Mat4::RotateEuler(d));
}

Vec3 Node::LossyWorldScale() const {
  Vec3 s = localScale;
  // Multiplied per axis without regard to rotation, so it is approximate when a scaled parent has
  // rotated descendants.
  for (const Node* p = parent_; p; p = p->parent_) s = {s.x * p->localScale.x, s.y * p->localScale.y, s.z * p->localScale.z};
  return s;
}

void Node::SetParent(Node* parent, bool keepWorld) {
  if (!parent) parent = &app_->Root();
  // Moving a node under itself or one of its descendants would cut a loop off from the tree, so
  // such calls are ignored.
  if (parent == parent_ || parent == this || parent->IsDescendantOf(this)) return;
  // Read before the parent changes. Only the position is preserved by keepWorld; rotation and
  // scale stay local.
  const Vec3 world = WorldPosition();
  std::unique_ptr<Node> self;
  if (parent_) {
    auto& sib = parent_->children_;
    auto it = std::find_if(sib.begin(), sib.end(), [&](auto& c) { return c.get() == this; });
    if (it == sib.end()) return;
    // Ownership is held here during the move; erasing the slot while it still owned the node would
    // destroy this object.
    self = std::move(*it);
    sib.erase(it);
  } else {
    return;  // only the root has no parent
  }
  parent_ = parent;
  ++app_->activityEpoch_;
  parent->children_.push_back(std::move(self));
  if (keepWorld) SetWorldPosition(world);
}

int Node::SiblingIndex() const {
  if (!parent_) return 0;
  auto& sib = parent_->children_;
  for (size_t i = 0; i < sib.size(); ++i)
    if (sib[i].get() == this) return static_cast<int>(i);
  return -1;
}

void Node::SetAsLastSibling() {
  if (!parent_) return;
  auto& sib = parent_->children_;
  auto it = std::find_if(sib.begin(), sib.end(), [&](auto& c) { return c.get() == this; });
  if (it == sib.end()) return;
  // Shifts the later siblings forward and keeps their order: moving B in A, B, C, D gives A, C, D,
  // B.
  std::rotate(it, it + 1, sib.end());
}

Node* Node::Find(std::string_view path) const {
  if (auto slash = path.find('/'); slash != std::string_view::npos) {
    auto head = path.substr(0, slash);
    // Several children may share the name, so the search goes on to the next if the rest of the
    // path is not found under one.
    for (auto& c : children_)
      if (c->name_ == head && !c->destroying_)
        if (Node* n = c->Find(path.substr(slash + 1))) return n;
    return nullptr;
  }
  // Direct children are checked before any deeper level, so a near match beats one nested in an
  // earlier sibling.
  for (auto& c : children_)
    if (c->name_ == path && !c->destroying_) return c.get();
  for (auto& c : children_)
    if (Node* n = c->Find(path)) return n;
  return nullptr;
}

bool Node::IsDescendantOf(const Node* other) const {
  for (const Node* p = parent_; p; p = p->parent_)
    if (p == other) return true;
  return false;
}

bool Node::ActiveInHierarchy() const {
  if (activeEpoch_ == app_->activityEpoch_) return activeInHierarchy_;
  bool on = true;
  for (const Node* n = this; n && on; n = n->parent_) {
    // The nodes passed so far are all on, so an ancestor's current cached answer decides the
    // result and ends the walk.
    if (n->activeEpoch_ == app_->activityEpoch_) { on = n->activeInHierarchy_; break; }
    on = n->active_;
  }
  activeInHierarchy_ = on;
  activeEpoch_ = app_->activityEpoch_;
  return on;
}

void Node::Activate(bool on) {
  if (active_ == on) return;
  active_ = on;
  // Must precede the ActiveInHierarchy call below, which would otherwise return the answer cached
  // before the change.
  ++app_->activityEpoch_;
  if (on && ActiveInHierarchy()) app_->ActivateSubtree(this);
}

void Node::Attach(std::unique_ptr<Component> c) {
  // Both back pointers are set before the App is handed the component.
  c->node_ = this;
  c->app_ = app_;
  Component* raw = c.get();
  components_.push_back(std::move(c));
  app_->Register(raw);
}

}  // namespace lf
