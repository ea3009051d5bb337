#include "platform/net/NetRoomService.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "platform/Log.h"
#include "platform/net/Link.h"
#include "proto/Messages.h"
#include "server/Protocol.h"

namespace lf {

namespace {
constexpr const char* kTag = "net";
constexpr const char* kDefaultServer = "ws://127.0.0.1:7750";
constexpr int kHostAttempts = 3;
// Taking a dropped seat back: the first try soon, then doubling up to this,
// each wait shortened at random so that many copies cut at once do not come
// back in step.
constexpr int kFirstRetryMs = 250;
constexpr int kLongestRetryMs = 4000;
constexpr int kResumeConnectMs = 3000;  // one try's connect and handshakes
// What has arrived is acknowledged after this many, or this long.
constexpr uint64_t kAckEvery = 16;
constexpr auto kAckAfter = std::chrono::milliseconds(500);
// The same words as the server's refusal.
const std::string kRoomNameLimitText = "a room name is 1 to " + std::to_string(rooms::limit::kRoomNameBytes) + " bytes";  // connect, host, connect again (another copy may win the race to host)

// What the room service sent that this copy ignores, told once per poll
// however much of it came: the first of each kind in full, with how many more
// followed it. A server flooding us with nonsense costs a line a frame, not a
// line a message.
class BurstLog {
 public:
  enum Kind {
    kShape,         // a message of an unexpected shape
    kBatch,         // a batch that is not MessagePack
    kPlayerCap,     // more players than the room holds
    kNotMember,     // left, away or back: an actor who is not in the room
    kUnasked,       // an answer to a join nobody asked for, a lobby we are in already
    kListCut,       // a room list longer than the server lists
    kGap,           // numbered room messages that skip ahead
    kAck,           // an acknowledgement of more than was sent
    kRefused,       // the room service refused a message of ours
    kUndecoded,     // an argument its codec does not take
    kKinds
  };
  enum Level { kWarn, kError };

  explicit BurstLog(Log& log) : log_(log) {}

  template <class... A> void Add(Kind k, Level level, fmt::format_string<A...> f, A&&... a) {
    Entry& e = entries_[k];
    if (e.count++ == 0) {
      e.level = level;
      e.first = fmt::format(f, std::forward<A>(a)...);
    }
  }

  void Flush() {
    for (Entry& e : entries_) {
      if (e.count == 0) continue;
      const std::string text = e.count == 1 ? e.first : fmt::format("{} (and {} more like it)", e.first, e.count - 1);
      if (e.level == kError) log_.Error(kTag, text);
      else log_.Warn(kTag, text);
      e = Entry{};
    }
  }

 private:
  struct Entry {
    uint64_t count = 0;
    Level level = kWarn;
    std::string first;
  };
  Log& log_;
  Entry entries_[kKinds];
};
}  // namespace

std::string DefaultServerUrl() {
  if (const char* e = std::getenv("LINEFRONT_LOCAL_SERVER"); e && *e) return e;
  return kDefaultServer;
}

bool ParseServerUrl(const std::string& text, ServerUrl& out) {
  ServerUrl u;
  std::string rest;
  if (text.rfind("ws://", 0) == 0) rest = text.substr(5);
  else if (text.rfind("wss://", 0) == 0) { u.tls = true; rest = text.substr(6); }
  else return false;
  const size_t slash = rest.find('/');
  // Without a slash, find gives npos and substr takes the whole rest; the path then keeps the
  // default of ServerUrl.
  std::string hostport = rest.substr(0, slash);
  if (slash != std::string::npos) u.path = rest.substr(slash);
  std::string portText;
  // An IPv6 address has colons of its own, so in brackets the port is looked for only after the
  // closing one. Anything but a colon there is an error.
  if (!hostport.empty() && hostport.front() == '[') {
    const size_t close = hostport.find(']');
    if (close == std::string::npos) return false;
    u.host = hostport.substr(1, close - 1);
    if (close + 1 < hostport.size()) {
      if (hostport[close + 1] != ':') return false;
      portText = hostport.substr(close + 2);
    }
  } else {
    const size_t colon = hostport.rfind(':');
    u.host = hostport.substr(0, colon);
    if (colon != std::string::npos) portText = hostport.substr(colon + 1);
  }
  if (u.host.empty()) return false;
  if (portText.empty()) {
    u.port = u.tls ? 443 : 80;
  } else {
    // Five digits at most keep strtoul far from overflow, and the digit test rules out the signs
    // and spaces it would accept. 99999 passes here and fails the range check below.
    if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    const unsigned long p = std::strtoul(portText.c_str(), nullptr, 10);
    if (p == 0 || p > 65535) return false;
    u.port = static_cast<uint16_t>(p);
  }
  out = u;
  return true;
}

namespace {

namespace ops = rooms::op;
namespace codes = rooms::code;
// Failure codes from the wire are handed to listeners as plain numbers, so the game's constant has
// to equal the protocol's.
static_assert(kMatchmakingUnavailable == codes::kDirectoryDown);
using netdetail::Link;
using netdetail::LinkOwner;

class NetRoomService final : public RoomService, public LinkOwner {
 public:
  NetRoomService(const NetOptions& o, Log& log)
      : log_(log), burst_(log), opts_(o), links_(netdetail::MakeLinkFactory(log)) {
    url_ = o.server.empty() ? DefaultServerUrl() : o.server;
    isDefault_ = o.server.empty() || o.server == DefaultServerUrl();
  }

  ~NetRoomService() override {
    if (link_) {
      // Detach comes first, so that the link no longer has this half-destroyed object as its owner
      // when it is aborted.
      link_->Detach();
      link_->Abort();
      link_.reset();
    }
    // Handlers still queued die with the link factory, before a hosted server stops.
  }

  std::unique_ptr<RoomService> Another(Log& log) const override {
    NetOptions o = opts_;
    o.server = url_;
    o.hostWhenRefused = false;  // the server this copy may host lives in this service
    o.tap = nullptr;
    return std::make_unique<NetRoomService>(o, log);
  }

  std::shared_ptr<MessageTap> RecordTap() const override { return opts_.tap; }

  // --- connection ---
  bool Connect(const std::string& gameVersion) override {
    // False means only that a session is already under way. A bad version or address returns true
    // and is reported as a failed connect from the next Poll(); state_ stays Idle then, so
    // Connect() may be called again.
    if (state_ != State::Idle) {
      log_.Warn(kTag, "connect: already connected or connecting");
      return false;
    }
    // Reports still queued for an earlier connection no longer match and are skipped by Poll().
    ++conn_;
    version_ = gameVersion;
    attempts_ = 0;
    if (gameVersion.empty() || gameVersion.size() > rooms::limit::kVersionBytes) {
      QueueConnectFailed("the game version must be 1 to 32 bytes");
      return true;
    }
    ServerUrl u;
    if (!ParseServerUrl(url_, u)) {
      log_.Errorf(kTag, "server address {} is not ws://HOST:PORT or wss://HOST:PORT", url_);
      QueueConnectFailed("bad server address");
      return true;
    }
    // Kept apart from url_ because a move to another node replaces parsed_, while the next
    // Connect() starts again from url_.
    parsed_ = u;
    state_ = State::Connecting;
    StartLink();
    return true;
  }

