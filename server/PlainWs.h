// PlainWsSession: the Session's transport on a plain TCP connection. The
// library answers the upgrade and is done; the WebSocket frames are read and
// written here, on the socket itself:
//   - a read takes everything the socket holds into its shard's read buffer
//     and hands every whole message in it on, unmasked in place (a message
//     split over reads, or fragmented, is gathered first); the relays and
//     replies it causes go out together when the read's batch ends;
//   - a frame is written at once when nothing is on its way, by whichever
//     shard's thread sends it (the rest, when the socket takes only part,
//     follows by the reactor on the session's own thread);
//   - what a client sends is checked as a WebSocket server must: masked
//     frames, no reserved bits, known opcodes, control frames whole and short,
//     lengths in their shortest form, fragments in order, a message of at
//     most limit::kFrameBytes (past it: 1009 from the frame's header alone,
//     without waiting for its bytes), binary only (text: 1003); every byte
//     read is charged to the byte budget, and pings and pongs cost a message
//     of the rate each;
//   - close: ours then theirs, or theirs answered; then our side of the TCP
//     connection is shut and the session ends at their end of it (or, when
//     the peer does not answer, at the handshake time-out by the sweep).
// Internal to RoomServer.cpp (through Transport.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "server/Session.h"

namespace lf::rooms {

// Reads and throws away what a socket holds without waiting (a bounded
// amount): what a connection about to be dropped was sent and never read.
void DiscardUnreadBytes(int fd);

class PlainWsSession final : public Session {
 public:
  PlainWsSession(ServerContext& ctx, int shardIndex, boost::asio::ip::tcp::socket socket, std::shared_ptr<Ticket> ticket);

  // `ahead`: what the client sent right behind the upgrade request, read as
  // its first frames once the upgrade is answered.
  void Start(boost::beast::http::request<boost::beast::http::empty_body> req, std::string ahead = {});

 private:
  std::shared_ptr<PlainWsSession> Self();
  void OnAccept(const boost::system::error_code& ec);
  void ArmRead();
  // The socket is readable (fromSocket), or what was held back is to be read.
  void OnReadable(const boost::system::error_code& ec, bool fromSocket);
  bool WantRead() const;
  // Hands on every whole frame in [p, p + n); the bytes used.
  size_t Parse(uint8_t* p, size_t n);
  // A frame whose head says this may be read (opcode, order, size); false
  // once the connection is failed or closed for it.
  bool AdmitFrame(uint8_t opcode, bool fin, uint64_t len);
  // A data frame's payload: joined to the message so far, handed on when whole.
  void DeliverData(uint8_t opcode, bool fin, const uint8_t* payload, size_t size);
  void Control(uint8_t opcode, const uint8_t* payload, size_t size);
  // A peer that broke the protocol: our close, then the end, without waiting for theirs.
  void Fail(uint16_t code, const char* why);
  void StartClose(const uint8_t* payload, size_t size);
  void Teardown();
  void Lost(const boost::system::error_code& ec);
  void Evicted();
  // Writes without waiting; bytes taken, -1 when the connection is gone.
  static long SendNow(int fd, const void* const* parts, const size_t* sizes, int count);
  // The part of a frame the socket did not take: written by the reactor, then WriteDone.
  void WriteRest(const void* const* parts, const size_t* sizes, int count, size_t skip);
  void WriteRestNow();

  bool StartWrite(const void* raw, size_t rawSize, const void* data, size_t size) override;
  Took WriteNowLocked(uint8_t opcode, const void* head, size_t headSize, const void* body, size_t bodySize) override;
  void CloseWith(uint16_t code, const char* reason) override;
  void CloseWritten() override;
  void Silence(std::chrono::steady_clock::duration silent, std::chrono::milliseconds idle,
               std::chrono::milliseconds every) override;
  void Abort() override;
  void DiscardUnread() override;

  boost::asio::ip::tcp::socket socket_;
  // The upgrade's stream, gone once the connection is a WebSocket.
  std::unique_ptr<boost::beast::websocket::stream<boost::asio::ip::tcp::socket&, false>> upgrade_;
  std::string partial_;  // a frame not yet whole (and, while a close waits for replies, what follows)
  std::string message_;  // a fragmented message so far
  std::string rest_;     // what the socket did not take of a write (any thread while writing_, then own)
  std::chrono::steady_clock::time_point closeAt_{};
  bool open_ = false;           // upgraded: the sweep watches it from here on
  bool reading_ = false;        // a wait for the socket is pending
  bool parsing_ = false;        // inside Parse
  bool inMessage_ = false;      // fragments of a message have come, not its last
  bool halted_ = false;         // nothing more is read as messages (over the rate, broken protocol)
  bool closeStarted_ = false;   // our close frame is queued
  bool closeSent_ = false;      // ... and with the socket
  bool closeReceived_ = false;  // theirs has come
  bool failing_ = false;        // closed for a broken protocol: no answer awaited
  bool tearingDown_ = false;    // our side is shut; reading until their end
};

}  // namespace lf::rooms
