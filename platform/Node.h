// Node: an object of a screen. Name, active flag, local transform (position,
// rotation as Euler degrees, scale), a parent and owned children and components.
//
//   Node* cell = app.NewNode("Cell", parent);
//   cell->localPosition = {x, y, 0};
//   Area* area = cell->Add<Area>();
//
// A node unlinks itself from its parent when destroyed; destruction through
// App::Destroy is deferred to the end of the frame.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/Ref.h"

namespace lf {

class App;

class Node {
 public:
  Node(App& app, std::string name);
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  App& app() const { return *app_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string n) { name_ = std::move(n); }

  // --- transform ---
  Vec3 localPosition{};
  Vec3 localEuler{};  // degrees
  Vec3 localScale{1, 1, 1};
  Mat4 LocalMatrix() const { return Mat4::TRS(localPosition, localEuler, localScale); }
  Mat4 WorldMatrix() const;
  Vec3 WorldPosition() const;
  void SetWorldPosition(Vec3 p);
  Vec3 WorldEuler() const;
  void SetWorldEuler(Vec3 degrees);
  Vec3 LossyWorldScale() const;

  // --- hierarchy ---
  Node* Parent() const { return parent_; }
  const std::vector<std::unique_ptr<Node>>& Children() const { return children_; }
  size_t ChildCount() const { return children_.size(); }
  Node* Child(size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }
  // Moves this node under another parent (nullptr: the scene root). With
  // keepWorld the world position is kept, else the local one.
  void SetParent(Node* parent, bool keepWorld = false);
  int SiblingIndex() const;
  void SetAsLastSibling();
  // A descendant by name (depth first), or by path "A/B/C" from this node.
  Node* Find(std::string_view nameOrPath) const;
  bool IsDescendantOf(const Node* other) const;

  // --- activity ---
  bool ActiveSelf() const { return active_; }
  bool ActiveInHierarchy() const;
  void Activate(bool on);

  // --- components ---
  template <class T, class... A>
  T* Add(A&&... args) {
    auto c = std::make_unique<T>(std::forward<A>(args)...);
    T* raw = c.get();
    Attach(std::move(c));
    return raw;
  }
  template <class T>
  T* Get() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed_) return t;
    return nullptr;
  }
  // This node first, then the descendants depth first.
  template <class T>
  T* FindInChildren(bool includeInactive = true) const {
    if (!includeInactive && !ActiveInHierarchy()) return nullptr;
    if (T* t = Get<T>()) return t;
    for (auto& ch : children_)
      if (T* t = ch->FindInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  void FindAllInChildren(std::vector<T*>& out) const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed_) out.push_back(t);
    for (auto& ch : children_) ch->FindAllInChildren<T>(out);
  }
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

  // --- lifetime ---
  Ref<Node> Self() { return Ref<Node>(this, life_); }
  bool Destroying() const { return destroying_; }
  bool keepAcrossScreens = false;

 private:
  friend class App;
  void Attach(std::unique_ptr<Component> c);

  App* app_;
  std::string name_;
  bool active_ = true;
  // ActiveInHierarchy as of the App's activity epoch (bumped by every
  // activation and re-parenting): a per-frame check costs no walk up the tree.
  mutable uint64_t activeEpoch_ = 0;
  mutable bool activeInHierarchy_ = true;
  bool destroying_ = false;
  Node* parent_ = nullptr;
  std::vector<std::unique_ptr<Node>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace lf