  void Disconnect() override {
    if (state_ == State::Idle) return;
    if (link_) {
      // Once detached, the link cannot report its own closing to OnLinkDown, so the game hears of
      // the disconnect once, from the report queued below.
      link_->Detach();
      link_->Close();
      link_.reset();
    }
    ResetSession();
    state_ = State::Idle;
    ++conn_;  // what was still queued belongs to the old connection
    Tap("disconnected", 0, kDisconnectedByClient);
    // Queued after conn_ has moved on, since Queue() stamps the current number; stamped before,
    // this report would be skipped with the old ones.
    Queue(0, [](NetRoomService& s) { s.Report([](RoomListener& l) { l.OnDisconnected(kDisconnectedByClient); }); });
  }

  // A connection being taken back is still connected, as the game sees it.
  bool IsConnected() const override {
    return state_ == State::Open || state_ == State::Resuming || state_ == State::Moving;
  }
  bool InLobby() const override { return inLobby_; }
  bool InRoom() const override { return room_.has_value(); }

  // --- rooms ---
  void JoinRandomRoom() override {
    if (int code = NotReady()) {
      const std::string msg = NotReadyText(code);
      Queue(0, [code, msg](NetRoomService& s) { s.Report([&](RoomListener& l) { l.OnJoinRandomFailed(code, msg); }); });
      return;
    }
    rooms::Writer w;
    proto::JoinRandom{}.Encode(w);
    SendJoin(w.Take(), "join random");
  }

  void JoinOrCreateRoom(const std::string& name, const RoomOptions& options) override {
    int code = NotReady();
    std::string msg = NotReadyText(code);
    if (!code) {
      if (name.empty() || name.size() > rooms::limit::kRoomNameBytes) {
        code = codes::kBadRequest;
        msg = kRoomNameLimitText;
      } else if (options.maxPlayers < 0 || options.maxPlayers > rooms::limit::kMaxPlayers) {
        code = codes::kBadRequest;
        msg = "the player limit is 0 to 16";
      } else if (options.customProperties.size() > rooms::limit::kProps) {
        code = codes::kBadRequest;
        msg = "at most 8 custom properties";
      }
      for (const auto& [k, v] : options.customProperties)
        if (!code && (k.empty() || k.size() > rooms::limit::kPropKeyBytes || v.size() > rooms::limit::kPropValueBytes)) {
          code = codes::kBadRequest;
          msg = "a custom property is too long";
        }
    }
    if (code) {
      Queue(0, [code, msg](NetRoomService& s) { s.Report([&](RoomListener& l) { l.OnCreateRoomFailed(code, msg); }); });
      return;
    }
    rooms::WireRoomOptions o;
    o.maxPlayers = options.maxPlayers;
    o.visible = options.isVisible;
    o.open = options.isOpen;
    o.ttlMs = std::clamp(options.emptyRoomTtlMs, 0, rooms::limit::kMaxTtlMs);
    for (const auto& kv : options.customProperties) o.props.emplace_back(kv.first, kv.second);
    rooms::Writer w;
    proto::JoinOrCreate{name, std::move(o)}.Encode(w);
    SendJoin(w.Take(), "join or create");
  }

  void JoinRoom(const std::string& name) override {
    int code = NotReady();
    std::string msg = NotReadyText(code);
    if (!code && (name.empty() || name.size() > rooms::limit::kRoomNameBytes)) {
      code = codes::kBadRequest;
      msg = kRoomNameLimitText;
    }
    if (code) {
      Queue(0, [msg](NetRoomService& s) { s.Report([&](RoomListener& l) { l.OnJoinRoomFailed(JoinFailure::Other, msg); }); });
      return;
    }
    rooms::Writer w;
    proto::Join{name}.Encode(w);
    SendJoin(w.Take(), "join");
  }

  void LeaveRoom() override {
    if (!room_) {
      log_.Warn(kTag, "leave: not in a room");
      return;
    }
    if (state_ == State::Resuming) {
      // The held seat goes with its window; this copy starts again in the lobby.
      if (link_) {
        link_->Detach();
        link_->Abort();
        link_.reset();
      }
      ForgetSeat();
      room_.reset();
      inLobby_ = false;
      ++membership_;
      ++leavesPending_;
      state_ = State::Connecting;
      Tap("left_room", 0, "");
      StartLink();
      return;
    }
    rooms::Writer w;
    proto::Leave{}.Encode(w);
    SendRaw(w.Take());
    room_.reset();
    inLobby_ = false;
    ++membership_;
    ++leavesPending_;  // until the lobby answers, whatever comes is from the old room
    Tap("left_room", 0, "");
  }

  std::optional<RoomInfo> CurrentRoom() const override {
    if (!room_) return std::nullopt;
    return RoomInfo{room_->name, room_->open, room_->visible, static_cast<int>(room_->actors.size()), room_->maxPlayers};
  }

  void SetRoomOpen(bool open) override { SetRoomFlag(ops::kSetOpen, open); }
  void SetRoomVisible(bool visible) override { SetRoomFlag(ops::kSetVisible, visible); }

  std::vector<RoomInfo> RoomList() const override { return roomList_; }

  std::vector<PlayerInfo> PlayerList() const override {
    std::vector<PlayerInfo> v;
    if (!room_) return v;
    v.reserve(room_->actors.size());
    for (int a : room_->actors) v.push_back(PlayerInfo{a, a == room_->self, a == room_->master});  // in actor order
    return v;
  }

  PlayerInfo LocalPlayer() const override {
    // Outside a room the local player is actor 0 and not the master.
    if (!room_) return PlayerInfo{0, true, false};
    return PlayerInfo{room_->self, true, room_->self == room_->master};
  }
  bool IsMasterClient() const override { return room_ && room_->self == room_->master; }
  int CountOfPlayersInRooms() const override { return playersInRooms_; }

