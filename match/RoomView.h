// RoomView: the remote-call endpoint of the match. Its id is the same on both
// copies, so a call names only the method. Handlers are registered by method
// name; a call goes to every copy in the room and runs here at once, inside
// Rpc(), and on the other copy when it arrives.
//
//   roomView->AddHandler("TurnChange", [this](const RoomView::Call& c) { ... });
//   roomView->Rpc("TurnChange", {int32_t(side)});
//
// Outside a room (the solo test start) a call runs here only.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/Component.h"
#include "platform/RoomService.h"

class RoomView : public lf::Component {
 public:
  struct Call {
    const std::string& method;
    const lf::Args& args;
    int sender;       // actor number of the sending copy
    bool fromSelf;    // sent by this copy
  };
  using Handler = std::function<void(const Call&)>;

  // Same on both copies; set by the layout.
  int viewId = 1;

  void AddHandler(const std::string& method, Handler h);
  void RemoveHandler(const std::string& method);
  void Rpc(const std::string& method, const lf::Args& args);
  bool Subscribed() const { return subscribed_; }
  // Sees every call just before its handler runs, this copy's own included
  // (tests follow a match with it). One at most; empty to remove.
  void SetObserver(Handler h) { observer_ = std::move(h); }
  // Runs a call that has arrived from the room service (tests feed crafted calls here).
  void Deliver(const std::string& method, const lf::Args& args, int sender);

 protected:
  void OnCreated() override;
  void OnDestroyed() override;

 private:
  std::map<std::string, Handler> handlers_;
  Handler observer_;
  bool subscribed_ = false;
};
