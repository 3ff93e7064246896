#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/audio_system.h"
#include "platform/linux/pulse_marks.h"
#include "platform/linux/pulse_owed_record.h"
#include "platform/linux/pulse_settling.h"

namespace platform::linux {

namespace pulse {
class Connection;
class PlaybackRedirect;
class Recorders;
struct Recorder;
}  // namespace pulse

// The desktop's sound server, through libpulse's asynchronous API on a
// thread of its own (PulseAudio itself, or PipeWire through pipewire-pulse):
// the one face the host sees of the parts in pulse_*.h.
//
// The tap's sink is a null sink named "tavrin_veru.<host>.<n>" (shown as
// "Tavrin Veru"), which carries the name of the output it stands for and
// its owner in its properties. <host> stands for the data folder and <n> is
// 0 or 1, whichever is free (a leftover of ours holding one is removed
// first): the server's saved settings keep an entry for every sink name
// they ever saw, and nothing lets a client remove one. It is never the
// default output, and its level stays at 100 % whoever changes it. While
// playback is redirected onto it (pulse::PlaybackRedirect), every stream
// that appears or moves elsewhere follows onto it and every other output
// is muted.
//
// A record in the data folder (pulse::OwedRecord) says where every moved
// stream came from and which mute each output had; a guard program
// ("tavrin-sound-guard") started beside this process gives all that back
// when this process ends without doing so, and the next connection of any
// run gives back what the record of a run that is gone left and removes
// every sink of ours whose process is gone. A record or a sink of a host
// that still runs is left alone.
//
// Every blocking call ends within `callSeconds` however the server behaves
// (pulse::Connection), and holds the server's lock only while it talks to
// the server: the record is written and the guard started outside it. What
// the server has not confirmed stays in the record, given back once it
// answers again, or by the guard, or by the next run. Every blocking call
// answers "connection refused" while there is no server; none may run on
// the server loop's own thread.
class PulseAudioSystem final : public platform::AudioSystem, public std::enable_shared_from_this<PulseAudioSystem> {
 public:
  struct Setup {
    // The record of moved streams; empty: none (and no guard).
    std::filesystem::path record;
    // The guard program; empty: none.
    std::filesystem::path guard;
    // The server as PULSE_SERVER names it; empty: libpulse's own choice.
    std::string server;
    // Where the launch's give-back and the following of new streams run.
    tavrin::QueuePtr worker;
    tavrin::ClockPtr clock;
    // Seconds between two tries while no server answers.
    double retrySeconds = 2;
    // The client's authentication cookie, read or made there; empty:
    // libpulse's own place (in the user's configuration folder).
    std::filesystem::path cookie;
  };

  // The longest a blocking call waits for the server: a local server
  // answers in milliseconds, and a stop that meets a stopped one must still
  // end well within two seconds.
  static constexpr double callSeconds = 1;
  // How long the guard keeps trying before it leaves the record to the
  // next run.
  static constexpr double guardPatienceSeconds = 600;
  // How soon the guard looks again for a server that is not there.
  static constexpr double guardRetrySeconds = 0.1;
  // The longest streams wait to be moved onto a sink of ours until the
  // server's session manager (PipeWire's) has linked our recorder to it.
  static constexpr double tapLinkSeconds = 0.5;
  static constexpr size_t recordLimit = pulse::recordLimit;
  static constexpr const char* sinkPrefix = pulse::sinkPrefix;
  static constexpr const char* outputProperty = pulse::outputProperty;
  static constexpr const char* ownerProperty = pulse::ownerProperty;

  static std::shared_ptr<PulseAudioSystem> make(Setup setup);
  ~PulseAudioSystem() override;
  PulseAudioSystem(const PulseAudioSystem&) = delete;
  PulseAudioSystem& operator=(const PulseAudioSystem&) = delete;

  // Whether the server answers now.
  bool connected() const;
  // Whether the server let a call run out of time and has not answered since.
  bool silent() const;
  // The guard's process id, 0 while there is none.
  pid_t guardPid() const;

  Status defaultOutput(std::optional<std::string>& name) override;
  Status createSink(const SinkDescription& description, const std::string& output, SinkID& sink) override;
  Status destroySink(SinkID sink) override;
  Status sinkFormat(SinkID sink, tavrin::AudioFormat& format) override;
  Status redirectPlayback(SinkID sink) override;
  Status restorePlayback(SinkID sink) override;

  // The server's outputs as the mute of this machine sees them.
  struct Output {
    uint32_t index = 0;
    std::string name;
    bool muted = false;
    // For a sink of ours: the output it stands for.
    std::string standsFor;
  };
  // Every output, or none when the server did not answer.
  std::optional<std::vector<Output>> outputs();
  // The name of the server's default output, or none.
  std::optional<std::string> serverDefaultOutput();
  // A silenced output stays quiet while the tap stands; the mute set is the
  // one it gets back.
  bool setOutputMuted(uint32_t index, bool muted);
  Status createRecorder(std::optional<SinkID> sink, const tavrin::AudioFormat& format, uint32_t unitFrames,
                        tavrin::QueuePtr queue, IOProc proc, RecorderID& recorder) override;
  Status startRecorder(RecorderID recorder) override;
  Status destroyRecorder(RecorderID recorder) override;
  void watchAudioOutput(tavrin::QueuePtr queue, std::function<void()> onChange) override;

