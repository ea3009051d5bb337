/*
 * Turns what the network layer reports about calls, events and room changes into JSON lines on a
 * stdio file. Each hook builds the members of one object as text, with Json rendering the wire
 * values, and Line adds the frame number and writes it. OnReport drives the state the rest relies
 * on: joining a room sets the local side and rearms the result, leaving or disconnecting clears
 * the side. A recorder from Open holds one file for its lifetime, while one from OpenKept has a
 * file only between those reports.
 */
#include "platform/net/MatchRecorder.h"

#include <fmt/format.h>

#include "base/Hex.h"
#include "base/JsonText.h"
#include "platform/KeptRecords.h"
#include "platform/Log.h"

namespace lf {

namespace {

// Same numbering as localSide_, so a line's side can be compared with the winner in a result.
int Side(bool master) { return master ? 1 : 2; }

}  // namespace

std::shared_ptr<MatchRecorder> MatchRecorder::Open(const std::string& path, std::function<uint64_t()> frame, Log& log) {
  std::FILE* f = std::fopen(path.c_str(), "ae");
  if (!f) {
    log.Errorf("net", "the match record {} cannot be opened; nothing is recorded", path);
    return nullptr;
  }
  // The constructor is private, so make_shared could not reach it.
  auto r = std::shared_ptr<MatchRecorder>(new MatchRecorder(f, std::move(frame)));
  r->Line("\"kind\":\"record\",\"format\":1");
  return r;
}

std::shared_ptr<MatchRecorder> MatchRecorder::OpenKept(const std::string& folder, std::function<uint64_t()> frame,
                                                       Log& log) {
  auto r = std::shared_ptr<MatchRecorder>(new MatchRecorder(nullptr, std::move(frame)));
  r->keptFolder_ = folder;
  // Kept as a plain pointer for StartKept to use at each join, so the log must outlive the
  // recorder.
  r->log_ = &log;
  return r;
}

void MatchRecorder::StartKept() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  std::string path;
  // Created, never opened over: another copy of the profile may have taken the name this millisecond.
  for (int attempt = 0; attempt < 3 && !file_; ++attempt) {
    path = NewKeptRecord(keptFolder_, *log_);
    if (path.empty()) return;
    // The x flag makes fopen fail if the file exists; the loop then asks for another name, up to
    // three times.
    file_ = std::fopen(path.c_str(), "wxe");
  }
  if (!file_) {
    log_->Errorf("net", "the match record {} cannot be opened; this match is not kept", path);
    return;
  }
  Line("\"kind\":\"record\",\"format\":1");
}

MatchRecorder::~MatchRecorder() {
  if (file_) std::fclose(file_);
}

void MatchRecorder::Line(const std::string& body) {
  if (!file_) return;  // a kept record outside a room
  // body is bare members without braces: at frame 12, "kind":"x" becomes {"frame":12,"kind":"x"}.
  // Doubled braces are fmt's escape for a literal one.
  const std::string line = fmt::format("{{\"frame\":{},{}}}\n", frame_ ? frame_() : 0, body);
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

std::string MatchRecorder::Json(const Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return "null";
  if (const bool* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  if (const int32_t* i = std::get_if<int32_t>(&v)) return std::to_string(*i);
  if (const std::string* s = std::get_if<std::string>(&v)) return JsonQuote(*s);
  if (const IntGrid* g = std::get_if<IntGrid>(&v)) {
    std::string out = "[";
    for (size_t r = 0; r < g->size(); ++r) {
      out += r ? ",[" : "[";
      for (size_t c = 0; c < (*g)[r].size(); ++c) out += (c ? "," : "") + std::to_string((*g)[r][c]);
      out += "]";
    }
    return out + "]";
  }
  // std::get throws on any other alternative, so a type added to Value needs its own branch above.
  const Custom& c = std::get<Custom>(v);
  // A code 67 value of another length falls through to the hex form, so the loop never reads past
  // its bytes.
  if (c.code == 67 && c.bytes.size() == 256) {
    // The grid as it travelled: 64 big-endian ints, row 0 first, in the sender's numbering.
    std::string out = "[";
    for (int r = 0; r < 8; ++r) {
      out += r ? ",[" : "[";
      for (int col = 0; col < 8; ++col) {
        const size_t i = static_cast<size_t>(r * 8 + col) * 4;
        // Row 1, column 2 starts at byte 40; bytes FF FF FF FE give -2 after the signed cast.
        const uint32_t u = (uint32_t{c.bytes[i]} << 24) | (uint32_t{c.bytes[i + 1]} << 16) |
                           (uint32_t{c.bytes[i + 2]} << 8) | uint32_t{c.bytes[i + 3]};
        out += (col ? "," : "") + std::to_string(static_cast<int32_t>(u));
      }
      out += "]";
    }
    return out + "]";
  }
  return fmt::format("{{\"type\":{},\"hex\":\"{}\"}}", c.code, Hex(c.bytes.data(), c.bytes.size()));
}

void MatchRecorder::OnRpc(bool sent, int senderActor, bool senderIsMaster, int viewId, const std::string& method,
                          const Args& wireArgs) {
  std::string args = "[";
  for (size_t i = 0; i < wireArgs.size(); ++i) args += (i ? "," : "") + Json(wireArgs[i]);
  args += "]";
  Line(fmt::format("\"kind\":\"rpc\",\"dir\":\"{}\",\"side\":{},\"actor\":{},\"view\":{},\"method\":{},\"args\":{}",
                   sent ? "out" : "in", Side(senderIsMaster), senderActor, viewId, JsonQuote(method), args));
  // GameEnd(playerType winner, bool drawFlg): the result, once per match.
  if (method == "GameEnd" && !resultWritten_ && wireArgs.size() == 2) {
    const int32_t* winner = std::get_if<int32_t>(&wireArgs[0]);
    const bool* draw = std::get_if<bool>(&wireArgs[1]);
    // With arguments of other types no result is written and the flag stays clear. The draw flag
    // outranks the winner: side 2 with winner 1 records Lose, or Draw if the flag is set.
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
    // Must precede the Line below, so that the new file holds its own joined_room report.
    if (!keptFolder_.empty()) StartKept();
    localSide_ = detail == "master" ? 1 : 2;
    resultWritten_ = false;
    ++match_;
  }
  Line(fmt::format("\"kind\":\"report\",\"what\":{},\"actor\":{},\"detail\":{}", JsonQuote(what), actor, JsonQuote(detail)));
  // A side of 0 means no room, and a written result means GameEnd came first; either way a
  // departure adds nothing.
  if (localSide_ != 0 && !resultWritten_) {
    // Ends without a GameEnd: the opponent left (this side is credited the win), or the link failed.
    if (what == "player_left") Result("OpponentLeft", localSide_, false);
    else if (what == "disconnected" && detail != kDisconnectedByClient) Result("Disconnected", 0, false);
  }
  // Comes last because the report and result lines above still need the side and the open file.
  if (what == "left_room" || what == "disconnected") {
    localSide_ = 0;
    // A recorder from Open has no folder and keeps its file open for later matches.
    if (!keptFolder_.empty() && file_) {
      std::fclose(file_);
      file_ = nullptr;
    }
  }
}

void MatchRecorder::Result(const std::string& result, int winner, bool draw) {
  // Stays set until the next joined_room, which limits each match to one result line.
  resultWritten_ = true;
  Line(fmt::format("\"kind\":\"result\",\"match\":{},\"side\":{},\"result\":{},\"winner\":{},\"draw\":{}", match_,
                   localSide_, JsonQuote(result), winner, draw ? "true" : "false"));
}

}  // namespace lf
