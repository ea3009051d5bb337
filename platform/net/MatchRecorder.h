// MatchRecorder: the record of every match (--record PATH). One JSON object a
// line, written and flushed as it happens, so that a copy killed mid-match
// leaves a record up to its last message. docs/record.md is the format.
//
//   auto rec = lf::MatchRecorder::Open(path, [&app] { return app.clock().Frame(); }, app.log());
//   options.tap = rec;   // NetOptions: it sees every call and event on the wire
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/NetRoomService.h"

namespace lf {

class Log;

class MatchRecorder final : public MessageTap {
 public:
  // Null (logged) when the file cannot be opened. Appends: several runs may share a file.
  static std::shared_ptr<MatchRecorder> Open(const std::string& path, std::function<uint64_t()> frame, Log& log);
  ~MatchRecorder() override;

  void OnRpc(bool sent, int senderActor, bool senderIsMaster, int viewId, const std::string& method,
             const Args& wireArgs) override;
  void OnEvent(bool sent, int senderActor, bool senderIsMaster, uint8_t code, const Value& wireContent) override;
  void OnReport(const std::string& what, int actor, const std::string& detail) override;

  // A value as the record writes it: grids (type 67, 256 bytes) as 8 rows of 8 ints.
  static std::string Json(const Value& v);

 private:
  MatchRecorder(std::FILE* f, std::function<uint64_t()> frame) : file_(f), frame_(std::move(frame)) {}
  void Line(const std::string& body);
  void Result(const std::string& result, int winner, bool draw);

  std::FILE* file_;
  std::function<uint64_t()> frame_;
  int localSide_ = 0;     // 1 master, 2 guest; 0 outside a room
  bool resultWritten_ = false;
  int match_ = 0;
};

}  // namespace lf
