#pragma once

#include <sys/types.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/audio_system.h"

struct pa_context;
struct pa_sink_input_info;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;

namespace platform::linux {

// The desktop's sound server, through libpulse's asynchronous API on a
// thread of its own (PulseAudio itself, or PipeWire through pipewire-pulse).
//
// The tap's sink is a null sink named "tavrin_veru.<host>.<n>" (shown as
// "Tavrin Veru"), which carries the name of the output it stands for and
// its owner (process id and start time) in its properties. <host> stands
// for the data folder and <n> is 0 or 1, whichever is free on the server
// (a leftover of ours holding one is removed first), so a host's taps take
// turns between the same two names, run after run: the
// server's saved settings (PulseAudio's device-restore, WirePlumber's
// restore-stream) keep an entry for every sink name they ever saw, and
// nothing lets a client remove one. It is never the default output: the desktop's volume keys act
// on the default, and the device's level must not follow them (a volume set
// on the sink itself is put back at once). While playback is redirected onto
// it, every stream that appears or moves elsewhere is moved onto it from the
// server's own event, and every other output is muted, so that a stream the
// server starts on one of them (a program it remembers there) plays nothing
// before it is moved. The mute each output had is kept and given back when
// the tap goes; a mute set meanwhile, through outputs()/setOutputMuted() or
// by the desktop's own mute key, changes what is given back, not the output.
// A record in the data folder says where every moved stream came from and
// which mute each output had; a guard program
// ("tavrin-sound-guard") started beside this process gives all that back
// when this process ends without doing so (killed, crashed), and the next
// connection of any run gives back what the record of a run that is gone
// left and removes every sink of ours whose process is gone. A record or a
// sink of a host that still runs (two hosts on one data folder) is left
// alone.
//
// Every blocking call ends within `callSeconds` however the server behaves,
// and holds the server's lock only while it talks to the server: the record
// is written and the guard started outside it. A server that lets one call
// run out of time (stopped, hung) is silent: every later call fails at once
// until it answers a question asked without waiting, so nothing waits on it
// for longer than one deadline.
//
// The give-back keeps in the record what the server has not confirmed (a
// stream not moved back, a mute not given back) and removes the record only
// once nothing is left; what a silent server left is given back once it
// answers again, or by the guard, or by the next run. The record names the
// server it was written on, this user and its owner as the sink does: a
// record of another server or user, or of another host that still runs, or
// anything but a regular file of this user's, is left alone. A record
// stands at its own name while no one else's does; where another server's
// or another host's stands, ours is written beside it ("<name>.<tag>.json",
// the tag from the server and the owner), and the next connection and the
// guard read both.
//
// Only an output this process muted is muted while the tap stands and given
// back: one muted already stays its user's, and one its user unmutes (or
// mutes again) meanwhile is its user's from then on, left as they set it.
//
// A recorder of the default output that starts alone on a null sink of
// PulseAudio (a virtual output, which renders ahead in long blocks and
// does not cut one short for a recorder) restarts that sink's clock, so
// that it hears the output at once; with another program's recording of
// that output, which the restart would cost a millisecond, it waits.
//
// Without a server it logs one line and tries again every few seconds,
// without a word; a server that goes away is tried again the same way, and
// once it is back the recorders record again and the output watchers are
// told. Every blocking call answers "connection refused" while there is no
// server.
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
  // How long the guard keeps trying a server that does not answer before it
  // leaves the record to the next run.
  static constexpr double guardPatienceSeconds = 600;
  // The longest streams wait to be moved onto a sink of ours until the
  // server's session manager (PipeWire's) has linked our recorder to it.
  static constexpr double tapLinkSeconds = 0.5;
  // The record is never read beyond this.
  static constexpr size_t recordLimit = 1 << 20;

  // The start of every sink name of ours (earlier runs named theirs by
  // their process id: "tavrin_veru.<pid>" and "tavrin_veru.<pid>.<n>").
  static constexpr const char* sinkPrefix = "tavrin_veru.";
  // The property of our sink naming the output it stands for.
  static constexpr const char* outputProperty = "tavrin.output";
  // The property of our sink naming its owner: "<pid>:<start>", the start
  // as /proc gives it, so a process id used again is no owner.
  static constexpr const char* ownerProperty = "tavrin.owner";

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
  bool setOutputMuted(uint32_t index, bool muted);
  Status createRecorder(std::optional<SinkID> sink, const tavrin::AudioFormat& format, uint32_t unitFrames,
                        tavrin::QueuePtr queue, IOProc proc, RecorderID& recorder) override;
  Status startRecorder(RecorderID recorder) override;
  Status destroyRecorder(RecorderID recorder) override;
  void watchAudioOutput(tavrin::QueuePtr queue, std::function<void()> onChange) override;

