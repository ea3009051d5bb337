// The settings store on SQLite: one table kv(key, type, value), WAL journal
// with synchronous=FULL so that a write is on disk when its call returns and a
// killed process leaves every completed write behind.
#include "platform/SettingsStore.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "platform/Log.h"

namespace lf {

namespace {

namespace fs = std::filesystem;

// Keeps typed settings in a SQLite table and falls back to memory when the file can't be used.
// Opening a file checks its contents, creates or verifies the table and sets the journal mode
// before the connection goes to a store object; a damaged file is renamed and the open tried once
// more. Reads and writes then go through three prepared statements that the store reuses, each
// reset after use. Failed writes set a flag shared with the batch code, which uses it to choose
// between commit and rollback.
constexpr const char* kTag = "store";
constexpr int kBusyTimeoutMs = 2000;

// These numbers are written to the type column of every row, so renumbering them would make
// existing settings read as the wrong type.
enum StoredType : int { kInt = 1, kFloat = 2, kString = 3 };

// Used in log messages only. A NULL in the type column reads as 0 and so comes out as "unknown".
const char* TypeName(int t) {
  switch (t) {
    case kInt: return "int";
    case kFloat: return "float";
    case kString: return "string";
  }
  return "unknown";
}

// Owns a prepared statement; reset after every use so no read lock lingers.
class Stmt {
 public:
  Stmt() = default;
  ~Stmt() { Finalize(); }
  // Clears the pointer so that a second call does nothing: the store finalizes its statements
  // explicitly and ~Stmt runs again afterwards.
  void Finalize() { if (s_) sqlite3_finalize(s_); s_ = nullptr; }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool Prepare(sqlite3* db, const char* sql) { return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr) == SQLITE_OK; }
  sqlite3_stmt* get() const { return s_; }
  // Reset alone keeps the bound values, so the bindings are cleared too and no key or value
  // carries over into the next use.
  void Reset() { sqlite3_reset(s_); sqlite3_clear_bindings(s_); }

 private:
  sqlite3_stmt* s_ = nullptr;
};

// Resets the statement on every way out of a scope, early returns included. Declare it before the
// first bind.
struct ResetGuard {
  Stmt& s;
  ~ResetGuard() { s.Reset(); }
};

class SqliteStore final : public SettingsStore {
 public:
  // db may be null when not even an in-memory database could be had: reads
  // then give their defaults and writes are logged as lost.
  SqliteStore(sqlite3* db, Log& log) : db_(db), log_(log) {
    if (!db_) return;
    // Prepared once and reused for the life of the store. The upsert replaces type and value
    // together, so a key written as an int can later be rewritten as a string without a delete.
    bool ok = get_.Prepare(db_, "SELECT type, value FROM kv WHERE key = ?1") &&
              put_.Prepare(db_,
                           "INSERT INTO kv(key, type, value) VALUES(?1, ?2, ?3) "
                           "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value") &&
              del_.Prepare(db_, "DELETE FROM kv WHERE key = ?1");
    if (!ok) log_.Errorf(kTag, "settings store: could not prepare statements: {}", sqlite3_errmsg(db_));
  }
  ~SqliteStore() override {
    // Statements go before the connection.
    get_.Finalize();
    put_.Finalize();
    del_.Finalize();
    if (db_) sqlite3_close(db_);
  }

  int GetInt(const std::string& key, int def) override {
    int result = def;
    Read(key, kInt, [&](sqlite3_stmt* s) {
      if (sqlite3_column_type(s, 1) != SQLITE_INTEGER) return false;
      const sqlite3_int64 v = sqlite3_column_int64(s, 1);
      // SQLite integers are 64-bit. A stored 3000000000 exceeds the int maximum of 2147483647, so
      // it counts as malformed and the caller gets def rather than a wrapped number.
      if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
      result = static_cast<int>(v);
      return true;
    });
    return result;
  }