  // --- messages ---
  void Rpc(int viewId, const std::string& method, const Args& args) override {
    if (!room_ || !IsConnected()) {
      log_.Warnf(kTag, "remote call {} dropped: not in a room", method);
      return;
    }
    if (method.empty() || method.size() > rooms::limit::kMethodBytes || args.size() > rooms::limit::kArgs) {
      log_.Errorf(kTag, "remote call {}: the name or the argument count is over the limit; not sent", method);
      return;
    }
    Args wire;
    wire.reserve(args.size());
    for (const Value& a : args) {
      Value w;
      if (!EncodeValue(a, w, "remote call " + method)) return;
      wire.push_back(std::move(w));
    }
    rooms::Writer packed;
    for (const Value& v : wire)
      if (!PackValue(packed, v, "remote call " + method)) return;
    proto::Rpc call;
    call.roomId = room_->id;
    call.seq = static_cast<int64_t>(outSeq_ + 1);
    call.viewId = viewId;
    call.method = method;
    call.argCount = static_cast<uint32_t>(wire.size());
    call.args = packed.Bytes();
    rooms::Writer w;
    call.Encode(w, opts_.resume);
    if (w.Bytes().size() > rooms::limit::kFrameBytes) {
      log_.Errorf(kTag, "remote call {} is {} bytes, over the {} the server takes; not sent", method, w.Bytes().size(),
                  rooms::limit::kFrameBytes);
      return;
    }
    SendRoomMessage(w.Take());
    const int self = room_->self;
    if (opts_.tap) opts_.tap->OnRpc(true, self, self == room_->master, viewId, method, wire);
    // The sender's own copy runs at once, from the same bytes the others get.
    DeliverWire(viewId, method, wire, self);
    burst_.Flush();
  }

  void RaiseEvent(uint8_t code, const Value& content) override {
    if (!room_ || !IsConnected()) {
      log_.Warnf(kTag, "room event {} dropped: not in a room", code);
      return;
    }
    Value wire;
    if (!EncodeValue(content, wire, "event " + std::to_string(code))) return;
    rooms::Writer packed;
    if (!PackValue(packed, wire, "event " + std::to_string(code))) return;
    proto::Event event;
    event.roomId = room_->id;
    event.seq = static_cast<int64_t>(outSeq_ + 1);
    event.code = code;
    event.content = packed.Bytes();
    rooms::Writer w;
    event.Encode(w, opts_.resume);
    if (w.Bytes().size() > rooms::limit::kFrameBytes) {
      log_.Errorf(kTag, "room event {} is over {} bytes; not sent", code, rooms::limit::kFrameBytes);
      return;
    }
    SendRoomMessage(w.Take());
    if (opts_.tap) opts_.tap->OnEvent(true, room_->self, room_->self == room_->master, code, wire);
  }

  void RegisterType(uint8_t code, TypeCodec codec) override {
    if (!codec.encode || !codec.decode) {
      log_.Errorf(kTag, "type {}: a codec needs both encode and decode; not registered", code);
      return;
    }
    // The type travels as a signed byte and ReadValue() refuses negative ones, which leaves 0 to
    // 127.
    if (code > 127) {
      log_.Errorf(kTag, "type {}: custom type codes are 0 to 127; not registered", code);
      return;
    }
    // Registering a code again replaces its codec.
    codecs_[code] = std::move(codec);
  }

  Reconnect Reconnecting() const override {
    Reconnect r;
    const auto now = std::chrono::steady_clock::now();
    auto seconds = [&](std::chrono::steady_clock::time_point until) {
      // Rounded up, so 1200 ms left shows as 2 s and the count reaches 0 only when the time is
      // over. A deadline already passed gives 0, not a negative number.
      const auto left = std::chrono::ceil<std::chrono::seconds>(until - now).count();
      return static_cast<int>(std::max<int64_t>(0, left));
    };
    // This copy's own outage goes first: while it lasts, nothing new can be heard about the
    // others.
    if (state_ == State::Resuming) {
      r.self = true;
      r.secondsLeft = seconds(resumeUntil_);
      return r;
    }
    // With several players away, the longest remaining wait is shown.
    for (const auto& [actor, until] : away_) {
      r.opponent = true;
      r.secondsLeft = std::max(r.secondsLeft, seconds(until));
    }
    return r;
  }

  void Poll() override {
    // Before the poll, so that the write it starts goes out in the same poll.
    Acknowledge();
    links_->Poll();
    ResumeWhenDue();
    // Only what was queued before this Poll: a report that leads to another
    // operation gets that operation's reports on a later frame.
    auto batch = std::move(queue_);
    queue_.clear();
    for (auto& item : batch) {
      if (item.conn != conn_) continue;
      if (item.membership && item.membership != membership_) continue;  // left that room meanwhile
      item.run(*this);
    }
    burst_.Flush();
  }

 private:
  // Resuming: the connection dropped in a room; the seat is being taken back.
  // Moving: the room lives on another node; on our way there with a reserved seat.
  enum class State { Idle, Connecting, Open, Resuming, Moving };
  struct RoomState {
    int64_t id = 0;
    std::string name;
    int self = 0, master = 0;
    std::set<int> actors;  // never more than Capacity()
    bool open = true, visible = true;
    int maxPlayers = 0;
    // What the server may put in it: the room's own limit, or the most any room takes.
    size_t Capacity() const {
      return static_cast<size_t>(maxPlayers >= 1 && maxPlayers <= rooms::limit::kMaxPlayers ? maxPlayers
                                                                                          : rooms::limit::kMaxPlayers);
    }
    bool Member(int actor) const { return actor != self && actors.contains(actor); }
  };
  struct Item {
    uint64_t conn;
    uint64_t membership;
    std::function<void(NetRoomService&)> run;
  };

  void Queue(uint64_t membership, std::function<void(NetRoomService&)> fn) {
    // The stamp is the current conn_, so a caller that ends a connection has to raise conn_ before
    // queueing its last report.
    queue_.push_back(Item{conn_, membership, std::move(fn)});
  }
  void QueueConnectFailed(const std::string& reason) {
    // The tap hears of it at once, the listener only when Poll() runs the queue.
    Tap("connect_failed", 0, reason);
    Queue(0, [reason](NetRoomService& s) { s.Report([&](RoomListener& l) { l.OnConnectFailed(reason); }); });
  }
  void Tap(const std::string& what, int actor, const std::string& detail) {
    if (opts_.tap) opts_.tap->OnReport(what, actor, detail);
  }

  // Returns 0 when a join may be sent. Any state but Open counts as not connected, even where
  // IsConnected() says otherwise.
  int NotReady() const {
    if (state_ != State::Open) return codes::kNotConnected;
    if (room_) return codes::kAlreadyInRoom;
    return 0;
  }
  static std::string NotReadyText(int code) {
    return code == codes::kNotConnected ? "not connected" : code == codes::kAlreadyInRoom ? "already in a room" : "";
  }

  // Numbering belongs to a seat, so both directions restart at 0 and the first message of the next
  // seat is 1. Clearing only the counters would leave old messages in unacked_ to be sent into a
  // new room.
  void ForgetSeat() {
    token_.clear();
    graceMs_ = 0;
    inSeq_ = ackedIn_ = outSeq_ = 0;
    unacked_.clear();
    away_.clear();
    retryArmed_ = false;
  }

