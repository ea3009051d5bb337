/*
 * Hooks an observer into copy A's room view, repacks each observed call into wire form and passes
 * it to the referee, counting verdicts. The observer holds a pointer to this object, so the
 * constructor installs it and the destructor takes it off again.
 */
#include "tests/support/RefereeWatch.h"

#include "match/ClientManager.h"
#include "match/RoomView.h"
#include "net/BlockSerializer.h"
#include "server/Protocol.h"

std::string PackCall(int viewId, const std::string& method, const lf::Args& args) {
  lf::rooms::Writer w;
  w.Int(viewId).Str(method).Array(static_cast<uint32_t>(args.size()));
  for (const lf::Value& v : args) {
    if (const auto* i = std::get_if<int32_t>(&v)) w.Int(*i);
    else if (const auto* b = std::get_if<bool>(&v)) w.Bool(*b);
    else if (const auto* s = std::get_if<std::string>(&v)) w.Str(*s);
    else if (const auto* g = std::get_if<lf::IntGrid>(&v)) {
      // Grids and custom values both travel as extension values: a type code followed by raw
      // bytes.
      std::vector<uint8_t> bytes;
      BlockSerializer::Serialize(*g, bytes);
      w.Ext(BlockSerializer::kTypeCode, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } else if (const auto* c = std::get_if<lf::Custom>(&v)) {
      w.Ext(static_cast<int8_t>(c->code), std::string_view(reinterpret_cast<const char*>(c->bytes.data()), c->bytes.size()));
    } else {
      // A value of any other kind still takes one slot as nil, so the array length written above
      // stays true.
      w.Nil();
    }
  }
  return w.Take();
}

RefereeWatch::RefereeWatch(TwoCopies& tc) : tc_(tc) {
  lf::App& a = tc.A();
  const bool aMaster = a.rooms().IsMasterClient();
  const int actorA = a.rooms().LocalPlayer().actorNumber;
  const int actorB = tc.B().rooms().LocalPlayer().actorNumber;
  // Begin takes the master's actor number first, whichever copy that is. With A as actor 2 and
  // master, and B as actor 1, it gets (2, 1).
  referee_.Begin(aMaster ? actorA : actorB, aMaster ? actorB : actorA);
  RoomView* view = ClientOf(a)->RoomView();
  view->SetObserver([this](const RoomView::Call& c) {
    const std::string packed = PackCall(1, c.method, c.args);
    const Rules::Reject why = referee_.Judge(c.sender, lf::rooms::Reader(packed.data(), packed.size()));
    ++judged_;
    if (why == Rules::Reject::None) return;
    // Only the first rejection is kept as text, since later ones may merely follow from it; the
    // count covers them all.
    if (rejected_++ == 0) first_ = c.method + " of actor " + std::to_string(c.sender) + ": " + Rules::ReasonText(why);
  });
}

RefereeWatch::~RefereeWatch() {
  // The manager or its view may be gone by now, so both are looked up again and checked.
  if (ClientManager* cm = ClientOf(tc_.A()))
    if (RoomView* view = cm->RoomView()) view->SetObserver({});
}
