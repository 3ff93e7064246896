#include "platform/linux/pulse_audio_system.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pulse/context.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <cmath>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "core/asio_queue.h"
#include "core/bounded_file.h"
#include "core/log.h"
#include "tests/support/built_path.h"
#include "tests/support/child_output.h"
#include "tests/support/pulse_server.h"
#include "tests/support/sound_records.h"
#include "tests/support/temp_home.h"
#include "tests/support/tone_player.h"
#include "tests/support/wait.h"

namespace platform::linux {
namespace pulse_audio_system_test {

using tavrin::test::anyRecord;
using tavrin::test::Heard;
using tavrin::test::PulseServer;
using tavrin::test::SoundServerKind;
using tavrin::test::TonePlayer;
using tavrin::test::waitUntil;

constexpr tavrin::AudioFormat floatStereo{48000, 2, tavrin::SampleFormat::float32, true};

// What a recorder of ours delivered, newest last. Owned by the fixture:
// destroying a recorder leaves the fragments already handed to its queue,
// which run after the test's own locals have gone.
struct Collected {
  std::mutex mutex;
  std::vector<float> samples;
  // The frames of each fragment.
  std::vector<size_t> cycles;

  AudioSystem::IOProc proc() {
    return [this](const IOCycle& cycle) {
      if (cycle.buffers.empty() || !cycle.buffers[0]) return;
      const auto& bytes = *cycle.buffers[0];
      std::lock_guard lock(mutex);
      cycles.push_back(bytes.size() / floatStereo.bytesPerFrame());
      const size_t at = samples.size();
      samples.resize(at + bytes.size() / sizeof(float));
      std::memcpy(samples.data() + at, bytes.data(), (samples.size() - at) * sizeof(float));
    };
  }
  void clear() {
    std::lock_guard lock(mutex);
    samples.clear();
  }
  // The last `seconds` of what came.
  std::vector<float> last(double seconds) {
    std::lock_guard lock(mutex);
    const size_t wanted = size_t(seconds * 48000) * 2;
    if (samples.size() < wanted) return {};
    return {samples.end() - ptrdiff_t(wanted), samples.end()};
  }
  // Whether the last 0.2 s carry a tone of `hz` near `level`.
  bool hears(double hz, float level) {
    const auto window = last(0.2);
    return !window.empty() && std::fabs(Heard::frequency(window) - hz) < 3 &&
           std::fabs(Heard::peak(window) - level) < 0.05f;
  }
};

// A job that holds `queue` up until released, also when the test ends
// early.
class Hold {
 public:
  explicit Hold(const tavrin::QueuePtr& queue) {
    queue->post([released = released_] { waitUntil([&] { return released->load(); }); });
  }
  ~Hold() { release(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  void release() { *released_ = true; }

 private:
  std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
};

// One private server of each kind for the suite; every test leaves it as
// it found it: the null sink "tavrin_null" as the speakers and the default
// output.
struct PulseAudioSystemTest : ::testing::TestWithParam<SoundServerKind> {
  static inline std::unique_ptr<PulseServer> pulse;
  static void TearDownTestSuite() { pulse.reset(); }

  tavrin::test::TempHome home;
  std::filesystem::path record = home.paths().appSupport() / "sound-moved.json";
  std::shared_ptr<tavrin::ThreadPool> pool = std::make_shared<tavrin::ThreadPool>(2);
  tavrin::QueuePtr worker = tavrin::AsioQueue::make(pool, "worker");
  tavrin::QueuePtr audio = tavrin::AsioQueue::make(pool, "audio");
  std::unique_ptr<TonePlayer> player;
  // Outlives the test body: TearDown stops the pool before it goes.
  std::deque<Collected> collected;

  void SetUp() override {
    std::string why;
    if (!PulseServer::ensure(pulse, GetParam(), &why)) GTEST_SKIP() << "no private sound server here: " << why;
  }
  void TearDown() override {
    player.reset();
    pool->stop();
  }

  std::shared_ptr<PulseAudioSystem> connect(std::string server = {}) {
    PulseAudioSystem::Setup setup;
    setup.server = server.empty() ? pulse->server() : server;
    setup.record = record;
    setup.worker = worker;
    setup.retrySeconds = 0.05;
    return PulseAudioSystem::make(setup);
  }
  Collected& collector() { return collected.emplace_back(); }
  // A connected system while a player plays the tone on the default
  // output, whose name goes into `output`; none when one of them failed.
  std::shared_ptr<PulseAudioSystem> connectedWhileTheTonePlays(std::optional<std::string>& output) {
    auto system = connect();
    if (!waitUntil([&] { return system->connected(); })) return nullptr;
    player = TonePlayer::start(pulse->server(), 440, 0.3f);
    if (!player || system->defaultOutput(output) != 0 || !output) return nullptr;
    return system;
  }
  // Whether everything posted on the worker before now has run.
  bool workerCaughtUp() {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    worker->post([ran] { *ran = true; });
    return waitUntil([&] { return ran->load(); });
  }
  bool speakersPlay(float level) { return pulse->plays(level); }
  std::vector<std::string> oursOnTheServer() {
    std::vector<std::string> ours;
    for (const auto& name : pulse->sinks()) {
      if (PulseAudioSystem::isOurs(name)) ours.push_back(name);
    }
    return ours;
  }
  // A started recorder of `sink` (the default output when none) into `heard`.
  std::optional<AudioSystem::RecorderID> recording(AudioSystem& system, std::optional<AudioSystem::SinkID> sink,
                                                   Collected& heard) {
    AudioSystem::RecorderID recorder = 0;
    if (system.createRecorder(sink, floatStereo, 0, audio, heard.proc(), recorder) != 0) return std::nullopt;
    if (system.startRecorder(recorder) != 0) return std::nullopt;
    return recorder;
  }
  // A started recorder of the default output into `heard` that hears the
  // tone of a player that plays it, the player stopped again.
  std::optional<AudioSystem::RecorderID> hearingTheDefault(AudioSystem& system, Collected& heard) {
    const auto recorder = recording(system, std::nullopt, heard);
    player = TonePlayer::start(pulse->server(), 440, 0.3f);
    const bool heardIt = recorder && player && waitUntil([&] { return heard.hears(440, 0.3f); });
    player.reset();
    if (!heardIt) return std::nullopt;
    return recorder;
  }
  // Whether `heard` hears the tone of a new player on the default output.
  bool hearsANewPlayer(Collected& heard) {
    player = TonePlayer::start(pulse->server(), 440, 0.3f);
    heard.clear();
    return player && waitUntil([&] { return heard.hears(440, 0.3f); });
  }
  std::string defaultSink() {
    auto text = pulse->pactl({"get-default-sink"}).value_or("");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
};

// On PulseAudio alone: what needs no server, and what reads figures that
// only PulseAudio shows (a sink's configured latency).
using PulseAudioSystemOnPulseAudio = PulseAudioSystemTest;

TEST_P(PulseAudioSystemTest, TheTapHearsWhatTheSpeakersNoLongerPlayAndGivesItBack) {
  auto system = connect();
  ASSERT_TRUE(waitUntil([&] { return system->connected(); }));
  player = TonePlayer::start(pulse->server(), 440, 0.3f);
  ASSERT_TRUE(player);
  ASSERT_TRUE(speakersPlay(0.3f));

  std::optional<std::string> output;
  ASSERT_EQ(system->defaultOutput(output), 0);
  EXPECT_EQ(output, std::string(PulseServer::sink));
  AudioSystem::SinkID sink = 0;
  ASSERT_EQ(system->createSink({"Tavrin Veru", floatStereo}, *output, sink), 0);
  const std::string ours = PulseAudioSystem::sinkName(record.parent_path(), 0);
  EXPECT_EQ(oursOnTheServer(), std::vector<std::string>{ours});
  tavrin::AudioFormat format;
  ASSERT_EQ(system->sinkFormat(sink, format), 0);
  EXPECT_EQ(format, floatStereo);

  Collected& tap = collector();
  const auto recorder = recording(*system, sink, tap);
  ASSERT_TRUE(recorder);
  ASSERT_EQ(system->redirectPlayback(sink), 0);
  EXPECT_TRUE(waitUntil([&] { return tap.hears(440, 0.3f); }));
  EXPECT_TRUE(speakersPlay(0));
  // The desktop's volume keys act on the default output, which stays the
  // speakers: never on the tap.
  EXPECT_EQ(defaultSink(), PulseServer::sink);
  EXPECT_TRUE(anyRecord(record));

  // A program that starts now on the speakers by name (as the server's
  // remembered routes start it) is moved to the tap, and the speakers,
  // listened to from before it starts, hear not one sample of it.
  player.reset();
  auto speakers = pulse->record();
  ASSERT_TRUE(speakers);
  std::vector<float> speakersHeard;
  std::thread listening([&] { speakersHeard = speakers->read(2.0); });
  auto second = TonePlayer::start(pulse->server(), 440, 0.3f, PulseServer::sink);
  ASSERT_TRUE(second);
  tap.clear();
  EXPECT_TRUE(waitUntil([&] { return tap.hears(440, 0.3f); }));
  listening.join();
  ASSERT_FALSE(speakersHeard.empty());
  EXPECT_LT(Heard::peak(speakersHeard), 0.001f);

  // The speakers are muted while the tap stands; the mute the host asks
  // for (the device's leaving) is the one they get back, and is what the
  // host reads meanwhile. Unmuted by the desktop's mute key, they are their
  // user's from then on: the key works, the host's mute lands on them
  // as on any output, and nothing of ours is given back to them.
  auto speakersMuted = [&] {
    return pulse->pactl({"get-sink-mute", PulseServer::sink}).value_or("").find("yes") != std::string::npos;
  };
  auto speakersAsTheHostSees = [&]() -> std::optional<PulseAudioSystem::Output> {
    for (const auto& output : system->outputs().value_or(std::vector<PulseAudioSystem::Output>{})) {
      if (output.name == PulseServer::sink) return output;
    }
    return std::nullopt;
  };
  EXPECT_TRUE(speakersMuted());
  ASSERT_TRUE(speakersAsTheHostSees());
  EXPECT_FALSE(speakersAsTheHostSees()->muted);
  EXPECT_TRUE(system->setOutputMuted(speakersAsTheHostSees()->index, true));
  EXPECT_TRUE(speakersAsTheHostSees()->muted);
  EXPECT_TRUE(speakersMuted());
  EXPECT_TRUE(system->setOutputMuted(speakersAsTheHostSees()->index, false));
  EXPECT_TRUE(speakersMuted());
  ASSERT_TRUE(pulse->pactl({"set-sink-mute", PulseServer::sink, "0"}));
  EXPECT_TRUE(waitUntil([&] { return !speakersMuted(); }));
  EXPECT_FALSE(speakersAsTheHostSees()->muted);
  EXPECT_TRUE(system->setOutputMuted(speakersAsTheHostSees()->index, true));
  EXPECT_TRUE(speakersMuted());
  EXPECT_TRUE(system->setOutputMuted(speakersAsTheHostSees()->index, false));
  EXPECT_FALSE(speakersMuted());

  // A volume set on the tap's sink is put back: the level stays.
  ASSERT_TRUE(pulse->pactl({"set-sink-volume", ours, "50%"}));
  ASSERT_TRUE(pulse->pactl({"set-sink-mute", ours, "1"}));
  tap.clear();
  EXPECT_TRUE(waitUntil([&] {
    const auto window = tap.last(0.5);
    return !window.empty() && std::fabs(20 * std::log10(Heard::peak(window) / 0.3f)) < 0.5;
  }));
  EXPECT_NE(pulse->pactl({"get-sink-volume", ours}).value_or("").find("100%"), std::string::npos);
  player = std::move(second);

  ASSERT_EQ(system->restorePlayback(sink), 0);
  EXPECT_EQ(system->destroyRecorder(*recorder), 0);
  EXPECT_EQ(system->destroySink(sink), 0);
  EXPECT_TRUE(speakersPlay(0.3f));
  EXPECT_EQ(defaultSink(), PulseServer::sink);
  EXPECT_TRUE(oursOnTheServer().empty());
  EXPECT_FALSE(anyRecord(record));
  // Twice, or on what is gone: no harm.
  EXPECT_EQ(system->restorePlayback(sink), 0);
  EXPECT_NE(system->destroySink(sink), 0);
}

// The latency the server runs the sink `name` at, in microseconds (0 when
// it does not say).
double configuredLatency(const PulseServer& pulse, const std::string& name) {
  const auto text = pulse.pactl({"list", "sinks"}).value_or("");
  const auto at = text.find("Name: " + name + "\n");
  if (at == std::string::npos) return 0;
  const auto configured = text.find("configured ", text.find("Latency: ", at));
  return configured == std::string::npos ? 0 : std::atof(text.c_str() + configured + 11);
}

// A player with a desktop player's buffer: the tap's sink runs at the
// latency its recorder asks (one unit for the first sound, two while it
// plays on), as the speakers do for the same recorder, not at what the
// player's buffer would let it.
TEST_P(PulseAudioSystemOnPulseAudio, TheTapsSinkRunsAtItsRecordersLatencyAsTheSpeakersDo) {
  auto system = connect();
  ASSERT_TRUE(waitUntil([&] { return system->connected(); }));
  player = TonePlayer::start(pulse->server(), 440, 0.3f);
  ASSERT_TRUE(player);
  const double unit = 1024 / 48000.0 * 1e6;
  auto recorderOf = [&](std::optional<AudioSystem::SinkID> sink, Collected& heard) {
    AudioSystem::RecorderID recorder = 0;
    EXPECT_EQ(system->createRecorder(sink, floatStereo, 1024, audio, heard.proc(), recorder), 0);
    EXPECT_EQ(system->startRecorder(recorder), 0);
    return recorder;
  };

  Collected& plain = collector();
  const auto untapped = recorderOf(std::nullopt, plain);
  ASSERT_TRUE(waitUntil([&] { return plain.hears(440, 0.3f); }));
  const double speakers = configuredLatency(*pulse, PulseServer::sink);
  system->destroyRecorder(untapped);

  std::optional<std::string> output;
  ASSERT_EQ(system->defaultOutput(output), 0);
  AudioSystem::SinkID sink = 0;
  ASSERT_EQ(system->createSink({"Tavrin Veru", floatStereo}, *output, sink), 0);
  Collected& tapped = collector();
  const auto recorder = recorderOf(sink, tapped);
  ASSERT_EQ(system->redirectPlayback(sink), 0);
  ASSERT_TRUE(waitUntil([&] { return tapped.hears(440, 0.3f); }));
  const double tap = configuredLatency(*pulse, PulseAudioSystem::sinkName(record.parent_path(), 0));
  EXPECT_GT(speakers, 0);
  EXPECT_LE(speakers, 2 * unit + 1000);
  EXPECT_GT(tap, 0);
  EXPECT_LE(tap, speakers + 1000);
  // While the sound plays on, two units come at a time (a reader held up
  // gets more at once, never less): each hand-over wakes the host.
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard lock(tapped.mutex);
    return tapped.cycles.size() >= 30;
  }));
  {
    std::lock_guard lock(tapped.mutex);
    const auto steady =
        std::count_if(tapped.cycles.begin() + 5, tapped.cycles.end(), [](size_t frames) { return frames >= 2048; });
    EXPECT_GE(steady, ptrdiff_t(tapped.cycles.size() - 5) * 9 / 10) << testing::PrintToString(tapped.cycles);
  }

