// The match record: one JSON object a line, grids as they travelled (8 rows
// of 8 ints in the sender's numbering), and one result per match.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "net/BlockSerializer.h"
#include "platform/Log.h"
#include "platform/net/MatchRecorder.h"

namespace lf {
namespace {

// Called while the recorder is still open, so the tests rely on a line being in the file once the
// call that wrote it returns. A file that cannot be opened gives an empty list.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

class Record : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep runs side by side from writing to the same file.
    path_ = ::testing::TempDir() + "record-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".jsonl";
    // A file left by an earlier run would upset the line counts.
    std::remove(path_.c_str());
    // The recorder asks for the frame through this callback, so a test sets frame_ before a call
    // to choose the number on its line.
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
  // The two marked cells would show a grid turned round: with rows and columns swapped, the 2
  // would land in [1][0]. The -1 checks that the sign survives.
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
  // This copy joined as 2 and GameEnd names 2 with no draw, hence "Win".
  EXPECT_EQ(lines[5], R"({"frame":90,"kind":"result","match":1,"side":2,"result":"Win","winner":2,"draw":false})");
}

// Each case plays a join followed by one way of ending. A null result means that no result line
// may be written.
TEST_F(Record, AMatchWithoutGameEndEndsAsOpponentLeftOrDisconnected) {
  struct Case { const char* report; const char* detail; const char* result; };
  for (const Case& c : {Case{"player_left", "", "OpponentLeft"}, Case{"disconnected", "closed by the server (1001)", "Disconnected"},
                        Case{"disconnected", kDisconnectedByClient, nullptr}}) {
    SCOPED_TRACE(std::string(c.report) + " " + c.detail);
    // Starts each case with a new file and a new recorder, so the last line read cannot come from
    // the case before.
    std::remove(path_.c_str());
    rec_ = MatchRecorder::Open(path_, [this] { return frame_; }, log_);
    rec_->OnReport("joined_room", 1, "master");
    rec_->OnReport(c.report, 2, c.detail);
    const auto lines = ReadLines(path_);
    const bool hasResult = lines.back().find(R"("kind":"result")") != std::string::npos;
    if (c.result) {
      ASSERT_TRUE(hasResult);
      // The closing quote is part of the search, so a longer value with the same beginning does
      // not pass.
      EXPECT_NE(lines.back().find(std::string(R"("result":")") + c.result + "\""), std::string::npos);
    } else {
      EXPECT_FALSE(hasResult);  // our own leaving is no result
    }
  }
}

// Strings that came off the wire need not be UTF-8. Every line must still parse as JSON,
// good text must come back as it was, and each broken sequence as one U+FFFD.
TEST_F(Record, EveryLineIsValidJsonAndBrokenUtf8IsReplaced) {
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  struct Case { const char* name; std::string sent; std::string read; };
  // The number of replacements follows how far a sequence was valid. E3 81 is a good beginning cut
  // short and gives one; in E0 80 AF the second byte may not follow E0, so each of the three bytes
  // gives its own. One literal is split after \x80 because a following b would be read as a hex
  // digit.
  const std::vector<Case> cases = {
      {"ascii", "plain", "plain"},
      {"quotes and controls", "a\"b\\c\n\t\x01\x1f\x7f", "a\"b\\c\n\t\x01\x1f\x7f"},
      {"Japanese", "\xE5\xAF\xBE\xE6\x88\xA6", "\xE5\xAF\xBE\xE6\x88\xA6"},
      {"four-byte", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
      {"lone continuation", "a\x80" "b", "a" + R + "b"},
      {"cut at the end", "ok\xE3\x81", "ok" + R},
      {"cut before ascii", "\xE3\x81x", R + "x"},
      {"overlong slash", "\xC0\xAF", R + R},
      {"overlong three-byte", "\xE0\x80\xAF", R + R + R},
      {"surrogate", "\xED\xA0\x80", R + R + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"never in UTF-8", "\xFE\xFF", R + R},
      {"latin-1 name", "Jos\xE9 M", "Jos" + R + " M"},
  };
  for (const Case& c : cases) {
    rec_->OnReport("player_entered", 2, c.sent);
    rec_->OnEvent(false, 2, false, 1, c.sent);
    rec_->OnRpc(false, 2, false, 1, c.sent, {c.sent, int32_t{3}});
  }
  const auto lines = ReadLines(path_);
  // One header and three lines a case: 13 cases make 40 lines, and case i has its report, event
  // and call at 1 + 3i, 2 + 3i and 3 + 3i.
  ASSERT_EQ(lines.size(), 1 + 3 * cases.size());
  for (const std::string& line : lines) {
    const auto j = nlohmann::json::parse(line, nullptr, false);  // discarded when not valid JSON in UTF-8
    EXPECT_FALSE(j.is_discarded()) << line;
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto report = nlohmann::json::parse(lines[1 + 3 * i], nullptr, false);
    const auto event = nlohmann::json::parse(lines[2 + 3 * i], nullptr, false);
    const auto rpc = nlohmann::json::parse(lines[3 + 3 * i], nullptr, false);
    // value() throws on a discarded document, so a bad line has to stop the test here.
    ASSERT_FALSE(report.is_discarded() || event.is_discarded() || rpc.is_discarded());
    EXPECT_EQ(report.value("detail", ""), cases[i].read);
    EXPECT_EQ(event.value("content", ""), cases[i].read);
    EXPECT_EQ(rpc.value("method", ""), cases[i].read);
    // The checks run left to right and guard the indexing below; a missing key must not be read
    // from a const object.
    ASSERT_TRUE(rpc.contains("args") && rpc["args"].is_array() && rpc["args"].size() == 2u);
    EXPECT_EQ(rpc["args"][0].get<std::string>(), cases[i].read);
    EXPECT_EQ(rpc["args"][1].get<int>(), 3);
  }
}

}  // namespace
}  // namespace lf
