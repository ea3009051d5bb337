// PlainWsSession's reading side: the client's frames taken apart (head,
// checks, unmasking), control frames answered, data frames joined into
// messages and handed on. The connection and the writes are in PlainWs.cpp.
#include <cstdint>
#include <cstring>
#include <string>

#include "server/PlainWs.h"
#include "server/ServerContext.h"

namespace lf::rooms {

namespace {

constexpr uint8_t kContinuation = 0x0, kText = 0x1;

// Close codes a peer may send (RFC 6455 7.4; 1004-1006 and 1015 never on the wire).
bool ValidCloseCode(uint16_t c) {
  if (c < 1000 || c > 4999) return false;
  if (c >= 1004 && c <= 1006) return false;
  return c < 1015 || c >= 3000;
}

bool ValidUtf8(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n;) {
    const uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1Fu;
    else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0Fu;
    else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07u;
    else return false;
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3Fu);
    }
    // Shortest forms only, no surrogates, nothing past U+10FFFF.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// Unmasks in place, eight bytes at a time (the key repeats every four).
void Unmask(uint8_t* p, size_t n, const uint8_t* key) {
  uint8_t k8[8];
  for (int i = 0; i < 8; ++i) k8[i] = key[i & 3];
  uint64_t k = 0;
  std::memcpy(&k, k8, 8);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v = 0;
    std::memcpy(&v, p + i, 8);
    v ^= k;
    std::memcpy(p + i, &v, 8);
  }
  for (; i < n; ++i) p[i] ^= key[i & 3];
}

// A frame's head: its first bits, payload length and the bytes before its mask.
struct FrameHead {
  bool fin = false;
  uint8_t opcode = 0;
  uint64_t len = 0;
  size_t head = 0;  // 0: not all of the head is here yet
};

// Reads the head of the frame at f (left bytes there); what is wrong with it,
// or nullptr.
const char* ReadHead(const uint8_t* f, size_t left, FrameHead& h) {
  h.head = 0;
  if (left < 2) return nullptr;
  h.fin = (f[0] & 0x80) != 0;
  h.opcode = f[0] & 0x0F;
  if (f[0] & 0x70) return "a frame with reserved bits set";
  if (!(f[1] & 0x80)) return "an unmasked frame";
  h.len = f[1] & 0x7F;
  size_t head = 2;
  if (h.len == 126) {
    if (left < 4) return nullptr;
    h.len = (uint64_t{f[2]} << 8) | f[3];
    head = 4;
    if (h.len < 126) return "a frame length not in its shortest form";
  } else if (h.len == 127) {
    if (left < 10) return nullptr;
    h.len = 0;
    for (int i = 0; i < 8; ++i) h.len = (h.len << 8) | f[2 + i];
    head = 10;
    if ((h.len >> 63) || h.len < 65536) return "a frame length not in its shortest form";
  }
  h.head = head;
  return nullptr;
}

}  // namespace

size_t PlainWsSession::Parse(uint8_t* p, size_t n) {
  parsing_ = true;
  size_t at = 0;
  while (!halted_ && !finished_ && !closeReceived_ && !tearingDown_) {
    // A close after replies: the rest waits until its close frame is queued.
    if (closing_ && !closeStarted_) break;
    const size_t left = n - at;
    uint8_t* f = p + at;
    FrameHead h;
    if (const char* bad = ReadHead(f, left, h)) {
      Fail(close_code::kProtocolError, bad);
      break;
    }
    if (h.head == 0) break;  // not all of the head here yet
    if (!AdmitFrame(h.opcode, h.fin, h.len)) break;
    const size_t whole = h.head + 4 + static_cast<size_t>(h.len);
    if (left < whole) break;  // not all here yet
    uint8_t* payload = f + h.head + 4;
    const size_t size = static_cast<size_t>(h.len);
    Unmask(payload, size, f + h.head);
    at += whole;
    if ((h.opcode & 0x8) != 0)
      Control(h.opcode, payload, size);
    else
      DeliverData(h.opcode, h.fin, payload, size);
  }
  parsing_ = false;
  return at;
}

bool PlainWsSession::AdmitFrame(uint8_t opcode, bool fin, uint64_t len) {
  if ((opcode & 0x8) != 0) {
    if (opcode > ws_op::kPong) {
      Fail(close_code::kProtocolError, "an unknown control opcode");
      return false;
    }
    if (!fin || len > 125) {
      Fail(close_code::kProtocolError, "a fragmented or long control frame");
      return false;
    }
    return true;
  }
  if (opcode > ws_op::kBinary) {
    Fail(close_code::kProtocolError, "an unknown opcode");
    return false;
  }
  if ((opcode == kContinuation) != inMessage_) {
    Fail(close_code::kProtocolError, "fragments out of order");
    return false;
  }
  // Too big is known from the header: its bytes are not waited for.
  if (message_.size() + len > limit::kFrameBytes) {
    if (closeStarted_) {
      Terminate();
      return false;
    }
    counters_.Add(counters_.refused, 1);
    ctx_.log.info("session {}: a message over {} bytes; closed with 1009", id, limit::kFrameBytes);
    failing_ = true;
    halted_ = true;
    CloseWith(close_code::kTooBig, "message too big");
    return false;
  }
  return true;
}

void PlainWsSession::DeliverData(uint8_t opcode, bool fin, const uint8_t* payload, size_t size) {
  inMessage_ = !fin;
  if (closeStarted_) {
    message_.clear();
    return;  // our close is on its way: messages go nowhere
  }
  if (opcode == kText) {
    counters_.Add(counters_.refused, 1);
    CloseWith(1003, "binary messages only");
    return;
  }
  if (fin && message_.empty() && opcode != kContinuation) {
    Heard();
    OnMessage(payload, size);
    return;
  }
  message_.append(reinterpret_cast<const char*>(payload), size);
  if (fin) {
    std::string whole_message;
    whole_message.swap(message_);
    Heard();
    OnMessage(reinterpret_cast<const uint8_t*>(whole_message.data()), whole_message.size());
  }
}

void PlainWsSession::Control(uint8_t opcode, const uint8_t* payload, size_t size) {
  Heard();
  if (opcode != ws_op::kClose) {
    // Pings and pongs cost a message each, like everything else a client sends.
    if (!TakeToken()) {
      halted_ = true;
      OverTheRate();
      return;
    }
    if (opcode == ws_op::kPing && !closeStarted_) SendControl(ws_op::kPong, payload, size);
    return;
  }
  closeReceived_ = true;
  bool valid = size != 1;
  if (size >= 2) {
    const uint16_t code = static_cast<uint16_t>((payload[0] << 8) | payload[1]);
    valid = ValidCloseCode(code) && ValidUtf8(payload + 2, size - 2);
  }
  if (closeStarted_) {
    // The answer to ours.
    if (closeSent_) Teardown();
    return;
  }
  if (!valid) {
    ctx_.log.debug("session {}: a malformed close frame; closed with 1002", id);
    failing_ = true;
    CloseWith(close_code::kProtocolError, "malformed close frame");
    return;
  }
  // Theirs first: a leave, answered with the same code.
  peerClosed_ = true;
  closing_ = true;
  StartClose(payload, size);
}

}  // namespace lf::rooms
