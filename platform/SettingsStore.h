// The persistent key-value store of ints, floats and strings, on SQLite.
//
// Every read names its default. Writes are durable when the call returns; a
// Batch makes several writes land together or not at all (a gacha draw's point
// and skin flag). One database per profile:
//   $XDG_DATA_HOME/linefront/<profile>/settings.db   (~/.local/share when unset)
// A file that cannot be opened or fails its integrity check is moved aside
// (kept, never deleted), logged, and the game starts with defaults.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lf {

class Log;

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  virtual int GetInt(const std::string& key, int def) = 0;
  virtual float GetFloat(const std::string& key, float def) = 0;
  virtual std::string GetString(const std::string& key, const std::string& def) = 0;
  virtual void SetInt(const std::string& key, int v) = 0;
  virtual void SetFloat(const std::string& key, float v) = 0;
  virtual void SetString(const std::string& key, const std::string& v) = 0;
  virtual bool HasKey(const std::string& key) = 0;
  virtual void DeleteKey(const std::string& key) = 0;
  // Runs fn; the writes made inside it are committed together.
  virtual void Batch(const std::function<void()>& fn) = 0;

  // The SQLite store at path (parent folders are made).
  static std::unique_ptr<SettingsStore> OpenFile(const std::string& path, Log& log);
  // A store that lives in memory only (unit tests that need no file).
  static std::unique_ptr<SettingsStore> OpenMemory(Log& log);
  // $XDG_DATA_HOME/linefront/<profile>/settings.db. The profile name comes from
  // the command line: anything but [A-Za-z0-9_-]{1,32} is refused (logged when
  // a log is given) and "default" is used instead.
  static std::string ProfilePath(const std::string& profile, Log* log = nullptr);
  static bool ValidProfileName(const std::string& profile);
};

}  // namespace lf
