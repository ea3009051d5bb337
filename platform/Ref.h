// Weak handle to a node or component: reads empty once its target is gone.
//
//   Ref<Block> b = block->Self<Block>();
//   if (Block* p = b.get()) p->Hop();
//
// Targets are freed at the end of the frame in which they were destroyed, so a
// Ref stays valid for the rest of that frame and is empty from the next.
#pragma once

#include <memory>

namespace lf {

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p, std::weak_ptr<int> life) : p_(p), life_(std::move(life)) {}
  template <class U>
  Ref(const Ref<U>& o) : p_(o.raw()), life_(o.life()) {}

  T* get() const { return life_.expired() ? nullptr : p_; }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  void reset() { p_ = nullptr; life_.reset(); }

  // For conversions only.
  T* raw() const { return p_; }
  const std::weak_ptr<int>& life() const { return life_; }

 private:
  T* p_ = nullptr;
  std::weak_ptr<int> life_;
};

}  // namespace lf
