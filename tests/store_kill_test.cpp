// The settings store when the game is killed (SIGKILL) in the middle of what it
// stores: a gacha draw, the exit notice's credit, the end of a match. The game
// runs in a forked child on a real store file; the child dies either at a
// chosen file operation of SQLite (every write, sync, truncate and delete, one
// run per point) or at a random frame, killed from outside. Each time the
// parent reopens the store as the game would and checks that it holds a state
// the rules can produce: a draw's point and its skin flag together or neither,
// a win's rating and its point together or neither.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/Const.h"
#include "main_screen/MainLayout.h"
#include "main_screen/PopupView.h"
#include "platform/App.h"
#include "platform/Log.h"
#include "platform/MemoryRoomService.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "skins/SkinViewManager.h"
#include "title/TitleLayout.h"
#include "title/TitleSceneManager.h"
#include "match/ClientManager.h"
#include "tests/support/MatchProbe.h"
#include "tests/support/TwoCopies.h"

namespace {

namespace fs = std::filesystem;
using Common::Const;

// --- a SQLite file layer that kills the process at its Nth file operation ----------

// Counts the operations that change files (write, truncate, sync, delete) once
// armed, and raises SIGKILL just before operation killAt. Registered as the
// default file layer in the child only.
struct KillVfs {
  sqlite3_vfs vfs{};
  sqlite3_vfs* real = nullptr;
  long killAt = 0;  // 0: never
  long ops = 0;
  bool armed = false;
  int progressFd = -1;  // optional: one byte per operation for the parent

  void Tick() {
    if (!armed) return;
    ++ops;
    if (killAt > 0 && ops == killAt) raise(SIGKILL);
  }
};

struct KillFile {
  sqlite3_file base;
  KillVfs* owner;
  sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<KillFile*>(f)->real; }
KillVfs& Owner(sqlite3_file* f) { return *reinterpret_cast<KillFile*>(f)->owner; }
KillVfs& Owner(sqlite3_vfs* v) { return *static_cast<KillVfs*>(v->pAppData); }

int FClose(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int FRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return Real(f)->pMethods->xRead(Real(f), b, n, o); }
int FWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  Owner(f).Tick();
  return Real(f)->pMethods->xWrite(Real(f), b, n, o);
}
int FTruncate(sqlite3_file* f, sqlite3_int64 size) {
  Owner(f).Tick();
  return Real(f)->pMethods->xTruncate(Real(f), size);
}
int FSync(sqlite3_file* f, int flags) {
  Owner(f).Tick();
  return Real(f)->pMethods->xSync(Real(f), flags);
}
int FFileSize(sqlite3_file* f, sqlite3_int64* s) { return Real(f)->pMethods->xFileSize(Real(f), s); }
int FLock(sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); }
int FUnlock(sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); }
int FCheckReserved(sqlite3_file* f, int* r) { return Real(f)->pMethods->xCheckReservedLock(Real(f), r); }
int FFileControl(sqlite3_file* f, int op, void* a) { return Real(f)->pMethods->xFileControl(Real(f), op, a); }
int FSectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int FDevice(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int FShmMap(sqlite3_file* f, int pg, int sz, int ext, void volatile** p) {
  return Real(f)->pMethods->xShmMap(Real(f), pg, sz, ext, p);
}
int FShmLock(sqlite3_file* f, int off, int n, int flags) { return Real(f)->pMethods->xShmLock(Real(f), off, n, flags); }
void FShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int FShmUnmap(sqlite3_file* f, int del) { return Real(f)->pMethods->xShmUnmap(Real(f), del); }
int FFetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return Real(f)->pMethods->xFetch(Real(f), o, n, p); }
int FUnfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), o, p); }

constexpr sqlite3_io_methods kKillMethods = {
    3,         FClose,     FRead,   FWrite,     FTruncate,    FSync,     FFileSize, FLock,    FUnlock,
    FCheckReserved, FFileControl, FSectorSize, FDevice, FShmMap, FShmLock, FShmBarrier, FShmUnmap, FFetch, FUnfetch};

