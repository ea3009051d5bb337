// The browser's links to linefront-rooms: the page's own WebSocket. The
// browser calls back between frames; what it reports is kept and handed to
// the link's owner from Poll(), on the frame loop, in the order it came.
#include <emscripten/emscripten.h>
#include <emscripten/websocket.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/net/Link.h"

namespace lf::netdetail {

namespace {

constexpr const char* kTag = "net";

// A colon inside the host marks an IPv6 literal, which needs square brackets or its own colons
// would run into the one before the port. An empty path becomes a single slash.
std::string UrlText(const ServerUrl& u) {
  const bool v6 = u.host.find(':') != std::string::npos;
  return std::string(u.tls ? "wss://" : "ws://") + (v6 ? "[" + u.host + "]" : u.host) + ":" + std::to_string(u.port) +
         (u.path.empty() ? "/" : u.path);
}

class WebLink;
// Sockets by handle: a callback for a socket whose link is gone finds nothing.
std::map<EMSCRIPTEN_WEBSOCKET_T, WebLink*>& Sockets() {
  static std::map<EMSCRIPTEN_WEBSOCKET_T, WebLink*> sockets;
  return sockets;
}

// Two halves meet in events_: the static callbacks push to it whenever the browser runs them, and
// Deliver() empties it from the factory's Poll(). The owner is therefore not called from inside a
// browser callback or from Start().
class WebLink final : public Link {
 public:
  WebLink(LinkOwner* owner, ServerUrl url, const NetOptions& opts) : url_(std::move(url)), opts_(opts) {
    owner_ = owner;
  }
  ~WebLink() override { Drop(); }

  void Start() override {
    const std::string text = UrlText(url_);
    EmscriptenWebSocketCreateAttributes a;
    emscripten_websocket_init_create_attributes(&a);
    a.url = text.c_str();
    a.protocols = nullptr;  // the room service names no subprotocol
    a.createOnMainThread = EM_TRUE;
    const EMSCRIPTEN_WEBSOCKET_T s = emscripten_websocket_new(&a);
    deadline_ = emscripten_get_now() + opts_.connectTimeoutMs;
    if (s <= 0) {
      // Queued instead of reported here, so the owner hears of it from Poll() after Start() has
      // returned. With socket_ still 0, the timeout test in Deliver() adds no second report.
      events_.push_back({Event::Down, {}, "the browser refused the address " + text});
      return;
    }
    socket_ = s;
    Sockets()[s] = this;
    emscripten_websocket_set_onopen_callback(s, nullptr, &OnOpen);
    emscripten_websocket_set_onmessage_callback(s, nullptr, &OnMessage);
    emscripten_websocket_set_onerror_callback(s, nullptr, &OnError);
    emscripten_websocket_set_onclose_callback(s, nullptr, &OnClose);
  }

  void Send(std::string message) override {
    // A message sent before the browser has opened the socket, or after it was dropped, is
    // discarded, not queued.
    if (!socket_ || !open_) return;
    emscripten_websocket_send_binary(socket_, message.data(), static_cast<uint32_t>(message.size()));
  }

  void Close() override {
    // Drop() takes the handle out of the map, so the close event this causes finds no link:
    // Close() and Abort() add no Down report of their own.
    if (socket_) emscripten_websocket_close(socket_, 1000, "bye");
    Drop();
  }

  void Abort() override {
    if (socket_) emscripten_websocket_close(socket_, 1000, "");
    Drop();
  }

  // Hands what the browser reported to the owner; false once the link is down for good.
  void Deliver() {
    // open_ is set in OnOpen, not when the owner is told, so a socket that opened before the
    // deadline is not timed out here while its Open event still waits in the queue.
    if (!open_ && !down_ && socket_ && emscripten_get_now() > deadline_) {
      events_.push_back({Event::Down, {}, "no answer within the connect time"});
      emscripten_websocket_close(socket_, 1000, "");
    }
    while (!events_.empty()) {
      Event e = std::move(events_.front());
      events_.pop_front();
      // owner_ is read afresh for each event, so a report that clears it ends the delivery. The
      // local copy lets the Down case clear owner_ first and still make the last call; a second
      // Down in the queue then reaches nobody.
      LinkOwner* owner = owner_;
      if (!owner) return;
      switch (e.kind) {
        case Event::Open:
          owner->OnLinkOpen();
          break;
        case Event::Message:
          owner->OnLinkMessage(e.bytes.data(), e.bytes.size());
          break;
        case Event::Down: {
          const bool wasOpen = open_;
          down_ = true;
          open_ = false;
          Drop();
          owner_ = nullptr;
          owner->OnLinkDown(e.text, false, wasOpen, e.closeCode, 0);
          return;
        }
      }
    }
  }