  ASSERT_EQ(system->restorePlayback(sink), 0);
  system->destroyRecorder(recorder);
  system->destroySink(sink);
  EXPECT_TRUE(speakersPlay(0.3f));
}

// A recorder of ours that starts alone on a virtual default output has
// the output start its clock again, so that it hears the output at once
// rather than after the block in progress. The restart would cost whoever
// records that output already about a millisecond of it, so a recording
// there (the user's own, from another program, or another of ours) is
// left unbroken and the new recorder waits instead.
TEST_P(PulseAudioSystemOnPulseAudio, ARecorderStartingOnTheDefaultOutputBreaksNoRecordingOfIt) {
  auto system = connect();
  auto theirs = connect();
  ASSERT_TRUE(waitUntil([&] { return system->connected() && theirs->connected(); }));
  player = TonePlayer::start(pulse->server(), 440, 0.3f);
  ASSERT_TRUE(player);
  for (auto* owner : {theirs.get(), system.get()}) {
    SCOPED_TRACE(owner == system.get() ? "another of ours records" : "another program records");
    Collected& first = collector();
    const auto recorder = recording(*owner, std::nullopt, first);
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(waitUntil([&] { return first.hears(440, 0.3f); }));
    auto frames = [&] {
      std::lock_guard lock(first.mutex);
      return first.samples.size() / 2;
    };
    const size_t from = frames();
    for (int start = 0; start < 3; ++start) {
      Collected& next = collector();
      const auto another = recording(*system, std::nullopt, next);
      ASSERT_TRUE(another);
      ASSERT_TRUE(waitUntil([&] { return next.hears(440, 0.3f); }));
      system->destroyRecorder(*another);
    }
    const size_t until = frames();
    ASSERT_TRUE(waitUntil([&] { return frames() >= until + 24000; }));
    std::vector<float> after;
    {
      std::lock_guard lock(first.mutex);
      after.assign(first.samples.begin() + ptrdiff_t(from * 2), first.samples.end());
    }
    EXPECT_TRUE(Heard::brokenPeriods(after).empty()) << testing::PrintToString(Heard::brokenPeriods(after));
    EXPECT_NEAR(Heard::frequency(after), 440, 1);
    owner->destroyRecorder(*recorder);
  }
}

TEST_P(PulseAudioSystemTest, TheDefaultOutputsRecorderFollowsTheDefaultAndTheWatchersHearOfIt) {
  auto module = pulse->pactl({"load-module", "module-null-sink", "sink_name=headset", "rate=48000", "channels=2"});
  ASSERT_TRUE(module);
  while (!module->empty() && module->back() == '\n') module->pop_back();
  auto system = connect();
  auto told = std::make_shared<std::atomic<int>>(0);
  system->watchAudioOutput(audio, [told] { ++*told; });
  Collected& heard = collector();
  // Made before the server answers: it records once it does.
  const auto recorder = recording(*system, std::nullopt, heard);
  ASSERT_TRUE(recorder);
  player = TonePlayer::start(pulse->server(), 440, 0.3f);
  auto headset = TonePlayer::start(pulse->server(), 660, 0.2f, "headset");
  ASSERT_TRUE(player && headset);
  EXPECT_TRUE(waitUntil([&] { return heard.hears(440, 0.3f); }));
  EXPECT_EQ(*told, 0);
  // (A program on the default output would follow it to the headset.)
  player.reset();

  ASSERT_TRUE(pulse->makeDefault("headset"));
  EXPECT_TRUE(waitUntil([&] { return *told == 1; }));
  EXPECT_TRUE(waitUntil([&] { return heard.hears(660, 0.2f); }));
  std::optional<std::string> output;
  ASSERT_EQ(system->defaultOutput(output), 0);
  EXPECT_EQ(output, std::string("headset"));

  ASSERT_TRUE(pulse->makeDefault(PulseServer::sink));
  EXPECT_TRUE(waitUntil([&] { return *told == 2; }));
  EXPECT_EQ(system->destroyRecorder(*recorder), 0);
  headset.reset();
  EXPECT_TRUE(pulse->pactl({"unload-module", *module}));
}

// An output that goes and comes back under its name (a server started
// again brings its outputs back a moment after it answers): the recorder of
// the default output, whose stream failed meanwhile, records it again,
// though the default output's name never changed.
TEST_P(PulseAudioSystemTest, TheDefaultOutputGoneAndBackUnderItsNameIsRecordedAgain) {
  auto system = connect();
  ASSERT_TRUE(waitUntil([&] { return system->connected(); }));
  Collected& heard = collector();
  const auto recorder = hearingTheDefault(*system, heard);
  ASSERT_TRUE(recorder);

  ASSERT_TRUE(pulse->remakeSpeakers());
  EXPECT_TRUE(hearsANewPlayer(heard));
  system->destroyRecorder(*recorder);
}

// Whether `part` is, sample for sample, one stretch of `whole` (both
// interleaved stereo).
bool isStretchOf(const std::vector<float>& part, const std::vector<float>& whole) {
  for (size_t at = 0; at + part.size() <= whole.size(); at += 2) {
    if (std::equal(part.begin(), part.end(), whole.begin() + ptrdiff_t(at))) return true;
  }
  return false;
}

// A loaded machine stops the desktop's player and our reader for a while:
// the player's buffer carries the speakers through, and what the reader
// missed waits for it on the server, in order, so the recording holds the
// tone unbroken: sample for sample what a second recorder, never held,
// got. Where the server itself broke the tone (a loaded machine starves
// PipeWire's graph now and then, and each stream then misses a slightly
// different stretch), the reader hears those breaks and no others.
TEST_P(PulseAudioSystemTest, AStalledPlayerAndAStalledReaderLeaveTheRecordedToneUnbroken) {
  Collected& heard = collector();
  Collected& clock = collector();
  auto system = connect();
  ASSERT_TRUE(waitUntil([&] { return system->connected(); }));
  player = TonePlayer::start(pulse->server(), 440, 0.3f);
  ASSERT_TRUE(player);
  // The reader under test, on a queue this test holds up; a second one
  // tells how much sound the server played meanwhile.
  AudioSystem::RecorderID reader = 0, timer = 0;
  ASSERT_EQ(system->createRecorder(std::nullopt, floatStereo, 1024, audio, heard.proc(), reader), 0);
  ASSERT_EQ(system->createRecorder(std::nullopt, floatStereo, 0, worker, clock.proc(), timer), 0);
  ASSERT_EQ(system->startRecorder(reader), 0);
  ASSERT_EQ(system->startRecorder(timer), 0);
  ASSERT_TRUE(waitUntil([&] { return heard.hears(440, 0.3f) && clock.hears(440, 0.3f); }));
  auto played = [&] {
    std::lock_guard lock(clock.mutex);
    return clock.samples.size() / 2;
  };
  size_t from = 0;
  {
    std::lock_guard lock(heard.mutex);
    from = heard.samples.size();
  }

  Hold held(audio);
  const size_t stopped = played();
  ASSERT_EQ(kill(player->pid(), SIGSTOP), 0);
  // The player stays stopped for less than its buffer lasts, however late
  // a loaded machine tells this test what the server played: a player
  // stopped for longer runs dry, and the speakers truly break. The reader
  // stays held until the server played at least 0.1 s past it.
  waitUntil([&] { return played() >= stopped + 4800; }, TonePlayer::bufferMilliseconds / 2000.0);
  kill(player->pid(), SIGCONT);
  const bool waited = waitUntil([&] { return played() >= stopped + 4800; });
  held.release();
  ASSERT_TRUE(waited);
  ASSERT_TRUE(waitUntil([&] { return played() >= stopped + 48000; }));

  std::vector<float> after;
  {
    std::lock_guard lock(heard.mutex);
    after.assign(heard.samples.begin() + ptrdiff_t(from), heard.samples.end());
  }
  EXPECT_GE(after.size(), size_t(2 * 40000));
  // The second recorder has had what the first one got, and more.
  const size_t taken = played();
  ASSERT_TRUE(waitUntil([&] { return played() >= taken + 24000; }));
  std::vector<float> served;
  {
    std::lock_guard lock(clock.mutex);
    served = clock.samples;
  }
  const auto broken = Heard::brokenPeriods(after);
  const auto brokenServed = Heard::brokenPeriods(served);
  if (brokenServed.empty()) {
    EXPECT_TRUE(isStretchOf(after, served)) << "broken at " << testing::PrintToString(broken);
  } else {
    EXPECT_LE(broken.size(), brokenServed.size()) << "broken at " << testing::PrintToString(broken)
                                                  << ", by the server at " << testing::PrintToString(brokenServed);
  }
  // Handed over in whole units of what it asked for, however the server
  // cut the fragments.
  std::lock_guard lock(heard.mutex);
  for (const size_t frames : heard.cycles) ASSERT_EQ(frames % 1024, 0u) << frames;
  EXPECT_NEAR(Heard::frequency(after), 440, 1);
  system->destroyRecorder(reader);
  system->destroyRecorder(timer);
}

TEST_P(PulseAudioSystemOnPulseAudio, NoServerIsOneLineAndRefusedCalls) {
  tavrin::LogCapture log;
  auto system = connect("unix:/nonexistent/tavrin-no-server");
  ASSERT_TRUE(log.waitFor("sound: no sound server (", 10));
  std::optional<std::string> output;
  EXPECT_NE(system->defaultOutput(output), 0);
  AudioSystem::SinkID sink = 0;
  EXPECT_NE(system->createSink({"Tavrin Veru", floatStereo}, "x", sink), 0);
  // A recorder of the default output waits for a server; a sink's cannot.
  AudioSystem::RecorderID recorder = 0;
  EXPECT_EQ(system->createRecorder(
                std::nullopt, floatStereo, 0, audio, [](const IOCycle&) {}, recorder),
            0);
  EXPECT_EQ(system->startRecorder(recorder), 0);
  EXPECT_NE(system->createRecorder(
                7, floatStereo, 0, audio, [](const IOCycle&) {}, recorder),
            0);
  system.reset();
  // It tried every 50 ms meanwhile, without a word.
  EXPECT_EQ(log.count("sound: "), 1u);
}

TEST_P(PulseAudioSystemTest, AServerThatRestartsIsRecordedAgainAndTheWatchersHear) {
  tavrin::LogCapture log;
  auto system = connect();
  auto told = std::make_shared<std::atomic<int>>(0);
  system->watchAudioOutput(audio, [told] { ++*told; });
  Collected& heard = collector();
  const auto recorder = hearingTheDefault(*system, heard);
  ASSERT_TRUE(recorder);

  ASSERT_TRUE(pulse->restart());
  ASSERT_TRUE(log.waitFor("sound: the sound server is back", 10));
  // Once, or again for each output PipeWire brings back after its pulse
  // server answers.
  EXPECT_TRUE(waitUntil([&] { return *told >= 1; }));
  EXPECT_TRUE(hearsANewPlayer(heard));
  EXPECT_EQ(log.count("sound: the sound server went away"), 1u);
  EXPECT_EQ(log.count("sound: "), 2u);
  system->destroyRecorder(*recorder);
}

// A second sink takes the redirect over from the first: the streams go
// straight across, the speakers hear nothing meanwhile, and giving back the
// first afterwards does nothing.
TEST_P(PulseAudioSystemTest, ASecondSinkTakesTheStreamsStraightFromTheFirst) {
  std::optional<std::string> output;
  const auto system = connectedWhileTheTonePlays(output);
  ASSERT_TRUE(system);
  AudioSystem::SinkID first = 0, second = 0;
  ASSERT_EQ(system->createSink({"Tavrin Veru", floatStereo}, *output, first), 0);
  Collected& firstHeard = collector();
  Collected& secondHeard = collector();
  const auto firstRecorder = recording(*system, first, firstHeard);
  ASSERT_TRUE(firstRecorder);
  ASSERT_EQ(system->redirectPlayback(first), 0);
  ASSERT_TRUE(waitUntil([&] { return firstHeard.hears(440, 0.3f); }));

  auto speakers = pulse->record();
  ASSERT_TRUE(speakers);
  std::vector<float> speakersHeard;
  std::thread listening([&] { speakersHeard = speakers->read(1.5); });
  ASSERT_EQ(system->createSink({"Tavrin Veru", floatStereo}, *output, second), 0);
  const auto secondRecorder = recording(*system, second, secondHeard);
  ASSERT_TRUE(secondRecorder);
  ASSERT_EQ(system->redirectPlayback(second), 0);
  EXPECT_EQ(system->restorePlayback(first), 0);
  EXPECT_EQ(system->destroyRecorder(*firstRecorder), 0);
  EXPECT_EQ(system->destroySink(first), 0);
  secondHeard.clear();
  EXPECT_TRUE(waitUntil([&] { return secondHeard.hears(440, 0.3f); }));
  listening.join();
  ASSERT_FALSE(speakersHeard.empty());
  EXPECT_LT(Heard::peak(speakersHeard), 0.001f);
  EXPECT_TRUE(anyRecord(record));

  ASSERT_EQ(system->restorePlayback(second), 0);
  EXPECT_EQ(system->destroyRecorder(*secondRecorder), 0);
  EXPECT_EQ(system->destroySink(second), 0);
  EXPECT_TRUE(speakersPlay(0.3f));
  // Once the speakers read as given back after they settled.
  EXPECT_TRUE(waitUntil([&] { return !anyRecord(record); }));
}

// The device asks for sound again while the give-back of its last tap
// still settles (the connection's passes over what is owed run on the
// worker meanwhile, and let the server's lock go while they wait for its
// answers), and then goes: the mute the host asked to keep is what the
// speakers keep. Asked at once, and once the speakers play again, a few
// times each: the passes meet the new tap at other moments.
TEST_P(PulseAudioSystemTest, AMuteKeptByATapMadeWhileTheLastGiveBackSettlesIsWhatTheSpeakersKeep) {
  std::optional<std::string> output;
  const auto system = connectedWhileTheTonePlays(output);
  ASSERT_TRUE(system);
  auto speakersMuted = [&] {
    return pulse->pactl({"get-sink-mute", PulseServer::sink}).value_or("").find("yes") != std::string::npos;
  };
  auto speakersIndex = [&]() -> std::optional<uint32_t> {
    for (const auto& found : system->outputs().value_or(std::vector<PulseAudioSystem::Output>{})) {
      if (found.name == PulseServer::sink) return found.index;
    }
    return std::nullopt;
  };
  auto tap = [&](AudioSystem::SinkID& sink, std::optional<AudioSystem::RecorderID>& recorder) {
    ASSERT_EQ(system->createSink({"Tavrin Veru", floatStereo}, *output, sink), 0);
    recorder = recording(*system, sink, collector());
    ASSERT_TRUE(recorder);
    ASSERT_EQ(system->redirectPlayback(sink), 0);
  };
  auto giveBack = [&](AudioSystem::SinkID sink, AudioSystem::RecorderID recorder) {
    system->restorePlayback(sink);
    EXPECT_EQ(system->destroyRecorder(recorder), 0);
    EXPECT_EQ(system->destroySink(sink), 0);
  };
  for (int round = 0; round < 6; ++round) {
    const bool atOnce = round % 2 == 0;
    SCOPED_TRACE(atOnce ? "at once" : "once the speakers play again");
    AudioSystem::SinkID first = 0, second = 0;
    std::optional<AudioSystem::RecorderID> firstRecorder, secondRecorder;
    ASSERT_NO_FATAL_FAILURE(tap(first, firstRecorder));
    ASSERT_TRUE(waitUntil(speakersMuted));
    giveBack(first, *firstRecorder);
    if (!atOnce) {
      ASSERT_TRUE(waitUntil([&] { return !speakersMuted(); }));
    }
    ASSERT_NO_FATAL_FAILURE(tap(second, secondRecorder));
    const auto speakers = speakersIndex();
    ASSERT_TRUE(speakers);
    EXPECT_TRUE(system->setOutputMuted(*speakers, true));
    giveBack(second, *secondRecorder);
    EXPECT_TRUE(waitUntil([&] { return !anyRecord(record); }));
    EXPECT_TRUE(workerCaughtUp());
    EXPECT_TRUE(speakersMuted());
    ASSERT_TRUE(pulse->pactl({"set-sink-mute", PulseServer::sink, "0"}));
    ASSERT_TRUE(waitUntil([&] { return !speakersMuted(); }));
  }
}

// Many streams of another program, each a sink input on the default
// output; their process is another one as far as the server can tell.
class ManyStreams {
 public:
  ManyStreams(const std::string& server, int count) {
    loop_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_lock(loop_);
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_PROCESS_ID, "1");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "many streams", properties);
    pa_proplist_free(properties);
    pa_context_set_state_callback(
        context_,
        [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        loop_);
    pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
    pa_threaded_mainloop_start(loop_);
    while (pa_context_get_state(context_) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
      pa_threaded_mainloop_wait(loop_);
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    for (int i = 0; i < count && pa_context_get_state(context_) == PA_CONTEXT_READY; ++i) {
      pa_stream* stream = pa_stream_new(context_, "silence", &spec, nullptr);
      if (stream && pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) == 0) {
        streams_.push_back(stream);
      } else if (stream) {
        pa_stream_unref(stream);
      }
    }
    pa_threaded_mainloop_unlock(loop_);
  }
  ~ManyStreams() {
    pa_threaded_mainloop_stop(loop_);
    for (auto* stream : streams_) pa_stream_unref(stream);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
  }
  bool ready() {
    pa_threaded_mainloop_lock(loop_);
    bool all = !streams_.empty();
    for (auto* stream : streams_) all = all && pa_stream_get_state(stream) == PA_STREAM_READY;
    pa_threaded_mainloop_unlock(loop_);
    return all;
  }