int VOpen(sqlite3_vfs* v, const char* name, sqlite3_file* f, int flags, int* outFlags) {
  KillVfs& kv = Owner(v);
  auto* kf = reinterpret_cast<KillFile*>(f);
  kf->owner = &kv;
  kf->real = reinterpret_cast<sqlite3_file*>(kf + 1);
  kf->real->pMethods = nullptr;
  const int rc = kv.real->xOpen(kv.real, name, kf->real, flags, outFlags);
  kf->base.pMethods = kf->real->pMethods ? &kKillMethods : nullptr;
  return rc;
}
int VDelete(sqlite3_vfs* v, const char* name, int syncDir) {
  Owner(v).Tick();
  return Owner(v).real->xDelete(Owner(v).real, name, syncDir);
}
int VAccess(sqlite3_vfs* v, const char* name, int flags, int* out) {
  return Owner(v).real->xAccess(Owner(v).real, name, flags, out);
}
int VFullPath(sqlite3_vfs* v, const char* name, int n, char* out) {
  return Owner(v).real->xFullPathname(Owner(v).real, name, n, out);
}
int VRandom(sqlite3_vfs* v, int n, char* out) { return Owner(v).real->xRandomness(Owner(v).real, n, out); }
int VSleep(sqlite3_vfs* v, int us) { return Owner(v).real->xSleep(Owner(v).real, us); }
int VTime(sqlite3_vfs* v, double* t) { return Owner(v).real->xCurrentTime(Owner(v).real, t); }
int VLastError(sqlite3_vfs* v, int n, char* out) { return Owner(v).real->xGetLastError(Owner(v).real, n, out); }
int VTime64(sqlite3_vfs* v, sqlite3_int64* t) { return Owner(v).real->xCurrentTimeInt64(Owner(v).real, t); }

// Makes kv the default file layer of this process (the child's).
void InstallKillVfs(KillVfs& kv) {
  kv.real = sqlite3_vfs_find(nullptr);
  kv.vfs.iVersion = 2;
  kv.vfs.szOsFile = static_cast<int>(sizeof(KillFile)) + kv.real->szOsFile;
  kv.vfs.mxPathname = kv.real->mxPathname;
  kv.vfs.zName = "linefront-killpoints";
  kv.vfs.pAppData = &kv;
  kv.vfs.xOpen = VOpen;
  kv.vfs.xDelete = VDelete;
  kv.vfs.xAccess = VAccess;
  kv.vfs.xFullPathname = VFullPath;
  kv.vfs.xRandomness = VRandom;
  kv.vfs.xSleep = VSleep;
  kv.vfs.xCurrentTime = VTime;
  kv.vfs.xGetLastError = VLastError;
  kv.vfs.xCurrentTimeInt64 = VTime64;
  sqlite3_vfs_register(&kv.vfs, 1);
}

// --- running a scenario in a child that may die ---------------------------------

// What the scenario in the child can do: arm the kill points once its set-up
// is stored, and mark a moment (a frame) at which the parent may kill it.
struct Child {
  KillVfs& vfs;
  int momentFd;
  void Arm() { vfs.armed = true; }
  void Moment() {
    const char b = 1;
    if (momentFd >= 0 && write(momentFd, &b, 1) != 1) _exit(3);
  }
};

struct Outcome {
  bool killed = false;  // died by SIGKILL (at the kill point or from the parent)
  bool finished = false;
  long ops = 0;         // armed file operations of a finished run
  long moments = 0;     // moments seen by the parent
  int status = 0;       // as waitpid gave it
};

