#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavrin::test {

// The records of moved sound in the data folder beside `record` (not
// itself): where a run keeps its record when the lock between the record's
// writers is busy a moment as it claims the name (a guard reading it, a
// give-back still ending), as the record's rules allow. The guard and the
// next run read them all.
inline std::vector<std::filesystem::path> recordsBeside(const std::filesystem::path& record) {
  std::vector<std::filesystem::path> found;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(record.parent_path(), failed)) {
    const auto name = entry.path().filename().string();
    if (entry.path() != record && name.starts_with(record.stem().string() + ".") && name.ends_with(".json")) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// Whether a record stands at `record` or beside it.
inline bool anyRecord(const std::filesystem::path& record) {
  return std::filesystem::exists(std::filesystem::symlink_status(record)) || !recordsBeside(record).empty();
}

// Where a run's record was written: at its name, or the one beside it.
inline std::filesystem::path writtenRecord(const std::filesystem::path& record) {
  if (std::filesystem::exists(std::filesystem::symlink_status(record))) return record;
  const auto beside = recordsBeside(record);
  return beside.size() == 1 ? beside.front() : record;
}

}  // namespace tavrin::test