  // Whether `name` is a sink of ours (this run's or another's).
  static bool isOurs(const std::string& name);
  // The name of this process as a sink's owner: "<pid>:<start>".
  static std::string ownerMark(pid_t pid);
  // Whether the owner `mark` names still runs (the same process, not one
  // given its id since).
  static bool ownerRuns(const std::string& mark);
  // The sink name of `slot` for a host whose data folder is `folder`.
  static std::string sinkName(const std::filesystem::path& folder, unsigned slot);
  // What the record left on the server it names.
  enum class GiveBack {
    // Nothing is left: the record is gone.
    done,
    // The server answered but not all could be given back (an output that
    // is gone, a record of another server or another user's): left.
    left,
    // The server did not answer (in time): all is left.
    noAnswer,
  };
  // Gives back on the server `server` what the record at `record` left
  // (the streams it moved, the mutes it set), removes the sinks of ours
  // whose process is gone, and keeps in the record only what is left. Used
  // by the guard.
  static GiveBack giveBackLeftovers(const std::filesystem::path& record, const std::string& server,
                                    const std::filesystem::path& cookie = {});
  // The guard's work: waits until `pipe` closes, then gives back, trying
  // again while the server does not answer (for `guardPatienceSeconds`).
  static int runGuard(int pipe, const std::filesystem::path& record, const std::string& server,
                      const std::filesystem::path& cookie = {});
  // The cookie a client of ours uses where `home` keeps our files: the
  // user's own when there is one (read, never written), otherwise one in
  // `home`, so nothing is written outside it.
  static std::filesystem::path cookieIn(const std::filesystem::path& home);

  struct Recorder;

  // What a give-back still owes: the streams on a sink of ours and where
  // each came from, and the mute each output we muted gets back.
  struct Owed {
    std::string sink;
    // The sink's owner ("<pid>:<start>"); empty when a record of a run that
    // named its sink by its process id left it.
    std::string owner;
    std::string output;
    std::map<uint32_t, std::string> moved;
    std::map<std::string, bool> silenced;
    bool empty() const { return moved.empty() && silenced.empty(); }
  };
  // A record as it was read, and where it was read from the data folder.
  struct Leftover;
  struct Found;
  // Under the loop's lock: whether the server let a call run out of time.
  struct Silence {
    bool silent = false;
    std::function<void()> wentSilent;
  };

 private:
  explicit PulseAudioSystem(Setup setup);
  void start();

  // With the loop's lock held.
  void connectLocked();
  void scheduleRetryLocked();
  void contextStateLocked();
  void dropContextLocked();
  void serverInfoLocked(const std::string& defaultSink);
  void subscriptionLocked(unsigned facility, unsigned type, uint32_t index);
  void openLocked(Recorder& recorder);
  void closeLocked(Recorder& recorder);
  void readLocked(Recorder& recorder);
  // Restarts the clock of a virtual output that a fresh recorder of ours
  // records alone (see above). Waits for the server: not on its thread.
  void quickenFreshLocked();
  // The same from the worker, for a caller on the server's thread.
  void quickenFreshSoonLocked();
  // Opens the started recorders of the default output that have no stream.
  void openWaitingLocked();
  void streamEventLocked(uint32_t index);
  // The sink a stream plays on, or asked for while it is not linked yet.
  uint32_t meantSinkLocked(const pa_sink_input_info& info) const;
  void sinkEventLocked(unsigned type, uint32_t index);
  // An output's state as the server tells it while the tap stands: a new
  // output that plays is silenced; one we silenced that someone else
  // unmuted since our mute (it was looked up after we asked, `asks` being
  // the ask-count then) is its user's from then on, left as they set it.
  // Whether what is kept changed.
  bool silenceLocked(uint32_t index, const std::string& name, bool muted, uint64_t asks);
  // Mutes every output the tap silences, all at once.
  void muteSilencedLocked();
  // Whether the server has linked a recorder of ours to our sink `sink`
  // (it has had sound); none without one.
  std::optional<bool> tapLinkedLocked(SinkID sink) const;
  // Whether `name` is a sink this process made and has not destroyed.
  bool ownSinkLocked(const std::string& name) const;
  void notifyWatchers();
  // Outside the loop's lock.
  void writeRecord();
  void ensureGuard();
  // The record as it stands now, for writeRecord; empty without a redirect.
  std::string recordLocked() const;
  // A stream came onto the tap: the record is written again, soon.
  void recordFollowedLocked();
  // On the worker.
  void afterConnect(uint64_t connection);
  // On the worker: gives back what is owed (what a give-back of ours left,
  // what the record of a run that is gone holds), unloads the sinks of ours
  // no tap holds, and keeps the rest owed, in the record too.
  void settleOwed(uint64_t connection);
  // Writes what is owed as the record, or removes the record of ours.
  void keepOwed();
  // With recordMutex_ held: keeps `text` (what this process owes on the
  // server of `mark`; empty: nothing) as its record, and removes the
  // records `given` back here that no one rewrote since (what they still
  // owed is in `text`).
  void storeOwed(const std::string& text, const std::string& mark, const std::vector<Found>& given);
  // Whether `name` (whose owner is `owner`) is a sink this process made
  // that no tap of it holds.
  bool unheldLocked(const std::string& name, const std::string& owner) const;
  // A call ran out of time: said once, and the server is asked whether it
  // is back without waiting.
  void wentSilentLocked();
  void askWhetherBackLocked();