 private:
  struct Event {
    enum Kind { Open, Message, Down } kind;
    std::vector<uint8_t> bytes;
    std::string text;
    int closeCode = 0;  // the server's close code; 0 when the connection just went
  };

  static WebLink* Find(EMSCRIPTEN_WEBSOCKET_T s) {
    auto it = Sockets().find(s);
    return it == Sockets().end() ? nullptr : it->second;
  }
  static EM_BOOL OnOpen(int, const EmscriptenWebSocketOpenEvent* e, void*) {
    if (WebLink* l = Find(e->socket)) {
      l->open_ = true;
      l->events_.push_back({Event::Open, {}, {}});
    }
    return EM_TRUE;
  }
  static EM_BOOL OnMessage(int, const EmscriptenWebSocketMessageEvent* e, void*) {
    WebLink* l = Find(e->socket);
    if (!l) return EM_TRUE;
    if (e->isText) {
      l->events_.push_back({Event::Down, {}, "the server sent text; binary messages only"});
      return EM_TRUE;
    }
    // The browser's buffer is good only during this callback, while Deliver() runs later, so the
    // bytes are copied.
    l->events_.push_back({Event::Message, std::vector<uint8_t>(e->data, e->data + e->numBytes), {}});
    return EM_TRUE;
  }
  static EM_BOOL OnError(int, const EmscriptenWebSocketErrorEvent*, void*) { return EM_TRUE; }  // a close follows
  static EM_BOOL OnClose(int, const EmscriptenWebSocketCloseEvent* e, void*) {
    // Code 4001 with the reason "full" gives the text "closed (4001: full)" and closeCode 4001;
    // code 1006 without a reason gives "closed (1006)" and closeCode 0.
    if (WebLink* l = Find(e->socket))
      l->events_.push_back({Event::Down, {},
                            "closed (" + std::to_string(e->code) + (e->reason[0] ? std::string(": ") + e->reason : "") + ")",
                            e->code == 1006 ? 0 : static_cast<int>(e->code)});  // 1006: no close frame came
    return EM_TRUE;
  }

  void Drop() {
    if (!socket_) return;
    Sockets().erase(socket_);
    emscripten_websocket_delete(socket_);
    socket_ = 0;
  }

  ServerUrl url_;
  NetOptions opts_;
  EMSCRIPTEN_WEBSOCKET_T socket_ = 0;
  bool open_ = false, down_ = false;
  double deadline_ = 0;
  std::deque<Event> events_;
};

class WebLinks final : public LinkFactory {
 public:
  explicit WebLinks(Log& log) : log_(log) {}

  std::shared_ptr<Link> Make(LinkOwner* owner, const ServerUrl& url, const NetOptions& opts) override {
    auto link = std::make_shared<WebLink>(owner, url, opts);
    // Held weakly: the shared_ptr handed out decides how long the link lives, and Poll() sweeps
    // out expired entries.
    links_.push_back(link);
    return link;
  }

  void Poll() override {
    std::erase_if(links_, [](const std::weak_ptr<WebLink>& w) { return w.expired(); });
    const auto links = links_;  // an owner may start another link from a report
    // lock() keeps the link alive through Deliver() even if a report makes the owner let go of its
    // last reference. A link made during this pass gets its first Deliver() on the next one.
    for (const auto& w : links)
      if (auto l = w.lock()) l->Deliver();
  }

  bool HostLocally(const ServerUrl&) override {
    log_.Info(kTag, "a page cannot host the room service; the server the page came from is the default");
    return false;
  }

 private:
  Log& log_;
  std::vector<std::weak_ptr<WebLink>> links_;
};

}  // namespace

std::unique_ptr<LinkFactory> MakeLinkFactory(Log& log) { return std::make_unique<WebLinks>(log); }

}  // namespace lf::netdetail