// killAtOp > 0: the child kills itself before that armed file operation.
// killAtMoment > 0: the parent kills the child once it has marked that many moments.
Outcome RunChild(const std::function<void(Child&)>& scenario, long killAtOp, long killAtMoment) {
  int moments[2] = {-1, -1};
  int result[2] = {-1, -1};
  if (pipe(moments) != 0 || pipe(result) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    close(moments[0]);
    close(result[0]);
    KillVfs kv;
    kv.killAt = killAtOp;
    InstallKillVfs(kv);
    Child c{kv, moments[1]};
    scenario(c);
    const long ops = kv.ops;
    if (write(result[1], &ops, sizeof ops) != sizeof ops) _exit(4);
    _exit(0);  // no destructors: the store is left as a kill would leave it, minus the kill
  }
  close(moments[1]);
  close(result[1]);
  Outcome out;
  char buf[256];
  while (true) {
    const ssize_t n = read(moments[0], buf, sizeof buf);
    if (n <= 0) break;
    out.moments += n;
    if (killAtMoment > 0 && out.moments >= killAtMoment) {
      kill(pid, SIGKILL);
      break;
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  long ops = 0;
  if (read(result[0], &ops, sizeof ops) == sizeof ops) out.ops = ops;
  close(moments[0]);
  close(result[0]);
  out.status = status;
  out.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  out.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return out;
}

std::string MakeTempDir() {
  std::string base = "/tmp";
  if (const char* t = std::getenv("TMPDIR"); t && *t) base = t;
  std::string tmpl = base + "/linefront-kill-XXXXXX";
  if (char* d = mkdtemp(tmpl.data())) return d;
  return base + "/linefront-kill";
}

struct StoreKill : ::testing::Test {
  std::string dir;
  void SetUp() override { dir = MakeTempDir(); }
  void TearDown() override {
    std::error_code ec;
    if (dir.find("linefront-kill-") != std::string::npos) fs::remove_all(dir, ec);
  }
  std::string Fresh(const std::string& name) {
    const std::string d = dir + "/" + name;
    std::error_code ec;
    fs::remove_all(d, ec);
    fs::create_directories(d, ec);
    return d + "/settings.db";
  }
  // A kill must never leave a file the store takes for damaged.
  static bool MovedAside(const std::string& path) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(path).parent_path(), ec))
      if (e.path().filename().string().find(".corrupt-") != std::string::npos) return true;
    return false;
  }
  // Runs the scenario killed at every armed file operation, then at random
  // moments; check(path, outcome) judges the store each time.
  void EveryKillPoint(const std::string& name, const std::function<void(const std::string&)>& prepare,
                      const std::function<void(const std::string&, Child&)>& scenario,
                      const std::function<void(const std::string&)>& check, int randomKills) {
    // A run to the end says how many operations and moments there are.
    const std::string fullPath = Fresh(name + "-full");
    prepare(fullPath);
    const Outcome full = RunChild([&](Child& c) { scenario(fullPath, c); }, 0, 0);
    ASSERT_TRUE(full.finished) << name << ": the scenario does not run to its end (wait status " << full.status << ")";
    ASSERT_GT(full.ops, 0) << name << ": nothing was stored after arming";
    ASSERT_FALSE(MovedAside(fullPath));
    check(fullPath);
    if (HasFatalFailure()) return;
    std::printf("%s: %ld file operations to kill at, %ld frames, %d random kills\n", name.c_str(), full.ops,
                full.moments, randomKills);

    for (long op = 1; op <= full.ops; ++op) {
      SCOPED_TRACE(name + ": killed before file operation " + std::to_string(op) + " of " + std::to_string(full.ops));
      const std::string path = Fresh(name + "-op");
      prepare(path);
      const Outcome o = RunChild([&](Child& c) { scenario(path, c); }, op, 0);
      ASSERT_TRUE(o.killed);
      ASSERT_FALSE(MovedAside(path));
      check(path);
      if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
    std::mt19937 rng(20240607u);
    std::uniform_int_distribution<long> pick(1, std::max<long>(1, full.moments));
    for (int i = 0; i < randomKills; ++i) {
      const long at = pick(rng);
      SCOPED_TRACE(name + ": killed from outside at moment " + std::to_string(at) + " of " +
                   std::to_string(full.moments));
      const std::string path = Fresh(name + "-moment");
      prepare(path);
      const Outcome o = RunChild([&](Child& c) { scenario(path, c); }, 0, at);
      ASSERT_TRUE(o.killed || o.finished);
      ASSERT_FALSE(MovedAside(path));
      check(path);
      if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
  }
};

std::unique_ptr<lf::App> OpenApp(const std::string& path) {
  lf::AppOptions o;
  o.logToStderr = std::getenv("LF_TEST_LOG") != nullptr;
  auto app = std::make_unique<lf::App>(o);
  app->args["headless"] = "1";
  app->args["no-ads"] = "1";
  app->SetStore(lf::SettingsStore::OpenFile(path, app->log()));
  return app;
}

// The store as the game reads it at its next start.
struct Reopened {
  lf::Log log{"check", false};
  std::unique_ptr<lf::SettingsStore> store;
  explicit Reopened(const std::string& path) : store(lf::SettingsStore::OpenFile(path, log)) {}
  int Int(const char* key) { return store->GetInt(key, -1000); }
  std::string Str(const char* key) { return store->GetString(key, "<none>"); }
};

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  size_t from = 0;
  while (true) {
    const size_t c = s.find(',', from);
    out.push_back(s.substr(from, c == std::string::npos ? std::string::npos : c - from));
    if (c == std::string::npos) return out;
    from = c + 1;
  }
}

