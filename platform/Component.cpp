/*
 * Ties routines and named delayed calls to the component by passing itself as the owner to the
 * App's scheduler, which holds all the timing state. Once destroyed_ is set, new work is turned
 * away, while stopping and cancelling still go through.
 */
#include "platform/Component.h"

#include "platform/App.h"
#include "platform/Node.h"

namespace lf {

Component::~Component() = default;

bool Component::ActiveAndEnabled() const { return enabled && !destroyed_ && node_ && node_->ActiveInHierarchy(); }

RoutineHandle Component::Run(Routine r) {
  if (destroyed_) return {};
  return app_->scheduler().Start(this, std::move(r));
}

void Component::StopAllRoutines() { app_->scheduler().StopAll(this); }

void Component::CallLater(const std::string& name, float delay, std::function<void()> fn) {
  if (destroyed_) return;
  app_->scheduler().CallLater(this, name, delay, std::move(fn));
}

// An empty name is ignored here because CancelAllCalls passes the scheduler "" to mean every call
// of this component.
void Component::CancelCall(const std::string& name) {
  if (!name.empty()) app_->scheduler().CancelCalls(this, name);
}

void Component::CancelAllCalls() { app_->scheduler().CancelCalls(this, ""); }

bool Component::CallPending(const std::string& name) const { return app_->scheduler().CallPending(this, name); }

}  // namespace lf
