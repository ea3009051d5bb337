// The room service over the network: a WebSocket client of linefront-rooms
// (server/) behind the RoomService interface, polled on the frame loop.
//
//   lf::NetOptions o;                       // o.server empty: the local default
//   app.SetRoomService(lf::MakeNetRoomService(o, app.log()));
//
// It keeps the interface's rules: Rpc() runs the call here at once and sends
// it; events go to the others only; everything received is delivered from
// Poll(), in the order sent, and Poll() never blocks (it polls its own
// io_context). Grids travel through the codec registered under type 67 as
// MessagePack ext 67 with the 256-byte payload.
//
// What a server says is checked before it is kept, so that no flood of
// messages grows what this copy holds or costs more than a line a poll: a room
// holds at most its own player limit (16 when it has none), and a player
// announced beyond it is ignored; leaves, drops and returns of actors not in
// the room, answers to joins nobody asked for and a second lobby-joined are
// ignored; a room list keeps at most the 100 rooms a server lists, and lists
// that arrive together are reported once, as the last. Whatever is ignored is
// logged once per poll and kind, with how many more like it came.
//
// A dropped connection takes its seat back on the node that holds it: the one
// a move sent this copy to, or the one a server of several names after
// room-joined (a door in front of several may send a new connection anywhere).
//
// The local default (DefaultServerUrl()) is special: when nobody answers
// there, this copy hosts the room server itself on that address (the same
// server library, on its own thread) and connects to it, so two copies on one
// machine meet with no set-up. A copy that hosts takes the server with it
// when it exits; the others then see the connection drop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/RoomService.h"

namespace lf {

class Log;

struct NetOptions {
  std::string server;               // ws://host:port[/path] or wss://...; empty: DefaultServerUrl()
  bool hostWhenRefused = true;      // only at the local default
  int connectTimeoutMs = 10000;     // connect + handshakes; then OnConnectFailed
  int idleTimeoutMs = 10000;        // a silent server is pinged at half this, dropped at this
  std::string caFile;               // wss: trust these roots as well as the system's
  bool resume = true;               // a dropped connection comes back by itself and takes its seat again
  std::shared_ptr<MessageTap> tap;
};

// "ws://127.0.0.1:7750", or LINEFRONT_LOCAL_SERVER when that is set (tests
// give each run its own port).
std::string DefaultServerUrl();

struct ServerUrl {
  bool tls = false;
  std::string host;
  uint16_t port = 0;
  std::string path = "/";
};
// False when the text is not ws://HOST[:PORT][/PATH] or wss://...
bool ParseServerUrl(const std::string& text, ServerUrl& out);

// One failed try at taking a dropped seat back, and what it proves. A node
// keeps its held seats in its process: when the seat's node is gone (nobody
// listens at the node's own address that op 118 named, or a door in front of
// it answers the upgrade 503: no server up for that route) or came back
// without the seat (close 4001), no later try can succeed, so the game hears
// the connection lost at once instead of after the whole window. A time-out,
// a reset or a door that cannot be reached may be a blip on the way, and is
// tried again while the window lasts.
struct ResumeTry {
  std::string reason;      // why this try failed, as the link said it
  std::string dropReason;  // why the connection dropped in the first place
  bool refused = false;    // nobody listens at the address (a hosting copy has gone)
  int closeCode = 0;       // the server's WebSocket close code; 0: none
  int httpStatus = 0;      // the upgrade answered with this instead of 101; 0: none
  bool atSeatNode = false; // the try went to the address of the node that holds the seat (op 118)
  bool throughDoor = false; // op 118 named a node that cannot be followed: the try went to the door
};
// Empty: try again while the window lasts. Otherwise the seat is gone for
// good, and this is why (the words the log and the game's lost report carry).
std::string ResumeGivesUp(const ResumeTry& t);

std::unique_ptr<RoomService> MakeNetRoomService(const NetOptions& options, Log& log);

}  // namespace lf