void Seed(const std::string& path, const std::function<void(lf::SettingsStore&)>& fill) {
  lf::Log log("seed", false);
  auto store = lf::SettingsStore::OpenFile(path, log);
  fill(*store);
}

// --- the gacha ---------------------------------------------------------------------

constexpr int kGachaPoints = 3;

TEST_F(StoreKill, GachaDrawKeepsPointAndSkinTogether) {
  auto prepare = [](const std::string& path) {
    Seed(path, [](lf::SettingsStore& s) {
      s.SetInt(Const::PANEL_GACHA_POINT, kGachaPoints);
      s.SetString(Const::PANEL_GET_LIST, "1");
      s.SetInt(Const::TUTORIAL_PLAY_KEY, 1);
    });
  };
  // The Title screen as the player uses it: open the collection, draw, close the result, draw again.
  auto scenario = [](const std::string& path, Child& c) {
    auto app = OpenApp(path);
    Title::RegisterTitleScreen(*app);
    app->LoadScreenNow("Title");
    auto* title = app->FindOfType<Title::TitleSceneManager>();
    auto* view = app->FindOfType<SkinViewManager>();
    if (!title || !title->_skinButton || !view || !view->_gachaButton || !view->_gachaCloseButton) _exit(5);
    app->StepFrames(90);  // the screen's fade-in
    title->_skinButton->Click();
    app->StepFrames(60);
    c.Arm();
    for (int draw = 0; draw < kGachaPoints; ++draw) {
      view->_gachaButton->Click();
      for (int f = 0; f < 600 && !view->_gachaCloseButton->node().ActiveSelf(); ++f) {
        c.Moment();
        app->Step();
      }
      view->_gachaCloseButton->Click();
      for (int f = 0; f < 120 && view->_gachaFlg; ++f) {
        c.Moment();
        app->Step();
      }
    }
    if (app->store().GetInt(Const::PANEL_GACHA_POINT, -1) != 0) _exit(6);
  };
  auto check = [](const std::string& path) {
    Reopened r(path);
    const int points = r.Int(Const::PANEL_GACHA_POINT);
    const std::vector<std::string> list = Split(r.Str(Const::PANEL_GET_LIST));
    ASSERT_TRUE(list.size() == 1 || list.size() == static_cast<size_t>(Const::PANEL_SKIN_MAX)) << list.size();
    EXPECT_EQ(list[0], "1");  // skin 0 stays owned
    int won = 0;
    for (size_t i = 1; i < list.size(); ++i) {
      ASSERT_TRUE(list[i] == "0" || list[i] == "1") << "entry " << i << " is \"" << list[i] << "\"";
      won += list[i] == "1";
    }
    EXPECT_GE(points, 0);
    EXPECT_EQ(won + points, kGachaPoints) << "points " << points << ", skins won " << won;
  };
  EveryKillPoint("gacha", prepare, scenario, check, 12);
}

