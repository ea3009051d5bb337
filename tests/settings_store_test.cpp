// The settings store: typed round-trips, defaults, wrong-type reads, batches,
// survival of SIGKILL during writes, and a corrupt file moved aside.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/Log.h"
#include "platform/SettingsStore.h"

namespace lf {
namespace {

namespace fs = std::filesystem;

// SetUp makes a fresh directory per test, and path_ lies one level deeper, in a "p" that SetUp
// does not create. The first Open() therefore has to make the parent directory as well as the
// file.
class StoreFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs this writable buffer, and tmpl
    // holds the real directory name afterwards.
    std::string tmpl = ::testing::TempDir() + "lf_store_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = (dir_ / "p" / "settings.db").string();
  }
  void TearDown() override {
    // The error_code overload keeps a failed clean-up from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::unique_ptr<SettingsStore> Open() { return SettingsStore::OpenFile(path_, log_); }
  // Lists the files set aside next to the store, matching on the name's prefix and ignoring
  // whatever follows it. With ec passed, a directory that cannot be opened gives an empty list
  // instead of an exception.
  std::vector<fs::path> Aside() const {
    std::vector<fs::path> v;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(fs::path(path_).parent_path(), ec))
      if (e.path().filename().string().starts_with("settings.db.corrupt-")) v.push_back(e.path());
    return v;
  }
  // Reads raw bytes, including NULs, so two results can be compared exactly. A file that cannot be
  // opened reads as an empty string.
  static std::string ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  static void WriteAll(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Handed to each store opened through Open(), so a test can check what the store logged. As a
  // fixture member it outlives the stores, which are locals of the test bodies.
  Log log_{"store-test", false};
  fs::path dir_;
  std::string path_;
};

// One typed key and value. Only the field that matches type is used, so an entry may leave out the
// fields after it.
struct Entry {
  std::string key;
  enum { I, F, S } type;
  int i = 0;
  float f = 0;
  std::string s = {};
};

// Writing and checking walk this same list, and its keys are distinct, so no entry overwrites
// another. The values sit at awkward edges: both int limits, 0.1f with no exact binary form,
// 1e-38f below the smallest normal float, and a string whose explicit length of 3 keeps the NUL.
// Keys and values containing quotes and SQL text would break a store that pasted them into its
// statements.
const std::vector<Entry>& Entries() {
  static const std::vector<Entry> v = {
      {"PlayerRateKey", Entry::S, 0, 0, "1500"},
      {"NowPanelID", Entry::I, 34},
      {"min", Entry::I, INT_MIN},
      {"max", Entry::I, INT_MAX},
      {"BGMVolumeKey", Entry::F, 0, 0.1f},
      {"tiny", Entry::F, 0, 1e-38f},
      {"negative", Entry::F, 0, -3.25f},
      {"PlayerNameKey", Entry::S, 0, 0, "プレイヤー"},
      {"empty", Entry::S, 0, 0, ""},
      {"nul inside", Entry::S, 0, 0, std::string("a\0b", 3)},
      {"it's \"quoted\"", Entry::S, 0, 0, "x'); DROP TABLE kv; --"},
      {"'; DELETE FROM kv; --", Entry::I, 7},
  };
  return v;
}

void WriteEntries(SettingsStore& s) {
  for (const Entry& e : Entries()) {
    switch (e.type) {
      case Entry::I: s.SetInt(e.key, e.i); break;
      case Entry::F: s.SetFloat(e.key, e.f); break;
      case Entry::S: s.SetString(e.key, e.s); break;
    }
  }
}

// The defaults passed here (-99 and "default") occur nowhere in Entries(), so a lost or mistyped
// value cannot pass for the stored one.
void ExpectEntries(SettingsStore& s) {
  for (const Entry& e : Entries()) {
    SCOPED_TRACE(e.key);
    EXPECT_TRUE(s.HasKey(e.key));
    switch (e.type) {
      case Entry::I: EXPECT_EQ(s.GetInt(e.key, -99), e.i); break;
      case Entry::F: EXPECT_EQ(s.GetFloat(e.key, -99.f), e.f); break;  // exact: no rounding on the way
      case Entry::S: EXPECT_EQ(s.GetString(e.key, "default"), e.s); break;
    }
  }
}

TEST_F(StoreFileTest, ValuesOfEachTypeRoundTripAndPersistAcrossReopen) {
  {
    // The inner scope closes the first store before the second opens, so the second round of
    // checks reads what reached the file.
    auto s = Open();
    WriteEntries(*s);
    ExpectEntries(*s);
  }
  auto s = Open();
  ExpectEntries(*s);
  EXPECT_TRUE(Aside().empty());
}

TEST(StoreMemory, ValuesOfEachTypeRoundTrip) {
  Log log("store-test", false);
  auto s = SettingsStore::OpenMemory(log);
  WriteEntries(*s);
  ExpectEntries(*s);
}

// The same missing key is read with two different defaults, which shows that a read does not store
// the default it hands back.
TEST_F(StoreFileTest, MissingKeysGiveTheDefaultOfEachRead) {
  auto s = Open();
  EXPECT_FALSE(s->HasKey("PlayerNameKey"));
  EXPECT_EQ(s->GetString("PlayerNameKey", "player"), "player");
  EXPECT_EQ(s->GetString("PlayerNameKey", "other"), "other");
  EXPECT_EQ(s->GetInt("LightModeKey", 1), 1);
  EXPECT_EQ(s->GetInt("LightModeKey", 0), 0);
  EXPECT_EQ(s->GetFloat("BGMVolumeKey", 0.5f), 0.5f);

  // Stores 0 and later reads with default 1, so a value left behind by DeleteKey would show up as
  // 0.
  s->SetInt("LightModeKey", 0);
  s->DeleteKey("LightModeKey");
  EXPECT_FALSE(s->HasKey("LightModeKey"));
  EXPECT_EQ(s->GetInt("LightModeKey", 1), 1);
  EXPECT_FALSE(log_.Contains("settings key"));  // a missing key is not worth a warning
}

// The six cases are every ordered pair of two different types. The stored values would all convert
// easily ("5", 5 and 5.f), so getting the default back proves that no conversion is attempted.
TEST_F(StoreFileTest, ReadUnderAnotherTypeGivesTheDefaultLogsAndKeepsTheValue) {
  auto s = Open();
  s->SetString("str", "5");
  s->SetInt("int", 5);
  s->SetFloat("float", 5.f);
  struct Case { const char* key; const char* readAs; };
  for (Case c : {Case{"str", "int"}, Case{"str", "float"}, Case{"int", "float"}, Case{"int", "string"},
                 Case{"float", "int"}, Case{"float", "string"}}) {
    SCOPED_TRACE(std::string(c.key) + " read as " + c.readAs);
    // Cleared per case, because each key appears in two cases and the count below must cover this
    // read alone.
    log_.ClearLines();
    const std::string as = c.readAs;
    if (as == "int") {
      EXPECT_EQ(s->GetInt(c.key, -1), -1);
    } else if (as == "float") {
      EXPECT_EQ(s->GetFloat(c.key, -1.f), -1.f);
    } else {
      EXPECT_EQ(s->GetString(c.key, "def"), "def");
    }
    EXPECT_EQ(log_.Count(std::string("settings key \"") + c.key + "\""), 1);
  }
  // Reads under the right type still succeed after the six mismatched ones, so a wrong read
  // neither erases nor rewrites the value.
  EXPECT_EQ(s->GetString("str", ""), "5");
  EXPECT_EQ(s->GetInt("int", 0), 5);
  EXPECT_EQ(s->GetFloat("float", 0), 5.f);
  // A later write of another type replaces the type too.
  s->SetInt("str", 9);
  EXPECT_EQ(s->GetInt("str", 0), 9);
}

TEST_F(StoreFileTest, BatchLandsTogetherAndNestedBatchesJoinTheOuterOne) {
  auto s = Open();
  auto other = Open();  // a second connection sees only what was committed
  s->Batch([&] {
    s->SetInt("PanelGachaPoint", 2);
    // The inner batch ends while the outer one is still running. If its end committed, the other
    // connection would already see PanelGetList in the checks below.
    s->Batch([&] { s->SetString("PanelGetList", "1,1,0"); });
    EXPECT_EQ(s->GetString("PanelGetList", ""), "1,1,0");  // the batch reads its own writes
    EXPECT_FALSE(other->HasKey("PanelGetList"));
    EXPECT_FALSE(other->HasKey("PanelGachaPoint"));
  });
  EXPECT_EQ(other->GetInt("PanelGachaPoint", 0), 2);
  EXPECT_EQ(other->GetString("PanelGetList", ""), "1,1,0");
}

// The child writes in a loop and reports each completed write through a pipe;
// the parent kills it at a random moment and reopens the store.
TEST_F(StoreFileTest, SigkillDuringWritesKeepsEveryCompletedWriteAndOpensClean) {
  // Random per run, and put in the trace so that a failing run's kill counts can be drawn again.
  // The exact instant of each kill still depends on scheduling.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rnd(seed);
  { auto s = Open(); }  // created before the first child
  // The rounds share one file and each child counts from 1 again, so the file starts a round with
  // the previous round's numbers. Waiting for at least five reports ensures that a, b and k come
  // from the current child.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // No store is open in the parent at this point: the first was closed in its own scope and each
    // round's closes at the end of the round. SQLite connections must not be carried across a
    // fork.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // If the child kept its own copy of the read end, its writes would not fail once the parent
      // was gone, and it would block on a full pipe.
      close(fds[0]);
      Log log("child", false);
      auto s = SettingsStore::OpenFile(path_, log);
      for (int i = 1;; ++i) {
        // The order batch, then k, then report is what the parent's checks rest on. Killed between
        // the batch and k in step 41, the file holds a=41, b="41", k=40 with 40 as the last
        // report; killed just before the report, it holds k=41 with 40 reported.
        s->Batch([&] { s->SetInt("a", i); s->SetString("b", std::to_string(i)); });
        s->SetInt("k", i);
        // Writes this small are atomic on a pipe, so the parent never reads half a number. _exit
        // leaves without running the test framework's code in the child.
        if (write(fds[1], &i, sizeof i) != sizeof i) _exit(3);
      }
    }
    // While the parent held a write end, its reads would never reach end of file after the child
    // died.
    close(fds[1]);
    // Counted in reported writes, not time, so a slow machine still gets between 5 and 300
    // completed writes before the kill.
    const int killAfter = std::uniform_int_distribution<int>(5, 300)(rnd);
    int last = 0, v = 0;
    while (last < killAfter && read(fds[0], &v, sizeof v) == sizeof v) last = v;
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    while (read(fds[0], &v, sizeof v) == sizeof v) last = v;  // reports until the kill
    close(fds[0]);
    int status = 0;
    // Reaping the child before reopening makes sure it is gone, and its file locks with it.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // kill also succeeds on a child that has exited but is not yet reaped, so the wait status has
    // to confirm that the signal ended it.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own";
    ASSERT_GE(last, killAfter);