  // Clears what belongs to the session but leaves state_ and conn_ to the callers, which set them
  // before they queue the final report. The last room list and the registered codecs stay.
  void ResetSession() {
    ForgetSeat();
    inLobby_ = false;
    room_.reset();
    joinPending_ = false;
    deferredJoin_.reset();
    leavesPending_ = 0;
    ++membership_;
  }

  // A call or event: numbered and kept until the server has it, so that a
  // dropped connection sends it again (or for the first time) on resume.
  void SendRoomMessage(std::string bytes) {
    // Without resume there is nothing to keep: a message that cannot go now is dropped by
    // SendRaw().
    if (!opts_.resume) {
      SendRaw(std::move(bytes));
      return;
    }
    ++outSeq_;
    // A copy is sent and the original kept, because the same bytes, number included, may have to
    // go again. While resuming, the message is only kept.
    if (state_ == State::Open && link_) link_->Send(bytes);
    unacked_.emplace_back(outSeq_, std::move(bytes));
  }

  void Acknowledge() {
    if (!opts_.resume || state_ != State::Open || !room_ || leavesPending_ > 0 || inSeq_ <= ackedIn_) return;
    const auto now = std::chrono::steady_clock::now();
    if (inSeq_ - ackedIn_ < kAckEvery && now - ackedAt_ < kAckAfter) return;
    rooms::Writer w;
    proto::Ack{static_cast<int64_t>(inSeq_)}.Encode(w);
    SendRaw(w.Take());
    ackedIn_ = inSeq_;
    ackedAt_ = now;
  }

  // The server has these of ours.
  void Acked(uint64_t seq) {
    while (!unacked_.empty() && unacked_.front().first <= seq) unacked_.pop_front();
  }

  // A numbered room message: false when it was had already (sent again on a resume).
  bool Fresh(rooms::Reader& r, uint32_t& count, bool& ok) {
    ok = true;
    if (!opts_.resume) return true;
    int64_t seq = 0;
    if (proto::ReadSeq(r, count, seq)) {
      ok = false;
      return false;
    }
    if (static_cast<uint64_t>(seq) <= inSeq_) return false;
    if (static_cast<uint64_t>(seq) != inSeq_ + 1)
      burst_.Add(BurstLog::kGap, BurstLog::kWarn, "room message {} after {}: some went missing", seq, inSeq_);
    inSeq_ = static_cast<uint64_t>(seq);
    return true;
  }

  void ScheduleResume() {
    const auto now = std::chrono::steady_clock::now();
    // The shift stops at 5, where 250 ms has already become 8000 and the cap applies; an unbounded
    // shift would overflow in a long outage.
    const int longest = std::min(kLongestRetryMs, kFirstRetryMs << std::min(resumeTries_, 5));
    ++resumeTries_;
    // Between half and all of the step: the first wait is 125 to 250 ms, the fourth 1000 to 2000
    // ms.
    std::uniform_int_distribution<int> jitter(longest / 2, longest);
    auto wait = std::chrono::milliseconds(jitter(random_));
    // Never waits past the window, so its end is noticed on time: ResumeWhenDue() then finds it
    // over and gives up instead of trying once more. A window already over gives a wait of 0.
    wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(std::max(resumeUntil_ - now, {})));
    retryAt_ = now + wait;
    retryArmed_ = true;
    retryConn_ = conn_;
  }

  // The next try of a resume, once its back-off has passed (from Poll: the
  // links' own loop may not be ours to put a timer on).
  void ResumeWhenDue() {
    if (!retryArmed_ || std::chrono::steady_clock::now() < retryAt_) return;
    retryArmed_ = false;
    // The retry may have been overtaken: by a new connection, by a change of state, or by a try
    // already under way.
    if (retryConn_ != conn_ || state_ != State::Resuming || link_) return;
    if (std::chrono::steady_clock::now() >= resumeUntil_) {
      // The reason given is that of the original drop, not of the last failed try.
      Lost(lostReason_);
      return;
    }
    StartLink(kResumeConnectMs);
  }

  // The connection is gone for good: the game hears of it.
  void Lost(const std::string& reason) {
    // Session and state are cleared before the report runs, so a listener that asks finds itself
    // disconnected and may call Connect() again. conn_ is raised before Queue(), as in
    // Disconnect().
    log_.Warnf(kTag, "connection to the room service lost: {}", reason);
    ResetSession();
    state_ = State::Idle;
    ++conn_;
    Tap("disconnected", 0, reason);
    Queue(0, [reason](NetRoomService& s) { s.Report([&](RoomListener& l) { l.OnDisconnected(reason); }); });
  }

  // --- link ---
  void StartLink(int connectTimeoutMs = 0) {
    ++attempts_;
    // A copy, so that the shorter limit for this one try does not change the configured time-out.
    // The limit can only shorten it.
    NetOptions lo = opts_;
    if (connectTimeoutMs > 0) lo.connectTimeoutMs = std::min(lo.connectTimeoutMs, connectTimeoutMs);
    std::shared_ptr<Link> link = links_->Make(static_cast<LinkOwner*>(this), parsed_, lo);
    // The local pointer keeps the link alive through Start(), whatever happens to link_ meanwhile.
    link_ = link;
    link->Start();
  }

  void OnLinkOpen() override {
    rooms::Writer w;
    proto::Hello{version_, opts_.resume ? rooms::kRotateProtocolVersion : rooms::kProtocolVersion}.Encode(w);
    if (state_ == State::Moving) {
      // The seat the first node reserved for us here.
      proto::Claim{moveToken_}.Encode(w);
      link_->Send(w.Take());
      return;
    }
    if (state_ == State::Resuming) {
      // The seat back: what arrived last, so that the server sends only what followed.
      proto::Resume{room_->id, token_, static_cast<int64_t>(inSeq_)}.Encode(w);
      link_->Send(w.Take());
      return;
    }
    state_ = State::Open;
    SendRaw(w.Take());
    Tap("connected", 0, url_);
  }

