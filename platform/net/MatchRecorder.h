// MatchRecorder: the record of every match (--record PATH). One JSON object a
// line, written and flushed as it happens, so that a copy killed mid-match
// leaves a record up to its last message. docs/record.md is the format.
//
//   auto rec = lf::MatchRecorder::Open(path, [&app] { return app.clock().Frame(); }, app.log());
//   options.tap = rec;   // NetOptions: it sees every call and event on the wire
//
// OpenKept keeps every match as its own file in a profile's records folder
// (KeptRecords.h: the last 20), starting at the room joined and ending when
// the room is left; TeeTap lets both kinds see the same wire.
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
  // One file a match in `folder` (lf::NewKeptRecord), from joined_room to left_room or disconnected;
  // lines outside a room are not kept.
  static std::shared_ptr<MatchRecorder> OpenKept(const std::string& folder, std::function<uint64_t()> frame, Log& log);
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
  void StartKept();
  void Result(const std::string& result, int winner, bool draw);

  std::FILE* file_;
  std::function<uint64_t()> frame_;
  int localSide_ = 0;     // 1 master, 2 guest; 0 outside a room
  bool resultWritten_ = false;
  int match_ = 0;
  std::string keptFolder_;  // kept records: a new file for each room joined
  Log* log_ = nullptr;
};

// Hands every call, event and report to two taps (either may be null).
class TeeTap final : public MessageTap {
 public:
  TeeTap(std::shared_ptr<MessageTap> a, std::shared_ptr<MessageTap> b) : a_(std::move(a)), b_(std::move(b)) {}
  void OnRpc(bool sent, int senderActor, bool senderIsMaster, int viewId, const std::string& method,
             const Args& wireArgs) override {
    if (a_) a_->OnRpc(sent, senderActor, senderIsMaster, viewId, method, wireArgs);
    if (b_) b_->OnRpc(sent, senderActor, senderIsMaster, viewId, method, wireArgs);
  }
  void OnEvent(bool sent, int senderActor, bool senderIsMaster, uint8_t code, const Value& wireContent) override {
    if (a_) a_->OnEvent(sent, senderActor, senderIsMaster, code, wireContent);
    if (b_) b_->OnEvent(sent, senderActor, senderIsMaster, code, wireContent);
  }
  void OnReport(const std::string& what, int actor, const std::string& detail) override {
    if (a_) a_->OnReport(what, actor, detail);
    if (b_) b_->OnReport(what, actor, detail);
  }

 private:
  std::shared_ptr<MessageTap> a_, b_;
};

}  // namespace lf
