// KeptRecords: the folder of a profile's kept match records, next to its
// settings store ($XDG_DATA_HOME/linefront/<profile>/records/). Every match
// played leaves its record here as its own file, named by the time it began
// (20270104-173512-345.jsonl, so names sort oldest first); once more than
// kKeptRecords are there the oldest are removed. Only files of that naming
// are ever removed. Whatever plays a match asks here for the file to write.
//
//   const std::string dir = lf::KeptRecordsFolder(profile);
//   const std::string path = lf::NewKeptRecord(dir, log);   // empty (logged) when none can be made
//   std::vector<std::string> all = lf::ListKeptRecords(dir); // newest first
#pragma once

#include <string>
#include <vector>

namespace lf {

class Log;

inline constexpr int kKeptRecords = 20;

// <the folder of ProfilePath(profile)>/records.
std::string KeptRecordsFolder(const std::string& profile);
// Makes the folder when missing, removes the oldest records so that the new
// one makes kKeptRecords, and returns the new record's path (the file itself
// is left for the writer to create). Empty when the folder cannot be made.
std::string NewKeptRecord(const std::string& folder, Log& log);
// The kept records of the folder, newest first (full paths).
std::vector<std::string> ListKeptRecords(const std::string& folder);
// Removes the oldest kept records beyond `keep`.
void PruneKeptRecords(const std::string& folder, int keep, Log& log);
// True for a file name of the kept records' naming.
bool IsKeptRecordName(const std::string& name);

}  // namespace lf
