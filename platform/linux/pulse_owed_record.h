#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::linux::pulse {

// What a give-back still owes: the streams on a sink of ours and where each
// came from, and the mute each output we muted gets back.
struct Owed {
  std::string sink;
  // The sink's owner ("<pid>:<start>"); empty when a record of a run that
  // named its sink by its process id left it.
  std::string owner;
  std::string output;
  std::map<uint32_t, std::string> moved;
  std::map<std::string, bool> silenced;
  bool empty() const { return moved.empty() && silenced.empty(); }
  bool operator==(const Owed&) const = default;
};

// Adds to `into` what `more` owes that `into` does not.
void fold(Owed& into, const Owed& more);

// A record as it was read: what it owes, and the mark of the server it was
// written on (empty in a record of an earlier version, which had none).
struct RecordRead {
  Owed owed;
  std::string mark;
  // The text read, to tell whether someone wrote another since.
  std::string text;
};

// A record read, and where it stands.
struct RecordFound {
  std::filesystem::path path;
  RecordRead leftover;
};

// The record is never read beyond this.
inline constexpr size_t recordLimit = 1 << 20;

// What the record at `path` says. `unreadable` is set when something stands
// there that is no record of this user's: not a regular file (a link is not
// followed), another user's, too large, or written for another user. It is
// left alone, and the next record of ours takes its place.
std::optional<RecordRead> readRecord(const std::filesystem::path& path, bool* unreadable = nullptr);
// The records at `record` and beside it ("<name>.<tag>.json"), each read as
// readRecord reads it (`unreadable` tells of `record` itself).
std::vector<RecordFound> readRecords(const std::filesystem::path& record, bool* unreadable = nullptr);
// The record's text for what is owed, on the server of `mark`.
std::string recordText(const Owed& owed, const std::string& mark);
// Whether a record read is one to give back on the server of `mark`: not
// another host's that still runs, and written on this server. A record of
// an earlier version names no server: it is taken for this server's only
// while this server still holds the sink it names (`holds`). A record of
// `handedOver` (the host a guard stands for, which has let go of its sound
// and is ending) applies though that host still runs.
bool appliesHere(const RecordRead& leftover, const std::string& mark,
                 const std::function<bool(const std::string&)>& holds, const std::string& handedOver = {});
// Whether the record was written by this process.
bool recordOfThisProcess(const RecordRead& leftover);
// Replaces the record read as `was` with `owed` (or removes it when nothing
// is owed), unless someone wrote another since.
void replaceRecord(const std::filesystem::path& path, const RecordRead& was, const Owed& owed, const std::string& mark);

// Holds the records of one data folder against every other writer of this
// user's (another host, a guard): a lock file beside the record. Waits
// `seconds` at most (0: one try); a lock that is not had by then is done
// without.
class RecordLock {
 public:
  explicit RecordLock(const std::filesystem::path& record, double seconds = 5);
  ~RecordLock();
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;
  bool had() const { return had_; }
  // Whether it was tried at all: not when the folder does not stand yet.
  bool tried() const { return tried_; }

 private:
  int fd_ = -1;
  bool had_ = false;
  bool tried_ = false;
};

// The record of what this process owes on its server, at the record's own
// name while no one else's stands there, beside it otherwise (another
// server's or another host's record is that server's or host's to give
// back). One write at a time, in this process and between hosts.
//
// Only the owner writes its own record while it runs (every other writer
// leaves a live owner's record alone), so keeping it needs no other
// process's leave. Only claiming the record's own name takes the lock
// between hosts, and only if it is had within a moment; otherwise the
// record stands beside it, which the guard and the next run read as well.
// A host whose lock another process holds (one stuck in a give-back) thus
// taps and stops as always, and is never muted with nothing recorded.
class OwedRecord {
 public:
  // How long a give-back of what others left waits for the lock between
  // hosts (on the worker, never with the in-process lock held) before it
  // goes on without it.
  static constexpr double lockWaitSeconds = 1;
  // How long a write of our own waits for the lock to claim the record's
  // own name: one let go a moment later (a guard or a host ending its
  // give-back) is had; one held longer is not waited for.
  static constexpr double claimWaitSeconds = 0.25;

  OwedRecord(std::filesystem::path path, std::string owner) : path_(std::move(path)), owner_(std::move(owner)) {}

  // Without a path there is no record (and no guard).
  bool none() const { return path_.empty(); }
  const std::filesystem::path& path() const { return path_; }

  // For a give-back of records others left: held across a read, the
  // give-back it leads to, and the write. The lock between hosts is waited
  // for first, `lockWaitSeconds` at most, without the in-process lock, so
  // a write or a stop meanwhile is not held up by it. Taken before the
  // server loop's lock, never inside it.
  class Hold {
   public:
    explicit Hold(OwedRecord& record);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    OwedRecord& record_;
    RecordLock betweenHosts_;
    std::lock_guard<std::mutex> inProcess_;
  };

  // For a write of this process's own record: one at a time in this
  // process, and no wait for another process beyond the claim's moment.
  // Taken before the server loop's lock, never inside it.
  class Write {
   public:
    explicit Write(OwedRecord& record) : inProcess_(record.mutex_) {}

   private:
    std::lock_guard<std::mutex> inProcess_;
  };

  // Everything at the record's name and beside it; something in its place
  // that is no record of ours is told of once.
  std::vector<RecordFound> readAll();
  // Under a Hold or a Write: keeps `text` (what this process owes on the
  // server of `mark`; empty: nothing) as its record, and, under a Hold
  // only, removes the records `given` back here that no one rewrote since
  // (what they still owed is in `text`).
  void store(const std::string& text, const std::string& mark, const std::vector<RecordFound>& given);

 private:
  const std::filesystem::path path_;
  const std::string owner_;
  std::mutex mutex_;
  // Under `mutex_`: a Hold of this process has waited for the lock between
  // hosts, and whether it has it.
  bool waited_ = false;
  bool lockedHere_ = false;
  // Under the hold: where this process's record stands; empty while it has
  // none.
  std::filesystem::path at_;
  bool complained_ = false;
  bool toldBeside_ = false;
};

}  // namespace platform::linux::pulse