  float GetFloat(const std::string& key, float def) override {
    float result = def;
    Read(key, kFloat, [&](sqlite3_stmt* s) {
      if (sqlite3_column_type(s, 1) != SQLITE_FLOAT) return false;
      result = static_cast<float>(sqlite3_column_double(s, 1));
      return true;
    });
    return result;
  }

  std::string GetString(const std::string& key, const std::string& def) override {
    std::string result = def;
    Read(key, kString, [&](sqlite3_stmt* s) {
      if (sqlite3_column_type(s, 1) != SQLITE_TEXT) return false;
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
      // Asked for after sqlite3_column_text, so that the count is for the UTF-8 text that call
      // returned.
      const int n = sqlite3_column_bytes(s, 1);
      result.assign(p ? p : "", p ? static_cast<size_t>(n) : 0);
      return true;
    });
    return result;
  }

  void SetInt(const std::string& key, int v) override {
    Write(key, kInt, [&](sqlite3_stmt* s) { return sqlite3_bind_int64(s, 3, v); });
  }
  void SetFloat(const std::string& key, float v) override {
    if (!std::isfinite(v)) {
      // SQLite keeps no NaN; a volume of NaN is a caller's bug, not a setting.
      log_.Warnf(kTag, "settings key \"{}\": refused a float that is not finite", key);
      return;
    }
    // Every float fits a double exactly, so the cast back in GetFloat returns the value that was
    // set.
    Write(key, kFloat, [&](sqlite3_stmt* s) { return sqlite3_bind_double(s, 3, static_cast<double>(v)); });
  }
  void SetString(const std::string& key, const std::string& v) override {
    Write(key, kString, [&](sqlite3_stmt* s) {
      return sqlite3_bind_text64(s, 3, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    });
  }

  // True for a row of any type, so a key can exist here while GetInt still returns its default
  // because the row holds a string. A failed read is logged and answers false.
  bool HasKey(const std::string& key) override {
    if (!Ready()) return false;
    ResetGuard g{get_};
    if (!BindKey(get_, key)) return false;
    const int rc = sqlite3_step(get_.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) LogFailure("read", key);
    return rc == SQLITE_ROW;
  }

  void DeleteKey(const std::string& key) override {
    if (!Ready()) { LostWrite(key); return; }
    ResetGuard g{del_};
    // Deleting a key that isn't there also ends in SQLITE_DONE and counts as success.
    if (!BindKey(del_, key) || sqlite3_step(del_.get()) != SQLITE_DONE) { LogFailure("delete", key); batchFailed_ = true; }
  }

  // Failure is judged for the outermost batch as a whole: if the outer one writes a and a nested
  // one fails to write b, a is rolled back too. The caller gets no result; failures only reach the
  // log.
  void Batch(const std::function<void()>& fn) override {
    if (!fn) return;
    // Without a database fn still runs, so its reads give defaults and its writes are each logged
    // as lost.
    if (batchDepth_ > 0 || !db_) {  // nested: joins the outer transaction
      ++batchDepth_;
      fn();
      --batchDepth_;
      return;
    }
    char* err = nullptr;
    // IMMEDIATE takes the write lock now, waiting up to the busy timeout, instead of at the first
    // write inside fn.
    const bool began = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, &err) == SQLITE_OK;
    if (!began) {
      log_.Errorf(kTag, "settings store: could not begin a batch ({}); its writes land one by one", err ? err : "?");
      sqlite3_free(err);
      fn();
      return;
    }
    batchDepth_ = 1;
    // A single write that failed outside a batch also sets the flag, so it must be cleared before
    // fn runs.
    batchFailed_ = false;
    fn();
    batchDepth_ = 0;
    if (batchFailed_) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      log_.Error(kTag, "settings store: a write of a batch failed; the whole batch was rolled back");
      return;
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, &err) != SQLITE_OK) {
      log_.Errorf(kTag, "settings store: could not commit a batch ({}); rolled back", err ? err : "?");
      sqlite3_free(err);
      // Some commit errors make SQLite roll back by itself, which turns autocommit on again.
      // ROLLBACK is sent only while the transaction is still open.
      if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }

