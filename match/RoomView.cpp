/*
 * Routes named match calls between the room service and a map of handlers. In a room, Rpc gives
 * the call to the service, which brings it back through the target registered in OnCreated;
 * outside one it goes straight to Deliver. Deliver looks up the name, notes whose call it is, and
 * shows it to the observer before the handler.
 */
#include "match/RoomView.h"

#include "platform/App.h"

void RoomView::OnCreated() {
  if (!app().HasRoomService()) {
    app().log().Warn("match", "remote-call endpoint: no room service");
    return;
  }
  auto self = Self<RoomView>();
  // The lambda keeps a Ref, not a bare pointer, so a call arriving after the view is gone finds
  // null and does nothing.
  app().rooms().AddRpcTarget(viewId, [self](const std::string& method, const lf::Args& args, int sender) {
    if (RoomView* v = self.get()) v->Deliver(method, args, sender);
  });
  subscribed_ = true;
}

void RoomView::OnDestroyed() {
  if (subscribed_ && app().HasRoomService()) app().rooms().RemoveRpcTarget(viewId);
  subscribed_ = false;
}

void RoomView::AddHandler(const std::string& method, Handler h) { handlers_[method] = std::move(h); }

void RoomView::RemoveHandler(const std::string& method) { handlers_.erase(method); }

void RoomView::Rpc(const std::string& method, const lf::Args& args) {
  if (!app().HasRoomService()) {
    app().log().Warnf("match", "remote call {} not sent: no room service", method);
    return;
  }
  lf::RoomService& rooms = app().rooms();
  if (!rooms.InRoom()) {
    // Solo test start: nobody else to tell, so the call only runs here.
    Deliver(method, args, rooms.LocalPlayer().actorNumber);
    return;
  }
  rooms.Rpc(viewId, method, args);
}

void RoomView::Deliver(const std::string& method, const lf::Args& args, int sender) {
  auto it = handlers_.find(method);
  if (it == handlers_.end()) {
    app().log().Warnf("match", "remote call {} from actor {}: no such method; ignored", method, sender);
    return;
  }
  // Outside a room there is no other copy, so the call counts as this one's whatever the sender.
  const bool fromSelf = !app().rooms().InRoom() || sender == app().rooms().LocalPlayer().actorNumber;
  Handler h = it->second;  // copy: a handler may remove itself
  if (observer_) observer_(Call{method, args, sender, fromSelf});
  h(Call{method, args, sender, fromSelf});
}