  void OnLinkDown(const std::string& reason, bool refused, bool wasOpen, int closeCode, int httpStatus) override {
    link_.reset();
    if (state_ == State::Moving) {
      // The room's node could not be reached, or refused the seat.
      Lost(moveError_.empty() ? "the room's server: " + reason : moveError_);
      return;
    }
    if (state_ == State::Resuming) {
      // A try that failed: again while the window lasts, unless its answer
      // proves the seat gone (ResumeGivesUp).
      const std::string end = ResumeGivesUp(
          {reason, lostReason_, refused, closeCode, httpStatus, seatNodeFollowed_, seatNodeSet_ && !seatNodeFollowed_});
      if (end.empty() && std::chrono::steady_clock::now() < resumeUntil_) ScheduleResume();
      else Lost(end.empty() ? lostReason_ : end);
      return;
    }
    if (state_ == State::Open && closeCode == 0 && room_ && !token_.empty() && graceMs_ > 0 && leavesPending_ == 0) {
      // Dropped, not closed: the server holds the seat for its window.
      log_.Warnf(kTag, "connection to the room service dropped: {}; taking the seat back within {} s", reason,
                 graceMs_ / 1000);
      state_ = State::Resuming;
      resumeUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs_);
      resumeTries_ = 0;
      lostReason_ = reason;
      Tap("reconnecting", 0, reason);
      ScheduleResume();
      return;
    }
    if (!wasOpen && state_ == State::Connecting) {
      if (refused && isDefault_ && opts_.hostWhenRefused && attempts_ < kHostAttempts) {
        if (!hosting_ && links_->HostLocally(parsed_)) {
          hosting_ = true;
          log_.Infof(kTag, "nobody answered at {}; hosting the room service in this copy", url_);
        }
        StartLink();
        return;
      }
      state_ = State::Idle;
      log_.Warnf(kTag, "cannot connect to {}: {}", url_, reason);
      QueueConnectFailed(reason);
      return;
    }
    if (state_ == State::Idle) return;
    Lost(reason);
  }

  void SendRaw(std::string bytes) {
    // Outside Open the bytes are dropped without a word; what must survive a dropped link goes
    // through SendRoomMessage().
    if (link_ && state_ == State::Open) link_->Send(std::move(bytes));
  }

  // One join at a time: a join asked for while another is on its way waits for
  // that one's answer, and is dropped if it put us in a room (as the caller,
  // seeing InRoom(), would not have asked).
  void SendJoin(std::string bytes, const char* what) {
    if (joinPending_) {
      log_.Infof(kTag, "{}: waits for the join already on its way", what);
      // There is one waiting slot, so a later join replaces the one in it.
      deferredJoin_ = std::move(bytes);
      return;
    }
    joinPending_ = true;
    SendRaw(std::move(bytes));
  }

  void JoinAnswered() {
    // Called for a success as well as a failure. On a success room_ has to be set before the call,
    // or the waiting join would be sent from inside the room.
    joinPending_ = false;
    if (!deferredJoin_) return;
    std::string next = std::move(*deferredJoin_);
    deferredJoin_.reset();
    if (room_) {
      log_.Info(kTag, "a waiting join is dropped: already in a room");
      return;
    }
    // The join just released is now the one on its way, so further ones wait again.
    joinPending_ = true;
    SendRaw(std::move(next));
  }

  void SetRoomFlag(int opcode, bool flag) {
    if (!room_) {
      log_.Warnf(kTag, "set room {}: not in a room", opcode == ops::kSetOpen ? "open" : "visible");
      return;
    }
    (opcode == ops::kSetOpen ? room_->open : room_->visible) = flag;
    rooms::Writer w;
    proto::SetFlag{opcode, room_->id, flag}.Encode(w);
    SendRaw(w.Take());
  }

  // --- values ---
  bool EncodeValue(const Value& in, Value& out, const std::string& what) {
    // Only grids need a codec; other values travel as they are. Callers then work with the wire
    // form alone for packing, tapping and local delivery.
    if (!std::holds_alternative<IntGrid>(in)) {
      out = in;
      return true;
    }
    // The map is ordered, so codecs are asked by rising type code and the first that accepts the
    // grid decides its type.
    for (auto& [code, codec] : codecs_) {
      std::vector<uint8_t> bytes;
      if (codec.encode(in, bytes)) {
        out = Custom{code, std::move(bytes)};
        return true;
      }
    }
    log_.Errorf(kTag, "{}: no registered codec takes a grid argument; not sent", what);
    return false;
  }

  // On false the Writer holds half a message; both callers give it up without sending.
  bool PackValue(rooms::Writer& w, const Value& v, const std::string& what) {
    if (std::holds_alternative<std::monostate>(v)) w.Nil();
    else if (const bool* b = std::get_if<bool>(&v)) w.Bool(*b);
    else if (const int32_t* i = std::get_if<int32_t>(&v)) w.Int(*i);
    else if (const std::string* s = std::get_if<std::string>(&v)) {
      if (s->size() > rooms::limit::kStringBytes) {
        log_.Errorf(kTag, "{}: a string of {} bytes is over {}; not sent", what, s->size(), rooms::limit::kStringBytes);
        return false;
      }
      w.Str(*s);
    } else if (const Custom* c = std::get_if<Custom>(&v)) {
      // Keeps the cast to a signed byte below from turning a code into a negative type.
      // RegisterType() checks its codes, but a caller can pass a Custom of its own.
      if (c->code > 127 || c->bytes.size() > rooms::limit::kExtBytes) {
        log_.Errorf(kTag, "{}: custom type {} of {} bytes cannot travel; not sent", what, c->code, c->bytes.size());
        return false;
      }
      w.Ext(static_cast<int8_t>(c->code),
            std::string_view(reinterpret_cast<const char*>(c->bytes.data()), c->bytes.size()));
    } else {
      log_.Errorf(kTag, "{}: an argument type that does not travel; not sent", what);
      return false;
    }
    return true;
  }

  static Value ToValue(const proto::Scalar& v) {
    switch (v.type) {
      case proto::Scalar::Type::Nil: return std::monostate{};
      case proto::Scalar::Type::Bool: return v.b;
      case proto::Scalar::Type::Int: return v.i;
      case proto::Scalar::Type::Str: return std::string(v.bytes);
      case proto::Scalar::Type::Ext: return Custom{v.ext, std::vector<uint8_t>(v.bytes.begin(), v.bytes.end())};
    }
    return std::monostate{};
  }

  bool Decode(const Value& in, Value& out, const std::string& what, int sender) {
    const Custom* c = std::get_if<Custom>(&in);
    auto it = c ? codecs_.find(c->code) : codecs_.end();
    if (it == codecs_.end()) {
      out = in;  // no codec here: handed over as raw bytes
      return true;
    }
    if (!it->second.decode(c->bytes, out)) {
      burst_.Add(BurstLog::kUndecoded, BurstLog::kError, "{} from actor {}: a type {} argument of {} bytes did not decode; dropped",
                 what, sender, c->code, c->bytes.size());
      return false;
    }
    return true;
  }

  void DeliverWire(int viewId, const std::string& method, const Args& wire, int sender) {
    // Each argument is decoded before the call is made, so one that fails drops the whole call and
    // a method is not run with part of its arguments. Own calls and received ones both pass here.
    Args args(wire.size());
    for (size_t i = 0; i < wire.size(); ++i)
      if (!Decode(wire[i], args[i], "remote call " + method, sender)) return;
    DeliverRpc(viewId, method, args, sender);
  }