 private:
  bool Ready() const { return db_ && get_.get() && put_.get() && del_.get(); }

  bool BindKey(Stmt& s, const std::string& key) {
    return sqlite3_bind_text64(s.get(), 1, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
  }

  void LogFailure(const char* what, const std::string& key) {
    log_.Errorf(kTag, "settings store: could not {} \"{}\": {}", what, key, db_ ? sqlite3_errmsg(db_) : "no database");
  }
  void LostWrite(const std::string& key) {
    log_.Errorf(kTag, "settings store: no database; the write of \"{}\" is lost", key);
  }

  // Runs take(stmt) on the stored row when it holds the wanted type; logs and
  // leaves the default in place when the key holds another type.
  template <class F>
  void Read(const std::string& key, int want, F&& take) {
    if (!Ready()) return;
    ResetGuard g{get_};
    if (!BindKey(get_, key)) { LogFailure("read", key); return; }
    const int rc = sqlite3_step(get_.get());
    // No such key: the default stands and nothing is logged, since this is normal on a first
    // start.
    if (rc == SQLITE_DONE) return;
    if (rc != SQLITE_ROW) { LogFailure("read", key); return; }
    const int stored = sqlite3_column_int(get_.get(), 0);
    if (stored != want) {
      log_.Warnf(kTag, "settings key \"{}\" holds a {}, read as {}: using the default", key, TypeName(stored), TypeName(want));
      return;
    }
    // Each take sets the result only after its checks pass, so a false return leaves the default
    // untouched.
    if (!take(get_.get()))
      log_.Warnf(kTag, "settings key \"{}\" holds a malformed {}: using the default", key, TypeName(want));
  }

  template <class B>
  void Write(const std::string& key, int type, B&& bindValue) {
    if (!Ready()) { LostWrite(key); return; }
    ResetGuard g{put_};
    sqlite3_stmt* s = put_.get();
    // The chain stops at the first step that fails, so a row is never written with a missing key,
    // type or value. Slot 2 is the type; bindValue fills slot 3 and returns SQLite's result code.
    if (!BindKey(put_, key) || sqlite3_bind_int(s, 2, type) != SQLITE_OK || bindValue(s) != SQLITE_OK ||
        sqlite3_step(s) != SQLITE_DONE) {
      LogFailure("write", key);
      batchFailed_ = true;
    }
  }

  sqlite3* db_;
  Log& log_;
  Stmt get_, put_, del_;
  // 0 outside a batch, 1 in the outermost, higher in nested ones; only the outermost begins and
  // ends the transaction.
  int batchDepth_ = 0;
  bool batchFailed_ = false;
};

// --- opening ---------------------------------------------------------------------

enum class OpenResult { Ok, Corrupt, Busy, Failed };

// db is set only when result is Ok, and whoever receives it must close it; SqliteStore does so in
// its destructor.
struct Opened {
  OpenResult result = OpenResult::Failed;
  sqlite3* db = nullptr;
  std::string reason;
};

// The low byte is the primary code, so extended codes sort with their family: 526
// (SQLITE_CANTOPEN_ISDIR) & 0xff is 14, SQLITE_CANTOPEN. Corrupt lets OpenFile move the file
// aside, whereas Busy and Failed leave it in place.
OpenResult Classify(int rc) {
  switch (rc & 0xff) {
    case SQLITE_OK: return OpenResult::Ok;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return OpenResult::Corrupt;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return OpenResult::Busy;
  }
  return OpenResult::Failed;
}

// Runs sql, collecting the first column of every row.
int Query(sqlite3* db, const char* sql, std::vector<std::string>* rows) {
  auto cb = [](void* out, int n, char** vals, char**) -> int {
    if (out && n > 0) static_cast<std::vector<std::string>*>(out)->emplace_back(vals[0] ? vals[0] : "");
    return 0;
  };
  return sqlite3_exec(db, sql, cb, rows, nullptr);
}

Opened OpenChecked(const std::string& path, bool inMemory) {
  Opened o;
  // NOMUTEX turns off SQLite's lock on the connection, so two threads must not use one store at
  // the same time.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(inMemory ? ":memory:" : path.c_str(), &o.db, flags, nullptr);
  // Passing SQLITE_OK means that SQLite worked but the contents are unacceptable, which is
  // reported as Corrupt. The reason is already copied into a string, so closing the connection
  // can't invalidate it.
  auto fail = [&](int code, std::string why) {
    o.result = code == SQLITE_OK ? OpenResult::Corrupt : Classify(code);
    if (o.result == OpenResult::Ok) o.result = OpenResult::Failed;
    o.reason = std::move(why);
    if (o.db) sqlite3_close(o.db);
    o.db = nullptr;
    return o;
  };
  // A failed open usually still yields a handle, which holds the message and has to be closed.
  // There is none when SQLite could not allocate it.
  if (rc != SQLITE_OK) return fail(rc, o.db ? sqlite3_errmsg(o.db) : sqlite3_errstr(rc));
  sqlite3_extended_result_codes(o.db, 0);
  sqlite3_busy_timeout(o.db, kBusyTimeoutMs);
  if (!inMemory) {
    // Checked before anything is changed, so a file moved aside is kept exactly
    // as it was. The first read fails here on a file that is not a database.
    std::vector<std::string> check;
    rc = Query(o.db, "PRAGMA quick_check", &check);
    if (rc != SQLITE_OK) return fail(rc, sqlite3_errmsg(o.db));
    if (check.size() != 1 || check[0] != "ok")
      return fail(SQLITE_OK, "integrity check: " + (check.empty() ? std::string("no answer") : check[0]));
  }
  std::vector<std::string> cols;
  // Gives no rows when the table doesn't exist, which is how a new, empty database is recognised.
  rc = Query(o.db, "SELECT name FROM pragma_table_info('kv') ORDER BY cid", &cols);
  if (rc != SQLITE_OK) return fail(rc, sqlite3_errmsg(o.db));
  if (cols.empty()) {
    // The value column has no declared type, so SQLite stores what is bound without converting it:
    // 1.0 stays a float and passes the column type check in GetFloat.
    rc = Query(o.db, "CREATE TABLE kv(key TEXT PRIMARY KEY, type INTEGER, value)", nullptr);
    if (rc != SQLITE_OK) return fail(rc, sqlite3_errmsg(o.db));
  } else if (cols != std::vector<std::string>{"key", "type", "value"}) {
    return fail(SQLITE_OK, "the kv table has an unknown shape");
  }
  if (!inMemory) {
    rc = Query(o.db, "PRAGMA journal_mode=WAL", nullptr);
    // Unlike WAL mode, which the file remembers, this setting belongs to the connection and is
    // needed at every open.
    if (rc == SQLITE_OK) rc = Query(o.db, "PRAGMA synchronous=FULL", nullptr);
    if (rc != SQLITE_OK) return fail(rc, sqlite3_errmsg(o.db));
  }
  o.result = OpenResult::Ok;
  return o;
}

// Renames the file (and its WAL and shared-memory files, which belong to it)
// to "<path>.corrupt-<unix time>"; returns the new name or empty on failure.
std::string MoveAside(const std::string& path, std::string& error) {
  const std::string stamp = std::to_string(static_cast<long long>(std::time(nullptr)));
  std::string aside = path + ".corrupt-" + stamp;
  std::error_code ec;
  // Two moves in the same second would collide: if "settings.db.corrupt-1000" is taken,
  // "settings.db.corrupt-1000-1" is tried next.
  for (int i = 1; fs::exists(aside, ec) && i < 1000; ++i) aside = path + ".corrupt-" + stamp + "-" + std::to_string(i);
  fs::rename(path, aside, ec);
  if (ec) { error = ec.message(); return {}; }
  // SQLite finds these files by the database's name plus the suffix, so they get the new name plus
  // the same suffix and still belong to the moved file.
  for (const char* side : {"-wal", "-shm", "-journal"}) {
    if (!fs::exists(path + side, ec)) continue;
    fs::rename(path + side, aside + side, ec);
    // A stale WAL left beside a fresh database would be replayed into it.
    if (ec) fs::remove(path + side, ec);
  }
  return aside;
}

std::unique_ptr<SettingsStore> MemoryFallback(Log& log) {
  Opened m = OpenChecked({}, true);
  if (m.result != OpenResult::Ok) log.Errorf(kTag, "settings store: no in-memory database either ({})", m.reason);
  // When even this open failed, m.db is null and the store runs without a database, so callers
  // still get an object.
  return std::make_unique<SqliteStore>(m.db, log);
}

std::string HomeDir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* res = nullptr;
  // pw_dir points into buf; the conversion to std::string copies it before buf is freed.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir) return res->pw_dir;
  return ".";
}

}  // namespace