    log_.ClearLines();
    auto s = Open();
    const int k = s->GetInt("k", -1);
    const int a = s->GetInt("a", -1);
    EXPECT_GE(k, last);  // every reported write is there
    EXPECT_LE(k, last + 1);
    EXPECT_EQ(std::to_string(a), s->GetString("b", "")) << "a batch landed in part";
    EXPECT_TRUE(a == k || a == k + 1) << "a=" << a << " k=" << k;
    EXPECT_TRUE(Aside().empty());
    // Recovering from a kill must count as an ordinary open, with no message about the store.
    EXPECT_FALSE(log_.Contains("settings store"));
  }
}

TEST_F(StoreFileTest, UnusableFileIsMovedAsideKeptAndDefaultsAreRead) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> spoil;
  };
  // 200 values of 100 characters make about 20,000 bytes, so the file reaches well beyond its
  // first 4096. The 5 under NowPanelID would give away a value read from the damaged file, since
  // the test expects the default 0.
  auto makeStore = [&](const std::string& p) {
    Log quiet("spoil", false);
    auto s = SettingsStore::OpenFile(p, quiet);
    for (int i = 0; i < 200; ++i) s->SetString("key" + std::to_string(i), std::string(100, 'x'));
    s->SetInt("NowPanelID", 5);
  };
  const std::vector<Case> cases = {
      {"garbage bytes", [](const std::string& p) { WriteAll(p, std::string(3000, '\x5a') + "not a database"); }},
      {"damaged pages", [&](const std::string& p) {
         makeStore(p);
         std::string bytes = ReadAll(p);
         // The first 4096 bytes stay intact, so the file still begins with a valid SQLite header
         // and the damage lies further in. Every seventh byte after that is overwritten; offset
         // 4103, for one, gets the low byte of 127193, which is 217.
         for (size_t i = 4096; i < bytes.size(); i += 7) bytes[i] = static_cast<char>(i * 31);
         WriteAll(p, bytes);
       }},
      {"foreign table", [](const std::string& p) {
         // This is a well-formed database whose kv table has other columns, so it has to be
         // refused for its schema and not its format.
         sqlite3* db = nullptr;
         sqlite3_open(p.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE kv(a, b); INSERT INTO kv VALUES(1, 2);", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Clears the previous case's files too; otherwise the check for exactly one file set aside
    // would count them.
    fs::remove_all(fs::path(path_).parent_path(), ec);
    fs::create_directories(fs::path(path_).parent_path());
    {
      Log quiet("spoil", false);
      auto s = SettingsStore::OpenFile(path_, quiet);  // leaves the WAL checkpointed on close
    }
    fs::remove(path_);
    c.spoil(path_);
    // Taken before the store touches the file, to prove that it is kept byte for byte.
    const std::string before = ReadAll(path_);

    log_.ClearLines();
    auto s = Open();
    EXPECT_TRUE(log_.Contains("moved aside to")) << (log_.Lines().empty() ? "" : log_.Lines().back());
    auto aside = Aside();
    ASSERT_EQ(aside.size(), 1u);
    // Compared inside EXPECT_TRUE so that a failure does not print the binary contents.
    EXPECT_TRUE(ReadAll(aside[0]) == before) << "the file moved aside was changed";
    EXPECT_EQ(s->GetInt("NowPanelID", 0), 0);
    s->SetInt("NowPanelID", 3);
    // Closes the store first, so the next open has to find the 3 on disk.
    s.reset();
    log_.ClearLines();
    auto again = Open();
    EXPECT_EQ(again->GetInt("NowPanelID", 0), 3);  // the fresh store is a real file
    EXPECT_FALSE(log_.Contains("moved aside"));
  }
}

TEST_F(StoreFileTest, StoreThatCannotBeCreatedFallsBackToMemory) {
  fs::create_directories(dir_);
  // A regular file in the middle of the path makes creating the directory fail for any user,
  // whereas permission bits would not stop root.
  WriteAll(dir_ / "file", "x");
  const std::string blocked = (dir_ / "file" / "settings.db").string();  // parent is a file
  auto s = SettingsStore::OpenFile(blocked, log_);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(log_.Contains("in-memory store"));
  s->SetInt("PanelGachaPoint", 4);
  EXPECT_EQ(s->GetInt("PanelGachaPoint", 0), 4);
}

TEST(StoreProfilePath, UsesXdgDataHomeAndRefusesUnsafeNames) {
  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  // Copied because setenv and unsetenv may invalidate the pointers getenv returned. Afterwards the
  // old pointers are used only as null checks, to tell whether the variable was set.
  const std::string keep = oldXdg ? oldXdg : "";
  const char* oldHome = std::getenv("HOME");
  const std::string keepHome = oldHome ? oldHome : "";

  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(SettingsStore::ProfilePath("p2"), "/data/linefront/p2/settings.db");
  EXPECT_EQ(SettingsStore::ProfilePath("default"), "/data/linefront/default/settings.db");
  Log log("store-test", false);
  // Covers parent references, a slash, a space, non-ASCII letters, a newline and a name of 33
  // characters. Each falls back to the default profile with exactly one log line.
  for (const char* bad : {"", "..", "../x", "a/b", "a b", "名前", "x\n", "abcdefghijabcdefghijabcdefghijabc"}) {
    SCOPED_TRACE(bad);
    log.ClearLines();
    EXPECT_EQ(SettingsStore::ProfilePath(bad, &log), "/data/linefront/default/settings.db");
    EXPECT_EQ(log.Lines().size(), 1u);
  }
  EXPECT_TRUE(SettingsStore::ValidProfileName("Player_2-b"));

  setenv("HOME", "/home/someone", 1);
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(SettingsStore::ProfilePath("default"), "/home/someone/.local/share/linefront/default/settings.db");
  setenv("XDG_DATA_HOME", "relative/dir", 1);  // not absolute: ignored
  EXPECT_EQ(SettingsStore::ProfilePath("default"), "/home/someone/.local/share/linefront/default/settings.db");

  // A variable that was unset before is unset again, so later tests in this process see the
  // environment they started with.
  if (oldXdg) setenv("XDG_DATA_HOME", keep.c_str(), 1); else unsetenv("XDG_DATA_HOME");
  if (oldHome) setenv("HOME", keepHome.c_str(), 1); else unsetenv("HOME");
}

}  // namespace
}  // namespace lf