  // --- from the server (inside links_->Poll()) ---
  void OnLinkMessage(const uint8_t* data, size_t size) override {
    rooms::Reader all(data, size);
    while (!all.AtEnd()) {
      const size_t start = all.Offset();
      if (!all.Skip(4)) {
        burst_.Add(BurstLog::kBatch, BurstLog::kError, "a malformed message from the room service; the rest of its batch is dropped");
        return;
      }
      rooms::Reader r(data + start, all.Offset() - start);
      uint32_t count = 0;
      int64_t opcode = 0;
      if (!r.ArrayHeader(count) || count == 0 || !r.Int(opcode) || !Handle(opcode, count, r))
        burst_.Add(BurstLog::kShape, BurstLog::kWarn, "a message from the room service of an unexpected shape (op {}); ignored",
                   opcode);
    }
  }

  // Room messages from the server do not name their room, so the count of unanswered leaves is
  // what tells old ones apart. A false result also means that room_ may be dereferenced.
  bool StaleRoomMessage() const { return leavesPending_ > 0 || !room_; }

  // One line an op; each handler decodes its message with proto/ and returns
  // false when it is of the wrong shape.
  bool Handle(int64_t opcode, uint32_t count, rooms::Reader& r) {
    switch (opcode) {
      case ops::kLobbyJoined: return OnLobbyJoined(r, count);
      case ops::kRoomList: return OnRoomList(r, count);
      case ops::kRoomJoined: return OnRoomJoined(r, count);
      case ops::kPlayerEntered: return OnPlayerEntered(r, count);
      case ops::kPlayerLeft: return OnPlayerLeft(r, count);
      case ops::kJoinRandomFailed:
      case ops::kCreateFailed:
      case ops::kJoinFailed: return OnJoinFailed(static_cast<int>(opcode), r, count);
      case ops::kRpcIn: return OnRpcIn(r, count);
      case ops::kEventIn: return OnEventIn(r, count);
      case ops::kRoomState: return OnRoomState(r, count);
      case ops::kPlayerAway:
      case ops::kPlayerBack: return OnPlayerAwayOrBack(static_cast<int>(opcode), r, count);
      case ops::kResumed: return OnResumed(r, count);
      case ops::kAckIn: return OnAckIn(r, count);
      case ops::kMoveTo: return OnMoveTo(r, count);
      case ops::kSeatNode: return OnSeatNode(r, count);
      case ops::kError: return OnError(r, count);
      default: return false;
    }
  }

  bool OnLobbyJoined(rooms::Reader&, uint32_t) {
    // The new connection's, before its seat is back (or taken).
    if (state_ == State::Resuming || state_ == State::Moving) return true;
    if (leavesPending_ > 0) {
      --leavesPending_;
    } else if (inLobby_ || room_) {
      burst_.Add(BurstLog::kUnasked, BurstLog::kWarn, "a lobby-joined while {}; ignored",
                 room_ ? "in a room" : "in the lobby already");
      return true;
    }
    inLobby_ = true;
    Queue(0, [](NetRoomService& s) { s.Report([](RoomListener& l) { l.OnJoinedLobby(); }); });
    return true;
  }

  bool OnRoomList(rooms::Reader& r, uint32_t count) {
    proto::RoomList m;
    if (m.Decode(r, count)) return false;
    std::vector<RoomInfo> list;
    list.reserve(m.rooms.size());
    for (const auto& room : m.rooms)
      list.push_back(RoomInfo{std::string(room.name), room.open, true, static_cast<int>(room.count),
                              static_cast<int>(room.max)});
    if (m.listed > rooms::limit::kListedRooms)
      burst_.Add(BurstLog::kListCut, BurstLog::kWarn, "a room list of {} rooms; the first {} are kept", m.listed,
                 rooms::limit::kListedRooms);
    if (state_ == State::Resuming || state_ == State::Moving) return true;
    playersInRooms_ = static_cast<int>(m.playersInRooms);
    if (!inLobby_ || leavesPending_ > 0) return true;  // a list for a lobby we are no longer in
    roomList_ = std::move(list);
    // Lists that come together are reported once, as the last of them.
    Queue(0, [gen = ++listGen_](NetRoomService& s) {
      if (!s.inLobby_ || gen != s.listGen_) return;
      const std::vector<RoomInfo> latest = s.roomList_;
      s.Report([&](RoomListener& l) { l.OnRoomListUpdate(latest); });
    });
    return true;
  }

  bool OnRoomJoined(rooms::Reader& r, uint32_t count) {
    // Fields after the known ones are a newer server's, and passed over.
    proto::RoomJoined m;
    if (m.Decode(r, count, opts_.resume)) return false;
    RoomState rs;
    rs.actors.insert(m.actors.begin(), m.actors.end());
    rs.open = m.open;
    rs.visible = m.visible;
    rs.maxPlayers = static_cast<int>(std::clamp<int64_t>(m.maxPlayers, 0, rooms::limit::kMaxPlayers));
    // The room holds this copy, and no more than it takes.
    if (!rs.actors.contains(static_cast<int>(m.self)) || rs.actors.size() > rs.Capacity()) return false;
    if (!joinPending_) {
      burst_.Add(BurstLog::kUnasked, BurstLog::kWarn, "a room-joined that no join of ours asked for; ignored");
      return true;
    }
    if (state_ == State::Moving) {
      state_ = State::Open;  // the reserved seat is ours
      moveToken_.clear();
    }
    if (leavesPending_ > 0) {
      // A join answered after we chose to leave: that room is not ours any more.
      JoinAnswered();
      return true;
    }
    rs.id = m.roomId;
    rs.name = std::string(m.name);
    rs.self = static_cast<int>(m.self);
    rs.master = static_cast<int>(m.master);
    playersInRooms_ = static_cast<int>(m.playersInRooms);
    ForgetSeat();
    seatNodeSet_ = seatNodeFollowed_ = false;
    token_ = std::string(m.token);
    graceMs_ = static_cast<int>(std::clamp<int64_t>(m.graceMs, 0, 600000));
    room_ = std::move(rs);
    inLobby_ = false;
    ++membership_;
    JoinAnswered();
    Tap("joined_room", room_->self, room_->master == room_->self ? "master" : "guest");
    Queue(membership_, [](NetRoomService& s) { s.Report([](RoomListener& l) { l.OnJoinedRoom(); }); });
    return true;
  }

