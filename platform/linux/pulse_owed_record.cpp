#include "platform/linux/pulse_owed_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/bounded_file.h"
#include "core/log.h"
#include "platform/atomic_file.h"
#include "platform/linux/pulse_marks.h"

namespace platform::linux::pulse {

using tavrin::Log;

void fold(Owed& into, const Owed& more) {
  if (into.sink.empty()) {
    into.sink = more.sink;
    into.owner = more.owner;
    into.output = more.output;
  }
  into.moved.insert(more.moved.begin(), more.moved.end());
  into.silenced.insert(more.silenced.begin(), more.silenced.end());
}

std::optional<RecordRead> readRecord(const std::filesystem::path& path, bool* unreadable) {
  auto refuse = [&] {
    if (unreadable) *unreadable = true;
    return std::nullopt;
  };
  const int fd = tavrin::BoundedRead::openNonBlocking(path, O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return refuse();
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_uid != getuid()) {
    close(fd);
    return refuse();
  }
  const auto read = tavrin::BoundedRead::ofOpen(fd, recordLimit);
  close(fd);
  if (read.outcome != tavrin::BoundedRead::Outcome::read) return refuse();
  const auto json = nlohmann::json::parse(read.bytes, nullptr, false);
  if (!json.is_object()) return refuse();
  if (const auto user = json.find("user");
      user != json.end() && (!user->is_number_unsigned() || user->get<uint64_t>() != getuid())) {
    return refuse();
  }
  RecordRead leftover;
  leftover.text = read.bytes;
  auto& owed = leftover.owed;
  const auto sink = json.find("sink");
  const auto output = json.find("output");
  if (sink == json.end() || !sink->is_string() || output == json.end() || !output->is_string()) return std::nullopt;
  owed.sink = sink->get<std::string>();
  owed.output = output->get<std::string>();
  if (!isOurs(owed.sink)) return std::nullopt;
  if (const auto owner = json.find("owner"); owner != json.end() && owner->is_string()) {
    owed.owner = owner->get<std::string>();
  }
  if (const auto server = json.find("server"); server != json.end()) leftover.mark = server->dump();
  if (const auto streams = json.find("streams"); streams != json.end() && streams->is_array()) {
    for (const auto& entry : *streams) {
      if (!entry.is_object()) continue;
      const auto index = entry.find("index");
      const auto from = entry.find("sink");
      if (index == entry.end() || !index->is_number_unsigned() || from == entry.end() || !from->is_string()) continue;
      if (index->get<uint64_t>() >= UINT32_MAX) continue;
      owed.moved[uint32_t(index->get<uint64_t>())] = from->get<std::string>();
    }
  }
  if (const auto silenced = json.find("silenced"); silenced != json.end() && silenced->is_array()) {
    for (const auto& entry : *silenced) {
      if (!entry.is_object()) continue;
      const auto sink = entry.find("sink");
      const auto muted = entry.find("muted");
      if (sink == entry.end() || !sink->is_string() || muted == entry.end() || !muted->is_boolean()) continue;
      owed.silenced[sink->get<std::string>()] = muted->get<bool>();
    }
  }
  return leftover;
}

namespace {

// Where a record of the owner `owner` on the server of `mark` stands when
// another's record holds `record` itself: beside it, "<name>.<tag>.json".
std::filesystem::path recordBeside(const std::filesystem::path& record, const std::string& mark,
                                   const std::string& owner) {
  return record.parent_path() /
         (record.stem().string() + "." + shortHash(mark + "\n" + owner) + record.extension().string());
}

}  // namespace

std::vector<RecordFound> readRecords(const std::filesystem::path& record, bool* unreadable) {
  constexpr size_t limit = 32;
  std::vector<std::filesystem::path> paths;
  const std::string stem = record.stem().string() + ".";
  const std::string extension = record.extension().string();
  std::error_code failed;
  for (auto entry = std::filesystem::directory_iterator(record.parent_path(), failed);
       !failed && entry != std::filesystem::directory_iterator() && paths.size() < limit; entry.increment(failed)) {
    const std::string name = entry->path().filename().string();
    if (name.size() != stem.size() + 8 + extension.size() || !name.starts_with(stem) || !name.ends_with(extension) ||
        name.substr(stem.size(), 8).find_first_not_of("0123456789abcdef") != std::string::npos) {
      continue;
    }
    paths.push_back(entry->path());
  }
  std::sort(paths.begin(), paths.end());
  paths.insert(paths.begin(), record);
  std::vector<RecordFound> found;
  for (const auto& path : paths) {
    bool refused = false;
    if (auto leftover = readRecord(path, &refused)) found.push_back({path, std::move(*leftover)});
    if (path == record && unreadable) *unreadable = refused;
  }
  return found;
}

namespace {

// The owner of a record that still runs: this process or another host.
// A record of an earlier scheme names its owner by the process id alone.
bool recordOwnerRuns(const RecordRead& leftover) {
  const auto& owed = leftover.owed;
  if (!owed.owner.empty()) return ownerRuns(owed.owner);
  const auto owner = namedOwner(owed.sink);
  return owner && !processGone(*owner);
}

}  // namespace

bool recordOfThisProcess(const RecordRead& leftover) {
  const auto& owed = leftover.owed;
  if (!owed.owner.empty()) return owed.owner == ownerMark(getpid());
  return namedOwner(owed.sink) == getpid();
}

// The record's text for what is owed, on the server of `mark`.
std::string recordText(const Owed& owed, const std::string& mark) {
  nlohmann::ordered_json streams = nlohmann::ordered_json::array();
  for (const auto& [index, from] : owed.moved) streams.push_back({{"index", index}, {"sink", from}});
  nlohmann::ordered_json silenced = nlohmann::ordered_json::array();
  for (const auto& [name, muted] : owed.silenced) silenced.push_back({{"sink", name}, {"muted", muted}});
  const nlohmann::ordered_json record = {
      {"sink", owed.sink},     {"owner", owed.owner},
      {"output", owed.output}, {"server", nlohmann::ordered_json::parse(mark, nullptr, false)},
      {"user", getuid()},      {"streams", streams},
      {"silenced", silenced}};
  return record.dump();
}

bool appliesHere(const RecordRead& leftover, const std::string& mark,
                 const std::function<bool(const std::string&)>& holds, const std::string& handedOver) {
  const bool handed = !handedOver.empty() && leftover.owed.owner == handedOver;
  if (!handed && recordOwnerRuns(leftover) && !recordOfThisProcess(leftover)) return false;
  if (leftover.mark.empty()) return holds(leftover.owed.sink);
  return leftover.mark == mark;
}

void replaceRecord(const std::filesystem::path& path, const RecordRead& was, const Owed& owed,
                   const std::string& mark) {
  const auto standing = readRecord(path);
  if (!standing || standing->text != was.text) return;
  std::error_code ignored;
  if (owed.empty()) {
    std::filesystem::remove(path, ignored);
  } else if (const auto text = recordText(owed, mark); text != was.text) {
    writeFileAtomically(path, text, 0600);
  }
}

RecordLock::RecordLock(const std::filesystem::path& record, double seconds) {
  if (record.empty()) return;
  const auto path = record.parent_path() / (record.filename().string() + ".lock");
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // No folder yet: no one else's record either.
  if (fd_ < 0) return;
  tried_ = true;
  // A writer holds it for one give-back at most (a few deadlines); one that
  // hangs longer is not waited for.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                            std::chrono::duration<double>(seconds));
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= until) {
      close(fd_);
      fd_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  had_ = true;
}

RecordLock::~RecordLock() {
  // Closing lets go of the lock; the file stays for the next writer.
  if (fd_ >= 0) close(fd_);
}

// The lock between hosts first, without the in-process one: a write of our
// own record, or the stop's, goes on meanwhile.
OwedRecord::Hold::Hold(OwedRecord& record)
    : record_(record), betweenHosts_(record.path_, lockWaitSeconds), inProcess_(record.mutex_) {
  record_.waited_ = betweenHosts_.tried();
  record_.lockedHere_ = betweenHosts_.had();
}

OwedRecord::Hold::~Hold() {
  record_.waited_ = false;
  record_.lockedHere_ = false;
}

std::vector<RecordFound> OwedRecord::readAll() {
  if (path_.empty()) return {};
  bool unreadable = false;
  auto found = readRecords(path_, &unreadable);
  if (unreadable && !complained_) {
    complained_ = true;
    Log::info("sound: " + path_.string() +
              " is no record of ours (not a file of this user's, or too large); left alone until a tap replaces it");
  }
  return found;
}

void OwedRecord::store(const std::string& text, const std::string& mark, const std::vector<RecordFound>& given) {
  auto unchanged = [&](const std::filesystem::path& path) {
    const auto standing = readRecord(path);
    for (const auto& record : given) {
      if (record.path == path) return standing && standing->text == record.leftover.text;
    }
    return false;
  };
  // Only a missing folder is made: the data folder that stands keeps its
  // mode and owner. Before the claim: the lock file stands in it.
  if (!text.empty()) makeMissingFolders(path_.parent_path());
  std::filesystem::path target = at_;
  // Held until the record is written.
  std::optional<RecordLock> claim;
  if (target.empty()) {
    // The record's own name while nothing but ours stands there; beside it
    // otherwise: another server's record, or another host's, is that
    // server's or host's to give back. Claiming the name is for the holder
    // of the lock between hosts (two hosts must not both find it free); a
    // record of ours needs no one's leave beside it.
    const auto standing = readRecord(path_);
    const bool ours = standing && recordOfThisProcess(*standing);
    const bool vacant = !standing || unchanged(path_);
    // A Hold that has waited for the lock does not wait again (one made
    // before the folder stood has not).
    if (!ours && vacant && !waited_ && !text.empty()) claim.emplace(path_, claimWaitSeconds);
    const bool had = lockedHere_ || (claim && claim->had());
    const bool free = ours || (vacant && (had || text.empty()));
    target = free ? path_ : recordBeside(path_, mark, owner_);
    if (!free && vacant && !had && !toldBeside_) {
      toldBeside_ = true;
      Log::info("sound: another process holds the lock of " + path_.string() +
                "; the record of the moved sound is kept beside it");
    }
  }
  std::error_code ignored;
  if (text.empty()) {
    const auto standing = readRecord(target);
    if (standing && (recordOfThisProcess(*standing) || unchanged(target))) std::filesystem::remove(target, ignored);
    at_.clear();
  } else {
    const auto error = writeFileAtomically(target, text, 0600);
    if (error.empty()) {
      at_ = target;
    } else {
      Log::info("sound: could not keep the record of the moved sound: " + error);
      return;
    }
  }
  // What the records given back here still owed is in ours now.
  for (const auto& record : given) {
    if (record.path != target && unchanged(record.path)) std::filesystem::remove(record.path, ignored);
  }
}

}  // namespace platform::linux::pulse