 private:
  pa_threaded_mainloop* loop_;
  pa_context* context_;
  std::vector<pa_stream*> streams_;
};

// The server ends while fifty streams move onto the tap, at a few moments
// of the move: the calls end with an error, nothing of ours is touched after
// it went (the sanitizer build watches), and once it is back the system
// works on the new one.
TEST_P(PulseAudioSystemTest, TheServerEndingWhileFiftyStreamsMoveHarmsNothing) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto system = connect();
    ASSERT_TRUE(waitUntil([&] { return system->connected(); }));
    {
      ManyStreams streams(pulse->server(), 50);
      // On PipeWire fifty new streams took 2 to 6 s to be ready on a
      // machine loaded to 12, and more than 10 s loaded to 35.
      ASSERT_TRUE(waitUntil([&] { return streams.ready(); }, 60));
      std::optional<std::string> output;
      ASSERT_EQ(system->defaultOutput(output), 0);
      AudioSystem::SinkID sink = 0;
      ASSERT_EQ(system->createSink({"Tavrin Veru", floatStereo}, *output, sink), 0);
      const std::string ours = PulseAudioSystem::sinkName(record.parent_path(), 0);
      std::atomic<bool> moved{false};
      std::thread moving([&] {
        system->redirectPlayback(sink);
        moved = true;
      });
      // At once, once the record stands (the moves are asked next), or
      // once the first stream is on the tap.
      if (round == 1) waitUntil([&] { return moved || anyRecord(record); });
      if (round == 2) {
        waitUntil([&] {
          return moved || pulse->pactl({"list", "short", "sink-inputs"}).value_or("").find("\t" + std::string("1")) !=
                              std::string::npos;
        });
      }
      pulse->stop();
      moving.join();
      system->restorePlayback(sink);
      system->destroySink(sink);
    }
    ASSERT_TRUE(pulse->restart());
    ASSERT_TRUE(waitUntil([&] { return system->connected(); }));
    std::optional<std::string> output;
    EXPECT_EQ(system->defaultOutput(output), 0);
    EXPECT_EQ(output, std::string(PulseServer::sink));
    std::error_code ignored;
    std::filesystem::remove(record, ignored);
  }
}