  Setup setup_;
  pa_threaded_mainloop* loop_ = nullptr;

  // Under the loop's lock.
  pa_context* context_ = nullptr;
  pa_time_event* retry_ = nullptr;
  bool ready_ = false;
  // The context failed and waits to be dropped at the next try.
  bool failing_ = false;
  bool everConnected_ = false;
  bool absenceLogged_ = false;
  uint64_t connection_ = 0;
  // The server's default output, and the last one that was not ours.
  std::string serverDefault_;
  std::string realOutput_;
  // Our sinks by module index: their names.
  std::map<SinkID, std::string> sinks_;
  // Every sink's name by its index, as the server's events keep it.
  std::map<uint32_t, std::string> sinkNames_;
  std::map<RecorderID, std::unique_ptr<Recorder>> recorders_;
  RecorderID nextRecorder_ = 1;
  // This process as a sink's owner.
  const std::string ownMark_;
  // The redirect in force: onto which sink, the default before, and where
  // each moved stream came from.
  std::optional<SinkID> redirected_;
  // Its sink's index on the server.
  uint32_t redirectedIndex_ = UINT32_MAX;
  std::string redirectedFrom_;
  std::map<uint32_t, std::string> moved_;
  // Streams that came while the tap stood: the index of the sink each came
  // from (its name is looked up when it is given back).
  std::map<uint32_t, uint32_t> followed_;
  // The outputs muted while the tap stands, by name: the mute their user
  // wants once it goes.
  std::map<std::string, bool> silenced_;
  // When we last asked each of them to be muted (a count of our asks): a
  // state the server tells of that was asked for before then says nothing.
  std::map<std::string, uint64_t> muteAsked_;
  uint64_t muteAsks_ = 0;
  // Outputs whose mute is their user's while the tap stands (muted before,
  // or changed by someone else since we muted them).
  std::set<std::string> usersOwn_;
  // This process's sinks that no tap of it holds (a give-back left them),
  // by index, as the redirect in force found them: their streams are ours.
  std::set<uint32_t> leftovers_;
  // What a give-back of ours (or a run's that is gone) has still to do.
  std::optional<Owed> owed_;
  Silence silence_;
  // Asking whether a silent server is back.
  bool asking_ = false;
  // The server's mark, once known on this connection.
  std::string mark_;
  // The name of the sink being made, not yet among `sinks_`.
  std::string makingSink_;
  // The ask-count at each look at a sink not yet answered, oldest first.
  std::deque<uint64_t> sinkLooks_;
  // Something that is no record of ours stands in the record's place: told
  // once.
  bool recordComplained_ = false;
  // A write of the record is posted to the worker and has not begun.
  bool recordWritePosted_ = false;

  // One write or removal of the record at a time; taken before the loop's
  // lock, never inside it.
  std::mutex recordMutex_;
  // Under recordMutex_: where this process's record stands; empty while
  // it has none.
  std::filesystem::path recordAt_;

  mutable std::mutex watchersMutex_;
  std::vector<std::pair<tavrin::QueuePtr, std::function<void()>>> watchers_;

  mutable std::mutex guardMutex_;
  pid_t guardPid_ = 0;
  int guardPipe_ = -1;
};

}  // namespace platform::linux