// --- the exit notice ---------------------------------------------------------------

// The opponent left: the staying player gets +15 and one gacha point at once.
TEST_F(StoreKill, ExitNoticeCreditsRatingAndPointTogether) {
  auto prepare = [](const std::string& path) {
    Seed(path, [](lf::SettingsStore& s) {
      s.SetString(Const::PLAYER_RATE_KEY, "1500");
      s.SetInt(Const::PANEL_GACHA_POINT, 0);
    });
  };
  auto scenario = [](const std::string& path, Child& c) {
    auto app = OpenApp(path);
    app->SetRoomService(lf::MakeMemoryRoomService(lf::MakeMemoryRoomHub(), app->log()));
    MainLayout::Register(*app);
    app->RegisterScreen("Title", [](lf::App& a) { a.NewNode("TitleStandIn"); });
    app->LoadScreenNow("Main");
    auto* popup = app->FindOfType<PopupView>();
    if (!popup) _exit(5);
    app->StepFrames(5);
    c.Arm();
    c.Moment();
    popup->SetExitView();
    c.Moment();
    app->StepFrames(2);
  };
  auto check = [](const std::string& path) {
    Reopened r(path);
    const std::string rate = r.Str(Const::PLAYER_RATE_KEY);
    const int points = r.Int(Const::PANEL_GACHA_POINT);
    const bool before = rate == "1500" && points == 0;
    const bool after = rate == "1515" && points == 1;
    EXPECT_TRUE(before || after) << "rating " << rate << " with " << points << " gacha points";
  };
  EveryKillPoint("exit", prepare, scenario, check, 4);
}

// --- the end of a match ------------------------------------------------------------

TEST_F(StoreKill, MatchEndKeepsEachSidesRatingAndPointTogether) {
  // Both copies live in the child; TwoCopies keeps its stores under TMPDIR.
  auto storeOf = [](const std::string& root, const char* copy) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root, ec))
      if (e.path().filename().string().rfind("linefront-test-", 0) == 0) return (e.path() / copy / "settings.db").string();
    return std::string();
  };
  auto prepare = [](const std::string& path) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
  };
  auto scenario = [](const std::string& path, Child& c) {
    setenv("TMPDIR", fs::path(path).parent_path().c_str(), 1);
    auto* tc = new TwoCopies();  // never freed: the child ends with _exit, as a kill would
    if (!probe::StartMatch(*tc)) _exit(5);
    // A win the rules give: A clears its four rows at once.
    if (!probe::StartWin(*tc, tc->A())) _exit(5);
    c.Arm();
    for (int f = 0; f < 420; ++f) {
      c.Moment();
      tc->Step();
    }
    if (!ClientOf(tc->B())->GameEndFlg()) _exit(6);
  };
  auto check = [&](const std::string& path) {
    const std::string root = fs::path(path).parent_path().string();
    for (const char* copy : {"A", "B"}) {
      SCOPED_TRACE(copy);
      const std::string p = storeOf(root, copy);
      ASSERT_FALSE(p.empty());
      Reopened r(p);
      const std::string rate = r.Str(Const::PLAYER_RATE_KEY);
      const int points = r.store->GetInt(Const::PANEL_GACHA_POINT, 0);
      const bool unchanged = (rate == "<none>" || rate == "1500") && points == 0;
      const bool won = rate == "1515" && points == 1;
      const bool lost = rate == "1485" && points == 0;
      if (copy[0] == 'A') EXPECT_TRUE(unchanged || won) << "rating " << rate << ", points " << points;
      else EXPECT_TRUE(unchanged || lost) << "rating " << rate << ", points " << points;
    }
  };
  EveryKillPoint("match", prepare, scenario, check, 4);
}

}  // namespace