  static bool isOurs(const std::string& name) { return pulse::isOurs(name); }
  static std::string ownerMark(pid_t pid) { return pulse::ownerMark(pid); }
  static bool ownerRuns(const std::string& mark) { return pulse::ownerRuns(mark); }
  static std::string sinkName(const std::filesystem::path& folder, unsigned slot) {
    return pulse::sinkName(folder, slot);
  }
  // What the record left on the server it names.
  enum class GiveBack {
    // Nothing is left: the record is gone.
    done,
    // The server answered and nothing here is owed; a record of another
    // server, another user's or another host's is left alone.
    left,
    // The server answered but not all could be given back (an output the
    // record names is not there, a step it did not confirm): kept in the
    // record, to be tried again.
    owing,
    // The server did not answer (in time): all is left.
    noAnswer,
  };
  // Gives back on the server `server` what the record at `record` left
  // (the streams it moved, the mutes it set), removes the sinks of ours
  // whose process is gone, and keeps in the record only what is left.
  static GiveBack giveBackLeftovers(const std::filesystem::path& record, const std::string& server,
                                    const std::filesystem::path& cookie = {});
  // The guard's work: waits until `pipe` closes, then gives back, trying
  // again while the server does not answer or lacks an output the record
  // names (for `guardPatienceSeconds`), each output as soon as it comes.
  static int runGuard(int pipe, const std::filesystem::path& record, const std::string& server,
                      const std::filesystem::path& cookie = {});
  // The cookie a client of ours uses where `home` keeps our files: the
  // user's own when there is one (read, never written), otherwise one in
  // `home`, so nothing is written outside it.
  static std::filesystem::path cookieIn(const std::filesystem::path& home);

 private:
  explicit PulseAudioSystem(Setup setup);
  void start();

  // The connection's news, with the loop's lock held (on its thread, or at
  // the start).
  void serverReadyLocked(uint64_t epoch);
  void serverLostLocked();
  // On the loop's thread.
  void changedOnLoop(unsigned facility, unsigned type, uint32_t index);
  void streamEventOnLoop(uint32_t index);
  void sinkEventOnLoop(unsigned type, uint32_t index);
  // With the loop's lock held, on any thread.
  void serverInfoLocked(const std::string& defaultSink);
  // Opens the started recorders of the default output that have no stream.
  void openWaitingLocked();
  void openLocked(pulse::Recorder& recorder);
  // The clock look of fresh recorders, from the worker (the loop's thread
  // cannot wait for the server).
  void quickenFreshSoonLocked();
  bool ownSinkLocked(const std::string& name) const;
  // Whether `name` (whose owner is `owner`) is a sink this process made
  // that no tap of it holds.
  bool unheldLocked(const std::string& name, const std::string& owner) const;
  // The record as it stands now; empty without a redirect.
  std::string recordLocked() const;
  // A stream came onto the tap: the record is written again, soon.
  void recordFollowedLocked();
  void postToWorker(std::function<void(PulseAudioSystem&)> work);
  void notifyWatchers();

  // On the worker: what a run before left is given back before anything
  // of this run is made, then the recorders start and the watchers hear
  // that the output may be another.
  void afterConnect(uint64_t epoch);
  // On the worker: gives back what is owed (what a give-back of ours left,
  // what the record of a run that is gone holds), unloads the sinks of ours
  // no tap holds, and keeps the rest owed, in the record too.
  void settleOwed(uint64_t epoch);
  // Under the loop's lock: a give-back pass over what is owed, soon (after
  // `after` seconds; 0: once the worker is free), while something is owed
  // and no tap stands.
  void retryOwedLocked(double after);
  // On the worker: that pass.
  void retryOwed();
  // Outside the loop's lock.
  void keepOwed();
  void writeRecord();
  void ensureGuard();

  Setup setup_;
  // This process as a sink's owner.
  const std::string ownMark_;
  std::unique_ptr<pulse::Connection> connection_;
  std::unique_ptr<pulse::Recorders> recorders_;

  // Under the loop's lock.
  std::unique_ptr<pulse::PlaybackRedirect> redirect_;
  // The server's default output, and the last one that was not ours.
  std::string serverDefault_;
  std::string realOutput_;
  // Our sinks by the number each was given: their names.
  std::map<SinkID, std::string> sinks_;
  // The module that made each of them, and the count of sinks made.
  std::map<SinkID, uint32_t> modules_;
  SinkID sinksMade_ = 0;
  // The name of the sink being made, not yet among `sinks_`.
  std::string makingSink_;
  // What a give-back of ours (or a run's that is gone) has still to do.
  std::optional<pulse::Owed> owed_;
  // When each output last changed: what is owed is given back once it
  // reads so after it settled.
  pulse::Settling settling_;
  // A pass over what is owed is posted, or waits for its time.
  bool owedPassPosted_ = false;
  bool owedTimerSet_ = false;
  // What is owed came of a server that did not answer (or went), of a run
  // before; something of it was given back: said once all of it is true.
  bool owedUnanswered_ = false;
  bool owedOfRunBefore_ = false;
  bool owedGave_ = false;
  // The server's mark, once known on this connection.
  std::string mark_;
  // A write of the record is posted to the worker and has not begun.
  bool recordWritePosted_ = false;

  // Taken before the loop's lock, never inside it.
  pulse::OwedRecord record_;

  mutable std::mutex watchersMutex_;
  std::vector<std::pair<tavrin::QueuePtr, std::function<void()>>> watchers_;

  mutable std::mutex guardMutex_;
  pid_t guardPid_ = 0;
  int guardPipe_ = -1;
};

}  // namespace platform::linux