  bool OnPlayerEntered(rooms::Reader& r, uint32_t count) {
    proto::PlayerEntered m;
    bool ok = true;
    if (!Fresh(r, count, ok)) return ok;
    if (m.Decode(r, count)) return false;
    const int32_t actor = m.actor;
    if (StaleRoomMessage()) return true;
    if (room_->actors.contains(actor)) return true;
    if (room_->actors.size() >= room_->Capacity()) {
      // A seat the room does not have: nobody the match can meet. Ignored
      // rather than fatal, so a match in progress goes on.
      burst_.Add(BurstLog::kPlayerCap, BurstLog::kError,
                 "the room service announced actor {} in a room of {} that is full; ignored", actor, room_->Capacity());
      return true;
    }
    room_->actors.insert(actor);
    const PlayerInfo p{actor, false, actor == room_->master};
    Tap("player_entered", actor, "");
    Queue(membership_, [p](NetRoomService& s) { s.Report([&](RoomListener& l) { l.OnPlayerEntered(p); }); });
    return true;
  }

  bool OnPlayerLeft(rooms::Reader& r, uint32_t count) {
    proto::PlayerLeft m;
    bool ok = true;
    if (!Fresh(r, count, ok)) return ok;
    if (m.Decode(r, count)) return false;
    if (StaleRoomMessage()) return true;
    if (!room_->Member(m.actor)) {
      burst_.Add(BurstLog::kNotMember, BurstLog::kWarn, "player-left of actor {}, who is not in the room; ignored",
                 m.actor);
      return true;
    }
    away_.erase(m.actor);
    const PlayerInfo p{m.actor, false, m.actor == room_->master};
    room_->actors.erase(m.actor);
    room_->master = m.master;
    Tap("player_left", m.actor, "");
    Queue(membership_, [p](NetRoomService& s) { s.Report([&](RoomListener& l) { l.OnPlayerLeft(p); }); });
    return true;
  }

  bool OnJoinFailed(int opcode, rooms::Reader& r, uint32_t count) {
    proto::Failure m;
    m.op = opcode;
    if (m.Decode(r, count)) return false;
    if (!joinPending_) {
      burst_.Add(BurstLog::kUnasked, BurstLog::kWarn, "a join failure ({}) that no join of ours asked for; ignored",
                 m.code);
      return true;
    }
    const std::string msg(m.message);
    // A room on another server that this copy cannot follow to is as
    // unreachable, for the game, as a directory that is away.
    const int c = m.code == codes::kCannotFollow ? codes::kDirectoryDown : static_cast<int>(m.code);
    JoinAnswered();
    if (opcode == ops::kJoinRandomFailed)
      Queue(0, [c, msg](NetRoomService& s) { s.Report([&](RoomListener& l) { l.OnJoinRandomFailed(c, msg); }); });
    else if (opcode == ops::kCreateFailed)
      Queue(0, [c, msg](NetRoomService& s) { s.Report([&](RoomListener& l) { l.OnCreateRoomFailed(c, msg); }); });
    else {
      const JoinFailure f = c == codes::kRoomFull        ? JoinFailure::Full
                            : c == codes::kRoomClosed    ? JoinFailure::Closed
                            : c == codes::kRoomMissing   ? JoinFailure::Missing
                            : c == codes::kDirectoryDown ? JoinFailure::Unavailable
                                                         : JoinFailure::Other;
      Queue(0, [f, msg](NetRoomService& s) { s.Report([&](RoomListener& l) { l.OnJoinRoomFailed(f, msg); }); });
    }
    return true;
  }

  bool OnRpcIn(rooms::Reader& r, uint32_t count) {
    proto::RpcIn m;
    bool ok = true;
    if (!Fresh(r, count, ok)) return ok;
    if (m.Decode(r, count)) return false;
    if (StaleRoomMessage()) return true;
    Args wire;
    wire.reserve(m.args.size());
    for (const proto::Scalar& a : m.args) wire.push_back(ToValue(a));
    const std::string method(m.method);
    const int sender = m.sender, viewId = m.viewId;
    if (opts_.tap) opts_.tap->OnRpc(false, sender, sender == room_->master, viewId, method, wire);
    Queue(membership_, [viewId, method, wire = std::move(wire), sender](NetRoomService& s) {
      s.DeliverWire(viewId, method, wire, sender);
    });
    return true;
  }

  bool OnEventIn(rooms::Reader& r, uint32_t count) {
    proto::EventIn m;
    bool ok = true;
    if (!Fresh(r, count, ok)) return ok;
    if (m.Decode(r, count)) return false;
    if (StaleRoomMessage()) return true;
    const auto c = static_cast<uint8_t>(m.code);
    const int sender = m.sender;
    Value wire = ToValue(m.content);
    if (opts_.tap) opts_.tap->OnEvent(false, sender, sender == room_->master, c, wire);
    Queue(membership_, [c, wire = std::move(wire), sender](NetRoomService& s) {
      Value v;
      if (s.Decode(wire, v, "event " + std::to_string(c), sender)) s.DeliverEvent(c, v, sender);
    });
    return true;
  }

  bool OnRoomState(rooms::Reader& r, uint32_t count) {
    proto::RoomState m;
    bool ok = true;
    if (!Fresh(r, count, ok)) return ok;
    if (m.Decode(r, count)) return false;
    if (StaleRoomMessage()) return true;
    room_->open = m.open;
    room_->visible = m.visible;
    return true;
  }