std::unique_ptr<SettingsStore> SettingsStore::OpenMemory(Log& log) { return MemoryFallback(log); }

std::unique_ptr<SettingsStore> SettingsStore::OpenFile(const std::string& path, Log& log) {
  std::error_code ec;
  const fs::path parent = fs::path(path).parent_path();
  // A failure is only logged here; the open below then fails by itself and leads to the in-memory
  // store.
  if (!parent.empty()) fs::create_directories(parent, ec);
  if (ec) log.Errorf(kTag, "settings store: could not create {}: {}", parent.string(), ec.message());

  Opened o = OpenChecked(path, false);
  if (o.result == OpenResult::Ok) return std::make_unique<SqliteStore>(o.db, log);

  const bool exists = fs::exists(path, ec);
  // SQLITE_CANTOPEN counts as Corrupt too, for instance when the folder could not be made. With no
  // file at path there is nothing to move, so that case goes straight to the fallback.
  if (o.result == OpenResult::Corrupt && exists) {
    std::string err;
    const std::string aside = MoveAside(path, err);
    if (aside.empty()) {
      log.Errorf(kTag, "settings store {} is unreadable or corrupt ({}) and could not be moved aside ({}); "
                 "using an in-memory store, nothing will be saved", path, o.reason, err);
      return MemoryFallback(log);
    }
    log.Errorf(kTag, "settings store {} is unreadable or corrupt ({}); moved aside to {}; starting with defaults",
               path, o.reason, aside);
    // The path is free now, so this creates a new database. It is tried once; if it fails, the
    // last message gives the new reason.
    o = OpenChecked(path, false);
    if (o.result == OpenResult::Ok) return std::make_unique<SqliteStore>(o.db, log);
  }
  // Busy (another copy holds it) or an I/O failure: the file is left as it is.
  log.Errorf(kTag, "settings store {} could not be opened ({}); using an in-memory store, nothing will be saved",
             path, o.reason);
  return MemoryFallback(log);
}

// Dots and slashes are refused, so a name is always a single folder: "../x" fails at its first
// character.
bool SettingsStore::ValidProfileName(const std::string& p) {
  if (p.empty() || p.size() > 32) return false;
  for (unsigned char c : p)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

// With XDG_DATA_HOME=/data, profile "p1" gets its own folder p1 below /data, while "a b" is
// refused for its space and shares the folder of "default".
std::string SettingsStore::ProfilePath(const std::string& profile, Log* log) {
  std::string name = profile;
  if (!ValidProfileName(name)) {
    if (log) log->Warn(kTag, "profile names may only use A-Z a-z 0-9 _ - (1 to 32 characters); using \"default\"");
    name = "default";
  }
  std::string base;
  // Relative values are to be ignored (XDG base directory rules).
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') base = x;
  else base = HomeDir() + "/.local/share";
  return base + "/linefront/" + name + "/settings.db";
}

}  // namespace lf
