// The match record: one JSON object a line, grids as they travelled (8 rows
// of 8 ints in the sender's numbering), and one result per match.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/BlockSerializer.h"
#include "platform/Log.h"
#include "platform/net/MatchRecorder.h"

namespace lf {
namespace {

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

class Record : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "record-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".jsonl";
    std::remove(path_.c_str());
    rec_ = MatchRecorder::Open(path_, [this] { return frame_; }, log_);
    ASSERT_TRUE(rec_);
  }
  void TearDown() override { std::remove(path_.c_str()); }

  Log log_{"record-test", false};
  uint64_t frame_ = 0;
  std::string path_;
  std::shared_ptr<MatchRecorder> rec_;
};

TEST_F(Record, AGridIsWrittenAsItTravelledAndTheResultFollowsGameEnd) {
  frame_ = 10;
  rec_->OnReport("joined_room", 2, "guest");
  BoardGrid g(8, std::vector<int>(8, 0));
  g[0][1] = 2;
  g[7][7] = -1;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(BlockSerializer::Serialize(g, bytes));
  frame_ = 42;
  rec_->OnRpc(false, 1, true, 1, "UpdateBlock", {Custom{67, bytes}, int32_t{1}});
  rec_->OnEvent(true, 2, false, 1, std::string("ai \"b\":1500:3"));
  frame_ = 90;
  rec_->OnRpc(false, 1, true, 1, "GameEnd", {int32_t{2}, false});
  rec_->OnRpc(true, 2, false, 1, "GameEnd", {int32_t{2}, false});  // a second one writes no second result
  const auto lines = ReadLines(path_);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], R"({"frame":0,"kind":"record","format":1})");
  EXPECT_EQ(lines[2],
            R"({"frame":42,"kind":"rpc","dir":"in","side":1,"actor":1,"view":1,"method":"UpdateBlock","args":)"
            R"([[[0,2,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],)"
            R"([0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,-1]],1]})");
  EXPECT_EQ(lines[3], R"({"frame":42,"kind":"event","dir":"out","side":2,"actor":2,"code":1,"content":"ai \"b\":1500:3"})");
  EXPECT_EQ(lines[5], R"({"frame":90,"kind":"result","match":1,"side":2,"result":"Win","winner":2,"draw":false})");
}

TEST_F(Record, AMatchWithoutGameEndEndsAsOpponentLeftOrDisconnected) {
  struct Case { const char* report; const char* detail; const char* result; };
  for (const Case& c : {Case{"player_left", "", "OpponentLeft"}, Case{"disconnected", "closed by the server (1001)", "Disconnected"},
                        Case{"disconnected", kDisconnectedByClient, nullptr}}) {
    SCOPED_TRACE(std::string(c.report) + " " + c.detail);
    std::remove(path_.c_str());
    rec_ = MatchRecorder::Open(path_, [this] { return frame_; }, log_);
    rec_->OnReport("joined_room", 1, "master");
    rec_->OnReport(c.report, 2, c.detail);
    const auto lines = ReadLines(path_);
    const bool hasResult = lines.back().find(R"("kind":"result")") != std::string::npos;
    if (c.result) {
      ASSERT_TRUE(hasResult);
      EXPECT_NE(lines.back().find(std::string(R"("result":")") + c.result + "\""), std::string::npos);
    } else {
      EXPECT_FALSE(hasResult);  // our own leaving is no result
    }
  }
}

}  // namespace
}  // namespace lf