  bool OnPlayerAwayOrBack(int opcode, rooms::Reader& r, uint32_t count) {
    const bool away = opcode == ops::kPlayerAway;
    proto::PlayerAway gone;
    proto::PlayerBack back;
    bool ok = true;
    if (!opts_.resume) return false;
    if (!Fresh(r, count, ok)) return ok;
    if (away ? bool(gone.Decode(r, count)) : bool(back.Decode(r, count))) return false;
    const int32_t actor = away ? gone.actor : back.actor;
    if (StaleRoomMessage()) return true;
    if (!room_->Member(actor)) {
      burst_.Add(BurstLog::kNotMember, BurstLog::kWarn, "player {} of actor {}, who is not in the room; ignored",
                 away ? "away" : "back", actor);
      return true;
    }
    if (!away) away_.erase(actor);
    else away_[actor] = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::clamp(gone.graceMs, 0, 600000));
    return true;
  }

  bool OnResumed(rooms::Reader& r, uint32_t count) {
    // A seventh field: the seat's new token (the one resumed with is spent).
    proto::Resumed m;
    if (m.Decode(r, count)) return false;
    if (state_ != State::Resuming || !room_ || m.roomId != room_->id || m.self != room_->self) return true;
    std::set<int> actors(m.actors.begin(), m.actors.end());
    if (!actors.contains(room_->self) || actors.size() > room_->Capacity()) return false;
    if (m.rotated) token_ = std::string(m.token);
    room_->master = static_cast<int>(m.master);
    // Who entered or left while the seat was held comes next, in what the
    // server sends again: kept as we knew it, so the game hears each one.
    state_ = State::Open;
    // What the server did not get goes again, in order; it drops what it had.
    Acked(static_cast<uint64_t>(m.lastSeq));
    for (const auto& [seq, bytes] : unacked_) link_->Send(bytes);
    log_.Infof(kTag, "the seat is back after {} tries; {} sent again", resumeTries_, unacked_.size());
    Tap("resumed", room_->self, "");
    return true;
  }

  bool OnAckIn(rooms::Reader& r, uint32_t count) {
    proto::AckIn m;
    if (m.Decode(r, count)) return false;
    if (static_cast<uint64_t>(m.lastSeq) > outSeq_) {
      burst_.Add(BurstLog::kAck, BurstLog::kWarn, "the room service acknowledged {}, of {} sent; ignored", m.lastSeq,
                 outSeq_);
      return true;
    }
    Acked(static_cast<uint64_t>(m.lastSeq));
    return true;
  }

  bool OnMoveTo(rooms::Reader& r, uint32_t count) {
    proto::MoveTo m;
    if (!opts_.resume || m.Decode(r, count)) return false;
    if (state_ != State::Open || !joinPending_ || room_ || leavesPending_ > 0) {
      burst_.Add(BurstLog::kUnasked, BurstLog::kWarn, "a move to another server that no join of ours asked for; ignored");
      return true;
    }
    const std::string url(m.url);
    ServerUrl to;
    // Never from a secure connection to a plain one.
    if (!ParseServerUrl(url, to) || (parsed_.tls && !to.tls) || m.reservation.size() != rooms::kReservationChars) {
      log_.Errorf(kTag, "the room service sent us to {}, which cannot be followed", url);
      Lost("the room service sent us to an address that cannot be followed");
      return true;
    }
    log_.Infof(kTag, "the room is on {}; moving there", url);
    moveToken_ = std::string(m.reservation);
    moveError_.clear();
    if (link_) {
      link_->Detach();
      link_->Close();
      link_.reset();
    }
    parsed_ = to;
    state_ = State::Moving;
    StartLink(kResumeConnectMs);
    return true;
  }

  bool OnSeatNode(rooms::Reader& r, uint32_t count) {
    proto::SeatNode m;
    if (!opts_.resume || m.Decode(r, count)) return false;
    if (StaleRoomMessage()) return true;  // of a room given up before it was answered
    if (state_ != State::Open || seatNodeSet_) {
      burst_.Add(BurstLog::kUnasked, BurstLog::kWarn, "a seat's node that no room-joined of ours came with; ignored");
      return true;
    }
    seatNodeSet_ = true;
    const std::string url(m.url);
    ServerUrl to;
    if (!ParseServerUrl(url, to) || (parsed_.tls && !to.tls)) {
      // Resumes then go where this connection went, as with a server that never names one.
      log_.Errorf(kTag, "the room service named {} as the seat's node, which cannot be followed; ignored", url);
      return true;
    }
    // A dropped connection comes back to the node that holds the seat, not
    // to whichever one a door in front of several would pick.
    parsed_ = to;
    seatNodeFollowed_ = true;
    log_.Infof(kTag, "the seat is held on {}", url);
    return true;
  }

  bool OnError(rooms::Reader& r, uint32_t count) {
    proto::Failure m;
    if (m.Decode(r, count)) return false;
    const std::string text(m.message);
    if (state_ == State::Moving) moveError_ = "the room's server refused the seat: " + text;
    burst_.Add(BurstLog::kRefused, BurstLog::kWarn, "the room service refused a message: {} ({})", text, m.code);
    return true;
  }

  Log& log_;
  BurstLog burst_;
  NetOptions opts_;
  std::string url_;
  bool isDefault_ = false;
  ServerUrl parsed_;
  std::string version_;
  State state_ = State::Idle;
  int attempts_ = 0;
  bool inLobby_ = false;
  std::optional<RoomState> room_;
  bool joinPending_ = false;
  std::optional<std::string> deferredJoin_;
  int leavesPending_ = 0;
  std::vector<RoomInfo> roomList_;
  uint64_t listGen_ = 0;  // the last list received; only its report is delivered
  int playersInRooms_ = 0;
  std::map<uint8_t, TypeCodec> codecs_;
  uint64_t conn_ = 0;
  uint64_t membership_ = 0;
  std::deque<Item> queue_;
  bool hosting_ = false;
  // Declared so that the factory (its I/O, a hosted server) outlives the link.
  std::unique_ptr<netdetail::LinkFactory> links_;
  std::shared_ptr<Link> link_;
  // Taking a dropped seat back (after the io_context: the timer goes first).
  std::string token_;
  int graceMs_ = 0;
  uint64_t inSeq_ = 0, ackedIn_ = 0, outSeq_ = 0;  // the server's last to us, acknowledged; ours last sent
  std::chrono::steady_clock::time_point ackedAt_{};
  std::deque<std::pair<uint64_t, std::string>> unacked_;  // ours, not yet acknowledged
  std::map<int, std::chrono::steady_clock::time_point> away_;  // others reconnecting, until
  std::chrono::steady_clock::time_point resumeUntil_{};
  int resumeTries_ = 0;
  std::string lostReason_;
  std::minstd_rand random_{std::random_device{}()};
  bool retryArmed_ = false;  // a resume is to be tried again at retryAt_ (for connection retryConn_)
  std::chrono::steady_clock::time_point retryAt_{};
  uint64_t retryConn_ = 0;
  bool seatNodeSet_ = false;       // this room's seat-node message has come
  bool seatNodeFollowed_ = false;  // and parsed_ is that node (not the door it could not be followed past)
  // Moving to the room's node: the reservation, and why it failed.
  std::string moveToken_, moveError_;
};

}  // namespace

std::string ResumeGivesUp(const ResumeTry& t) {
  const char* where = t.atSeatNode ? "the seat's node" : "the room service";
  if (t.closeCode == rooms::close_code::kResumeRefused)
    return fmt::format("{} holds no seat for this copy any more (it restarted, or the seat's window passed): {}", where,
                       t.reason);
  if (t.closeCode != 0) return t.reason;
  // Nobody listens at the seat's node's own address: its process, and the
  // seats in it, are gone. Behind a door the seat's node could not be
  // followed past, a refused connection is the door's own blip.
  if (t.refused && t.atSeatNode)
    return fmt::format("the seat's node is gone: nobody listens at its address ({})", t.reason);
  // A copy that hosted the server (or a lone server) has gone, and the seats with it.
  if (t.refused && !t.throughDoor) return t.dropReason;
  if (t.httpStatus == 503 && (t.atSeatNode || t.throughDoor))
    return fmt::format("the seat's node is gone: the door in front of it has no server up for its route (HTTP 503, {})",
                       t.reason);
  return {};
}

// Nothing is connected yet: the first link is made by Connect(), and its reports need Poll().
std::unique_ptr<RoomService> MakeNetRoomService(const NetOptions& options, Log& log) {
  return std::make_unique<NetRoomService>(options, log);
}

}  // namespace lf
