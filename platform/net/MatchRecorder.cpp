#include "platform/net/MatchRecorder.h"

#include <fmt/format.h>

#include "platform/Log.h"

namespace lf {

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one; `taken` is how
// many bytes belong to the (maybe broken) sequence, so one replacement stands for all of them.
size_t Utf8Sequence(const std::string& s, size_t i, size_t& taken) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c == 0xE0) { len = 3; lo = 0xA0; }
  else if (c == 0xED) { len = 3; hi = 0x9F; }  // no UTF-16 surrogates
  else if (c >= 0xE1 && c <= 0xEF) len = 3;
  else if (c == 0xF0) { len = 4; lo = 0x90; }
  else if (c >= 0xF1 && c <= 0xF3) len = 4;
  else if (c == 0xF4) { len = 4; hi = 0x8F; }  // nothing above U+10FFFF
  taken = 1;
  if (len == 0) return 0;
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char d = b(i + k);
    if (k == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF)) return 0;
    taken = k + 1;
  }
  return len;
}

// A JSON string of s. What travelled is not always UTF-8: each broken sequence becomes
// U+FFFD, so every line of the record is valid JSON in valid UTF-8.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      size_t taken = 1;
      if (const size_t len = Utf8Sequence(s, i, taken)) out.append(s, i, len);
      else out += "\xEF\xBF\xBD";
      i += taken;
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) out += fmt::format("\\u{:04x}", c);
        else out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

int Side(bool master) { return master ? 1 : 2; }

}  // namespace

std::shared_ptr<MatchRecorder> MatchRecorder::Open(const std::string& path, std::function<uint64_t()> frame, Log& log) {
  std::FILE* f = std::fopen(path.c_str(), "ae");
  if (!f) {
    log.Errorf("net", "the match record {} cannot be opened; nothing is recorded", path);
    return nullptr;
  }
  auto r = std::shared_ptr<MatchRecorder>(new MatchRecorder(f, std::move(frame)));
  r->Line("\"kind\":\"record\",\"format\":1");
  return r;
}

MatchRecorder::~MatchRecorder() {
  if (file_) std::fclose(file_);
}

void MatchRecorder::Line(const std::string& body) {
  const std::string line = fmt::format("{{\"frame\":{},{}}}\n", frame_ ? frame_() : 0, body);
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

std::string MatchRecorder::Json(const Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return "null";
  if (const bool* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  if (const int32_t* i = std::get_if<int32_t>(&v)) return std::to_string(*i);
  if (const std::string* s = std::get_if<std::string>(&v)) return Quote(*s);
  if (const IntGrid* g = std::get_if<IntGrid>(&v)) {
    std::string out = "[";
    for (size_t r = 0; r < g->size(); ++r) {
      out += r ? ",[" : "[";
      for (size_t c = 0; c < (*g)[r].size(); ++c) out += (c ? "," : "") + std::to_string((*g)[r][c]);
      out += "]";
    }
    return out + "]";
  }
  const Custom& c = std::get<Custom>(v);
  if (c.code == 67 && c.bytes.size() == 256) {
    // The grid as it travelled: 64 big-endian ints, row 0 first, in the sender's numbering.
    std::string out = "[";
    for (int r = 0; r < 8; ++r) {
      out += r ? ",[" : "[";
      for (int col = 0; col < 8; ++col) {
        const size_t i = static_cast<size_t>(r * 8 + col) * 4;
        const uint32_t u = (uint32_t{c.bytes[i]} << 24) | (uint32_t{c.bytes[i + 1]} << 16) |
                           (uint32_t{c.bytes[i + 2]} << 8) | uint32_t{c.bytes[i + 3]};
        out += (col ? "," : "") + std::to_string(static_cast<int32_t>(u));
      }
      out += "]";
    }
    return out + "]";
  }
  std::string hex;
  for (uint8_t b : c.bytes) hex += fmt::format("{:02x}", b);
  return fmt::format("{{\"type\":{},\"hex\":\"{}\"}}", c.code, hex);
}

void MatchRecorder::OnRpc(bool sent, int senderActor, bool senderIsMaster, int viewId, const std::string& method,
                          const Args& wireArgs) {
  std::string args = "[";
  for (size_t i = 0; i < wireArgs.size(); ++i) args += (i ? "," : "") + Json(wireArgs[i]);
  args += "]";
  Line(fmt::format("\"kind\":\"rpc\",\"dir\":\"{}\",\"side\":{},\"actor\":{},\"view\":{},\"method\":{},\"args\":{}",
                   sent ? "out" : "in", Side(senderIsMaster), senderActor, viewId, Quote(method), args));
  // GameEnd(playerType winner, bool drawFlg): the result, once per match.
  if (method == "GameEnd" && !resultWritten_ && wireArgs.size() == 2) {
    const int32_t* winner = std::get_if<int32_t>(&wireArgs[0]);
    const bool* draw = std::get_if<bool>(&wireArgs[1]);
    if (winner && draw)
      Result(*draw ? "Draw" : (*winner == localSide_ ? "Win" : "Lose"), *winner, *draw);
  }
}

void MatchRecorder::OnEvent(bool sent, int senderActor, bool senderIsMaster, uint8_t code, const Value& wireContent) {
  Line(fmt::format("\"kind\":\"event\",\"dir\":\"{}\",\"side\":{},\"actor\":{},\"code\":{},\"content\":{}",
                   sent ? "out" : "in", Side(senderIsMaster), senderActor, code, Json(wireContent)));
}

void MatchRecorder::OnReport(const std::string& what, int actor, const std::string& detail) {
  if (what == "joined_room") {
    localSide_ = detail == "master" ? 1 : 2;
    resultWritten_ = false;
    ++match_;
  }
  Line(fmt::format("\"kind\":\"report\",\"what\":{},\"actor\":{},\"detail\":{}", Quote(what), actor, Quote(detail)));
  if (localSide_ != 0 && !resultWritten_) {
    // Ends without a GameEnd: the opponent left (this side is credited the win), or the link failed.
    if (what == "player_left") Result("OpponentLeft", localSide_, false);
    else if (what == "disconnected" && detail != kDisconnectedByClient) Result("Disconnected", 0, false);
  }
  if (what == "left_room" || what == "disconnected") localSide_ = 0;
}

void MatchRecorder::Result(const std::string& result, int winner, bool draw) {
  resultWritten_ = true;
  Line(fmt::format("\"kind\":\"result\",\"match\":{},\"side\":{},\"result\":{},\"winner\":{},\"draw\":{}", match_,
                   localSide_, Quote(result), winner, draw ? "true" : "false"));
}

}  // namespace lf