// A child that taps (with or without a guard) and is killed.
struct Killed {
  pid_t pid = 0;
  bool tapping = false;
};

Killed startTapper(const std::string& server, const std::filesystem::path& record, const std::string& guard) {
  Killed child;
  const auto spawned =
      tavrin::test::spawnWithOutput({tavrin::test::builtPath(TAVRIN_SOUND_TAP_CHILD), server, record.string(), guard});
  if (!spawned) return child;
  child.pid = spawned->pid;
  std::string line;
  char c = 0;
  while (read(spawned->output, &c, 1) == 1 && c != '\n') line += c;
  close(spawned->output);
  child.tapping = line == "tapping";
  return child;
}

void killAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Whether the monitor of `sink` hears sound of a peak near `level` (0: is
// silent) within a loose deadline.
bool sinkPlays(const PulseServer& pulse, const std::string& sink, float level) {
  return waitUntil([&] {
    const auto recorder = pulse.record(sink + ".monitor");
    const auto heard = recorder ? recorder->read(0.1) : std::vector<float>{};
    return !heard.empty() && (level == 0 ? Heard::peak(heard) < 0.001f : std::fabs(Heard::peak(heard) - level) < 0.05f);
  });
}

TEST_P(PulseAudioSystemTest, AKilledTappersGuardGivesTheSoundBackAndTheNextStartCleansWhatIsLeft) {
  auto module = pulse->pactl({"load-module", "module-null-sink", "sink_name=headset", "rate=48000", "channels=2"});
  ASSERT_TRUE(module);
  while (!module->empty() && module->back() == '\n') module->pop_back();
  player = TonePlayer::start(pulse->server(), 440, 0.3f);
  ASSERT_TRUE(player);
  ASSERT_TRUE(speakersPlay(0.3f));

  // With its guard: the speakers play again without anyone starting, and
  // a program that started on the headset while the tap stood plays there
  // again, not on the speakers.
  auto guarded = startTapper(pulse->server(), record, tavrin::test::builtPath(TAVRIN_SOUND_GUARD));
  ASSERT_TRUE(guarded.tapping);
  EXPECT_TRUE(speakersPlay(0));
  auto late = TonePlayer::start(pulse->server(), 660, 0.2f, "headset");
  ASSERT_TRUE(late);
  // The stream is in the record (the headset, muted by the tap, is there
  // from the start).
  EXPECT_TRUE(waitUntil([&] {
    for (const auto& found : pulse::readRecords(record)) {
      for (const auto& [stream, from] : found.leftover.owed.moved) {
        if (from == "headset") return true;
      }
    }
    return false;
  }));
  EXPECT_TRUE(sinkPlays(*pulse, "headset", 0));
  killAndReap(guarded.pid);
  EXPECT_TRUE(speakersPlay(0.3f));
  EXPECT_TRUE(sinkPlays(*pulse, "headset", 0.2f));
  EXPECT_TRUE(waitUntil([&] { return oursOnTheServer().empty(); }));
  EXPECT_TRUE(waitUntil([&] { return defaultSink() == PulseServer::sink; }));
  EXPECT_TRUE(waitUntil([&] { return !anyRecord(record); }));
  late.reset();
  EXPECT_TRUE(pulse->pactl({"unload-module", *module}));

  // Without one, the next start gives back what the record says.
  auto bare = startTapper(pulse->server(), record, "");
  ASSERT_TRUE(bare.tapping);
  // Another host on the same data folder, while this one lives: its record
  // and its tap are left alone.
  {
    auto other = connect();
    ASSERT_TRUE(waitUntil([&] { return other->connected(); }));
    // Its look at the record runs on the worker, before this.
    ASSERT_TRUE(workerCaughtUp());
    EXPECT_TRUE(speakersPlay(0));
    EXPECT_TRUE(anyRecord(record));
    EXPECT_EQ(oursOnTheServer().size(), 1u);
  }
  killAndReap(bare.pid);
  ASSERT_TRUE(speakersPlay(0));
  EXPECT_EQ(oursOnTheServer().size(), 1u);
  tavrin::LogCapture log;
  auto next = connect();
  EXPECT_TRUE(log.waitFor("sound: gave back the sound a run before left muted", 10));
  EXPECT_TRUE(speakersPlay(0.3f));
  EXPECT_TRUE(oursOnTheServer().empty());
  EXPECT_EQ(defaultSink(), PulseServer::sink);
  EXPECT_FALSE(anyRecord(record));
}

// Sinks of ours left on the server, each named and marked as a run names
// and marks them: at the next connection, only those whose owner runs are
// kept. An owner runs when it is the same process, not one given its id
// since; a sink of the earlier scheme, named by a process id alone, only
// while that process is also connected as a host of ours. One of this
// process that no tap of it holds is a leftover of its own.
TEST_P(PulseAudioSystemTest, OnlyTheSinksOfOwnersThatRunAreKept) {
  // A process that runs and is no host of ours.
  player = TonePlayer::start(pulse->server(), 440, 0.3f);
  ASSERT_TRUE(player);
  auto system = connect();
  ASSERT_TRUE(waitUntil([&] { return system->connected(); }));
  const std::string self = std::to_string(getpid());
  const std::string stranger = std::to_string(player->pid());
  struct Case {
    const char* what;
    std::string name;
    std::string owner;
    bool kept;
  };
  const std::vector<Case> cases{
      {"another process that runs", PulseAudioSystem::sinkPrefix + std::string("tap.0000000a.0"),
       PulseAudioSystem::ownerMark(player->pid()), true},
      // Ours, left by a give-back the server did not answer: gone once it does.
      {"this process, held by no tap of it", PulseAudioSystem::sinkPrefix + std::string("tap.0000000e.0"),
       PulseAudioSystem::ownerMark(getpid()), false},
      {"its id, another start", PulseAudioSystem::sinkPrefix + std::string("tap.0000000b.0"), self + ":1", false},
      {"no owner", PulseAudioSystem::sinkPrefix + std::string("tap.0000000c.0"), "", false},
      {"a mark that is none", PulseAudioSystem::sinkPrefix + std::string("tap.0000000d.0"), ":" + self, false},
      {"earlier scheme, a host of ours", PulseAudioSystem::sinkPrefix + self + ".3", "", true},
      {"earlier scheme, the id of no host", PulseAudioSystem::sinkPrefix + stranger, "", false},
  };
  std::vector<std::string> modules;
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"load-module", "module-null-sink", "sink_name=" + c.name};
    if (!c.owner.empty())
      arguments.push_back(std::string("sink_properties=") + PulseAudioSystem::ownerProperty + "=" + c.owner);
    auto module = pulse->pactl(arguments);
    ASSERT_TRUE(module) << c.what;
    modules.push_back(module->substr(0, module->find('\n')));
  }
  auto next = connect();
  ASSERT_TRUE(waitUntil([&] { return next->connected(); }));
  // Its look at what is left runs on the worker, before this.
  ASSERT_TRUE(workerCaughtUp());
  const auto left = oursOnTheServer();
  for (const auto& c : cases) {
    EXPECT_EQ(std::find(left.begin(), left.end(), c.name) != left.end(), c.kept) << c.what;
  }
  for (const auto& module : modules) pulse->pactl({"unload-module", module});
}

INSTANTIATE_TEST_SUITE_P(Servers, PulseAudioSystemTest, ::testing::ValuesIn(tavrin::test::everySoundServer),
                         tavrin::test::SoundServerName());
INSTANTIATE_TEST_SUITE_P(Servers, PulseAudioSystemOnPulseAudio, ::testing::Values(SoundServerKind::pulseAudio),
                         tavrin::test::SoundServerName());

}  // namespace pulse_audio_system_test
}  // namespace platform::linux
