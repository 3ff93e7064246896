// The give-back of the tap against a real server that stops answering, and
// the record of what was moved: only ever this server's and this user's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/asio_queue.h"
#include "core/bounded_file.h"
#include "core/log.h"
#include "platform/linux/pulse_audio_system.h"
#include "tests/support/built_path.h"
#include "tests/support/child_output.h"
#include "tests/support/pulse_server.h"
#include "tests/support/sound_records.h"
#include "tests/support/temp_home.h"
#include "tests/support/tone_player.h"
#include "tests/support/wait.h"

namespace platform::linux {
namespace pulse_give_back_test {

using tavrin::test::anyRecord;
using tavrin::test::PulseServer;
using tavrin::test::recordsBeside;
using tavrin::test::SoundServerKind;
using tavrin::test::TonePlayer;
using tavrin::test::waitUntil;
using tavrin::test::writtenRecord;

constexpr tavrin::AudioFormat floatStereo{48000, 2, tavrin::SampleFormat::float32, true};
constexpr const char* speakers = PulseServer::sink;
constexpr const char* headphones = "headphones";

// One server of each kind for the suite, with a second output beside the
// speakers; every test leaves both unmuted, and the server running.
struct PulseGiveBack : ::testing::TestWithParam<SoundServerKind> {
  static inline std::unique_ptr<PulseServer> pulse;
  static void TearDownTestSuite() { pulse.reset(); }

  tavrin::test::TempHome home;
  std::filesystem::path record = home.paths().appSupport() / "sound-moved.json";
  std::shared_ptr<tavrin::ThreadPool> pool = std::make_shared<tavrin::ThreadPool>(2);
  tavrin::QueuePtr worker = tavrin::AsioQueue::make(pool, "worker");
  tavrin::QueuePtr audio = tavrin::AsioQueue::make(pool, "audio");
  std::unique_ptr<TonePlayer> player;
  std::string module;

  void SetUp() override {
    std::string why;
    if (!PulseServer::ensure(pulse, GetParam(), &why)) GTEST_SKIP() << "no private sound server here: " << why;
    auto loaded = pulse->pactl(
        {"load-module", "module-null-sink", std::string("sink_name=") + headphones, "rate=48000", "channels=2"});
    ASSERT_TRUE(loaded);
    module = *loaded;
    while (!module.empty() && module.back() == '\n') module.pop_back();
    ASSERT_TRUE(waitUntil([&] { return muted(headphones).has_value(); }));
  }
  void TearDown() override {
    player.reset();
    if (pulse) {
      pulse->thaw();
      pulse->holdRestores(0);
      if (!module.empty()) pulse->pactl({"unload-module", module});
      pulse->pactl({"set-sink-mute", speakers, "0"});
    }
    pool->stop();
  }

  std::shared_ptr<PulseAudioSystem> connect() {
    PulseAudioSystem::Setup setup;
    setup.server = pulse->server();
    setup.record = record;
    setup.worker = worker;
    setup.retrySeconds = 0.05;
    return PulseAudioSystem::make(setup);
  }
  std::optional<bool> muted(const std::string& sink) {
    const auto text = pulse->pactl({"get-sink-mute", sink});
    if (!text || text->find("Mute:") == std::string::npos) return std::nullopt;
    return text->find("yes") != std::string::npos;
  }
  bool oursGone() {
    for (const auto& name : pulse->sinks()) {
      if (PulseAudioSystem::isOurs(name)) return false;
    }
    return true;
  }
  // Whatever the worker had to do at the connection is done.
  void workerDone() {
    std::atomic<bool> done{false};
    worker->post([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
  }
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The speakers play (the tap silenced them), the headphones are muted by
// their user: the server stops before the give-back. The give-back waits
// one deadline, every call after it fails at once, and what it could not
// do stays in the record; once the server answers again all of it is
// given back by this process without anyone asking.
TEST_P(PulseGiveBack, AServerStoppedAtTheGiveBackCostsOneDeadlineAndGetsAllBackOnceItAnswers) {
  ASSERT_TRUE(pulse->pactl({"set-sink-mute", headphones, "1"}));
  player = TonePlayer::start(pulse->server(), 440, 0.3f);
  ASSERT_TRUE(player);
  ASSERT_TRUE(pulse->plays(0.3f));
  auto system = connect();
  ASSERT_TRUE(waitUntil([&] { return system->connected(); }));
  std::optional<std::string> output;
  ASSERT_EQ(system->defaultOutput(output), 0);
  AudioSystem::SinkID sink = 0;
  ASSERT_EQ(system->createSink({"Tavrin Veru", floatStereo}, *output, sink), 0);
  AudioSystem::RecorderID recorder = 0;
  ASSERT_EQ(system->createRecorder(
                sink, floatStereo, 0, audio, [](const IOCycle&) {}, recorder),
            0);
  ASSERT_EQ(system->startRecorder(recorder), 0);
  ASSERT_EQ(system->redirectPlayback(sink), 0);
  EXPECT_TRUE(pulse->plays(0));
  EXPECT_EQ(muted(speakers), true);
  // Only the output we muted is ours to give back.
  const auto written = nlohmann::json::parse(tavrin::BoundedRead::of(record, PulseAudioSystem::recordLimit).bytes);
  EXPECT_EQ(written["silenced"].size(), 1u) << written.dump();
  EXPECT_EQ(written["user"], getuid());

  tavrin::LogCapture log;
  pulse->freeze();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(system->restorePlayback(sink), 0);
  system->destroyRecorder(recorder);
  system->destroySink(sink);
  const double stop = secondsSince(start);
  EXPECT_TRUE(system->silent());
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_FALSE(system->outputs());
  EXPECT_FALSE(system->serverDefaultOutput());
  // A correctness bound: one deadline and no second, whatever the load.
  EXPECT_LT(stop, 2 * PulseAudioSystem::callSeconds);
  EXPECT_LT(secondsSince(asked), PulseAudioSystem::callSeconds / 2);
  const auto kept = nlohmann::json::parse(tavrin::BoundedRead::of(record, PulseAudioSystem::recordLimit).bytes);
  ASSERT_EQ(kept["silenced"].size(), 1u) << kept.dump();
  EXPECT_EQ(kept["silenced"][0]["sink"], speakers);

  pulse->thaw();
  EXPECT_TRUE(waitUntil([&] { return muted(speakers) == false; }));
  EXPECT_EQ(muted(headphones), true);
  EXPECT_TRUE(waitUntil([&] { return oursGone(); }));
  EXPECT_TRUE(waitUntil([&] { return !anyRecord(record); }));
  EXPECT_TRUE(pulse->plays(0.3f));
  EXPECT_FALSE(system->silent());
  EXPECT_EQ(log.count("sound: the sound server does not answer"), 1u);
  EXPECT_EQ(log.count("sound: the sound server answers again"), 1u);
}

struct Tapper {
  pid_t pid = -1;
  bool tapping = false;
};

// A process that taps with no guard and is then killed: its record and
// its sink stay, the speakers muted.
Tapper killedTapper(const std::string& server, const std::filesystem::path& record) {
  Tapper child;
  const auto spawned =
      tavrin::test::spawnWithOutput({tavrin::test::builtPath(TAVRIN_SOUND_TAP_CHILD), server, record.string(), ""});
  if (!spawned) return child;
  child.pid = spawned->pid;
  std::string line;
  char c = 0;
  while (read(spawned->output, &c, 1) == 1 && c != '\n') line += c;
  close(spawned->output);
  child.tapping = line == "tapping";
  kill(child.pid, SIGKILL);
  while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return child;
}

struct RecordCase {
  const char* name;
  // Changes the record a killed tapper left (at `at`, its text `json`).
  std::function<void(const std::filesystem::path& at, nlohmann::json& json)> change;
  bool applied;
};

void write(const std::filesystem::path& at, const nlohmann::json& json) { std::ofstream(at) << json.dump(); }

const std::vector<RecordCase> recordCases = {
    {"ThisServersIsGivenBack", [](const auto& at, auto& json) { write(at, json); }, true},
    {"AnotherServersIsLeftForIt",
     [](const auto& at, auto& json) {
       json["server"]["socket"] = "/run/user/elsewhere/pulse/native";
       write(at, json);
     },
     false},
    {"AnotherKindOfServerOnThisSocketIsLeftForIt",
     [](const auto& at, auto& json) {
       json["server"]["name"] = json["server"]["name"] == "PipeWire" ? "pulseaudio" : "PipeWire";
       write(at, json);
     },
     false},
    {"AnotherUsersIsLeftAlone",
     [](const auto& at, auto& json) {
       json["user"] = getuid() + 1;
       write(at, json);
     },
     false},
    {"ALinkIsNotFollowed",
     [](const auto& at, auto& json) {
       const auto target = at.parent_path() / "elsewhere.json";
       write(target, json);
       std::filesystem::create_symlink(target, at);
     },
     false},
    // An earlier version's record names no server (nor owner): taken for this one's
    // only while this one still holds the sink it names.
    {"AnUnmarkedOneWhoseSinkIsHereIsGivenBack",
     [](const auto& at, auto& json) {
       json.erase("server");
       json.erase("user");
       json.erase("owner");
       write(at, json);
     },
     true},
    {"AnUnmarkedOneWhoseSinkIsNotHereIsLeftAlone",
     [](const auto& at, auto& json) {
       json.erase("server");
       json.erase("user");
       json.erase("owner");
       json["sink"] = "tavrin_veru.999999999";
       write(at, json);
     },
     false},
};

// A record a run left: given back at the next connection only when it is
// this user's regular file and written on this server.
TEST_P(PulseGiveBack, ARecordIsGivenBackOnlyOnItsOwnServerAndFromAFileOfOurs) {
  for (const auto& c : recordCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(record);
    std::filesystem::remove(record.parent_path() / "elsewhere.json");
    const auto left = killedTapper(pulse->server(), record);
    ASSERT_TRUE(left.tapping);
    ASSERT_EQ(muted(speakers), true);
    ASSERT_EQ(muted(headphones), true);
    const auto written = writtenRecord(record);
    auto json = nlohmann::json::parse(tavrin::BoundedRead::of(written, PulseAudioSystem::recordLimit).bytes);
    std::filesystem::remove(written);
    c.change(record, json);
    const auto before = std::filesystem::symlink_status(record).type();

    auto system = connect();
    ASSERT_TRUE(waitUntil([&] { return system->connected(); }));
    workerDone();
    // The dead run's sink goes whatever its record says.
    EXPECT_TRUE(waitUntil([&] { return oursGone(); }));
    // An output the server has just changed (a desktop's server suspends
    // idle ones) is given back once it has settled.
    if (c.applied) {
      EXPECT_TRUE(waitUntil([&] { return muted(speakers) == false && muted(headphones) == false; }));
    } else {
      EXPECT_EQ(muted(speakers), true);
      EXPECT_EQ(muted(headphones), true);
    }
    // Removed once the outputs read as given back after they settled.
    EXPECT_TRUE(
        waitUntil([&] { return std::filesystem::exists(std::filesystem::symlink_status(record)) == !c.applied; }));
    if (!c.applied) {
      EXPECT_EQ(std::filesystem::symlink_status(record).type(), before);
    }
    system.reset();
    pulse->pactl({"set-sink-mute", speakers, "0"});
    pulse->pactl({"set-sink-mute", headphones, "0"});
  }
  std::filesystem::remove(record);
}

// Another server's record stands where ours would go (the same user's
// other sound server, or a shared home): a tap here, in a run that is
// killed and in one that ends, writes its own beside it, which the next
// connection gives back; the other server's stays as it was, for that
// server.
TEST_P(PulseGiveBack, AnotherServersRecordStaysForItWhileTapsHereKeepTheirsBesideIt) {
  const nlohmann::json elsewhere = {
      {"sink", "tavrin_veru.tap.0badf00d.0"},
      {"owner", "1:1"},
      {"output", "speakers"},
      {"server", {{"socket", "/run/user/elsewhere/pulse/native"}, {"name", "PipeWire"}, {"host", "elsewhere"}}},
      {"user", getuid()},
      {"streams", nlohmann::json::array()},
      {"silenced", {{{"sink", "speakers"}, {"muted", false}}}},
  };
  std::filesystem::create_directories(record.parent_path());
  write(record, elsewhere);
  const auto theirs = tavrin::BoundedRead::of(record, PulseAudioSystem::recordLimit).bytes;

  const auto killed = killedTapper(pulse->server(), record);
  ASSERT_TRUE(killed.tapping);
  EXPECT_EQ(muted(speakers), true);
  EXPECT_EQ(tavrin::BoundedRead::of(record, PulseAudioSystem::recordLimit).bytes, theirs);
  ASSERT_EQ(recordsBeside(record).size(), 1u);

  auto system = connect();
  ASSERT_TRUE(waitUntil([&] { return system->connected(); }));
  workerDone();
  EXPECT_TRUE(waitUntil([&] { return oursGone(); }));
  EXPECT_EQ(muted(speakers), false);
  EXPECT_EQ(muted(headphones), false);
  EXPECT_TRUE(waitUntil([&] { return recordsBeside(record).empty(); }));

  std::optional<std::string> output;
  ASSERT_EQ(system->defaultOutput(output), 0);
  AudioSystem::SinkID sink = 0;
  ASSERT_EQ(system->createSink({"Tavrin Veru", floatStereo}, *output, sink), 0);
  ASSERT_EQ(system->redirectPlayback(sink), 0);
  EXPECT_EQ(recordsBeside(record).size(), 1u);
  EXPECT_EQ(system->restorePlayback(sink), 0);
  EXPECT_EQ(system->destroySink(sink), 0);
  EXPECT_TRUE(waitUntil([&] { return recordsBeside(record).empty(); }));
  EXPECT_EQ(muted(speakers), false);
  EXPECT_EQ(tavrin::BoundedRead::of(record, PulseAudioSystem::recordLimit).bytes, theirs);
}

// A give-back that ran out of time leaves this process's sink on the
// server, the player on it (what would give it back is held up). The next
// tap takes the other name and the player along; the remake after it
// takes the leftover's name back: the server never sees a third name of
// this host's, and everything is given back in the end.
TEST_P(PulseGiveBack, ASinkLeftByAGiveBackIsReplacedAndNoThirdNameIsTaken) {
  std::atomic<bool> release{false};
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = true; }
  } released{release};
  worker->post([&] { waitUntil([&] { return release.load(); }, 120); });
  player = TonePlayer::start(pulse->server(), 440, 0.3f);
  ASSERT_TRUE(player);
  auto system = connect();
  ASSERT_TRUE(waitUntil([&] { return system->connected(); }));
  const auto folder = record.parent_path();
  auto tap = [&](AudioSystem::SinkID& sink, std::atomic<float>* heard) {
    std::optional<std::string> output;
    ASSERT_EQ(system->defaultOutput(output), 0);
    ASSERT_EQ(system->createSink({"Tavrin Veru", floatStereo}, *output, sink), 0);
    AudioSystem::RecorderID recorder = 0;
    ASSERT_EQ(system->createRecorder(
                  sink, floatStereo, 0, audio,
                  [heard](const IOCycle& cycle) {
                    if (!heard || cycle.buffers.empty() || !cycle.buffers[0]) return;
                    const auto& bytes = *cycle.buffers[0];
                    for (size_t i = 0; i + sizeof(float) <= bytes.size(); i += sizeof(float)) {
                      float value;
                      std::memcpy(&value, bytes.data() + i, sizeof value);
                      if (std::fabs(value) > *heard) *heard = std::fabs(value);
                    }
                  },
                  recorder),
              0);
    ASSERT_EQ(system->startRecorder(recorder), 0);
    ASSERT_EQ(system->redirectPlayback(sink), 0);
  };
  AudioSystem::SinkID first = 0;
  ASSERT_NO_FATAL_FAILURE(tap(first, nullptr));
  ASSERT_TRUE(pulse->plays(0));
  pulse->freeze();
  EXPECT_NE(system->restorePlayback(first), 0);
  system->destroySink(first);
  pulse->thaw();
  ASSERT_TRUE(waitUntil([&] { return !system->silent(); }));
  const auto left = pulse->sinks();
  ASSERT_NE(std::find(left.begin(), left.end(), PulseAudioSystem::sinkName(folder, 0)), left.end());

  std::atomic<float> heard{0};
  AudioSystem::SinkID second = 0;
  ASSERT_NO_FATAL_FAILURE(tap(second, &heard));
  // The player came along onto it.
  EXPECT_TRUE(waitUntil([&] { return heard > 0.2f; }));
  AudioSystem::SinkID third = 0;
  ASSERT_NO_FATAL_FAILURE(tap(third, nullptr));
  const auto names = pulse->sinks();
  EXPECT_NE(std::find(names.begin(), names.end(), PulseAudioSystem::sinkName(folder, 0)), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), PulseAudioSystem::sinkName(folder, 1)), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), PulseAudioSystem::sinkName(folder, 2)), names.end());
  system->restorePlayback(second);
  system->destroySink(second);
  EXPECT_EQ(system->restorePlayback(third), 0);
  EXPECT_EQ(system->destroySink(third), 0);
  EXPECT_TRUE(pulse->plays(0.3f));

  release = true;
  EXPECT_TRUE(waitUntil([&] { return oursGone(); }));
  EXPECT_EQ(muted(speakers), false);
  EXPECT_TRUE(waitUntil([&] { return !anyRecord(record); }));
  EXPECT_EQ(pulse->remembered(PulseAudioSystem::sinkName(folder, 2)).size(), 0u);
}

// Whether process `pid` (not a child of ours) has ended.
bool ended(pid_t pid) {
  const auto stat = tavrin::BoundedRead::of("/proc/" + std::to_string(pid) + "/stat", 4096);
  const auto close = stat.bytes.rfind(')');
  return stat.outcome != tavrin::BoundedRead::Outcome::read ||
         (close != std::string::npos && close + 2 < stat.bytes.size() && stat.bytes[close + 2] == 'Z');
}

// The server killed while a host with its guard taps, the host stopped
// while there is none, and the server started again with its speakers a
// while after it answers (as WirePlumber brings the devices, or as a
// PulseAudio whose outputs load late), remembering our mute on them: the
// guard waits for them, and they play again as soon as they are there.
// WirePlumber may restore that mute well after they come (on a loaded
// machine): they play on all the same.
TEST_P(PulseGiveBack, TheGuardGivesBackOutputsThatComeAfterTheServerAnswers) {
  const auto guardFile = home.root() / "guard.pid";
  // The speakers alone: an output that never comes back is waited for
  // until the guard gives up.
  ASSERT_TRUE(pulse->pactl({"unload-module", module}));
  module.clear();
  struct Round {
    double after;
    int restoreHeld;
  };
  std::vector<Round> rounds{{1.0, 0}, {3.0, 0}};
  if (pulse->holdRestores(0)) rounds.push_back({1.0, 700});
  for (const auto [after, restoreHeld] : rounds) {
    SCOPED_TRACE(std::to_string(int(after)) + " s late, restored " + std::to_string(restoreHeld) + " ms after");
    player = TonePlayer::start(pulse->server(), 440, 0.3f);
    ASSERT_TRUE(player);
    ASSERT_TRUE(pulse->plays(0.3f));
    const auto spawned =
        tavrin::test::spawnWithOutput({tavrin::test::builtPath(TAVRIN_SOUND_TAP_CHILD), pulse->server(),
                                       record.string(), tavrin::test::builtPath(TAVRIN_SOUND_GUARD), guardFile});
    ASSERT_TRUE(spawned);
    std::string line;
    char c = 0;
    while (read(spawned->output, &c, 1) == 1 && c != '\n') line += c;
    close(spawned->output);
    pid_t guard = 0;
    std::ifstream(guardFile) >> guard;
    struct EndGuard {
      pid_t pid;
      ~EndGuard() {
        if (pid > 0 && !ended(pid)) kill(pid, SIGKILL);
      }
    } endGuard{guard};
    ASSERT_EQ(line, "tapping");
    ASSERT_GT(guard, 0);
    EXPECT_EQ(muted(speakers), true);
    // WirePlumber saves a change a second after it: the tap's mute is what
    // it restores, and what a held-back restore brings back late.
    if (restoreHeld) {
      ASSERT_TRUE(waitUntil([&] { return pulse->savedMute(speakers) == true; }));
    }

    pulse->stop();
    player.reset();
    kill(spawned->pid, SIGTERM);
    int status = -1;
    while (waitpid(spawned->pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(anyRecord(record));

    // Watched from before the restart: the time the speakers are first seen
    // with their sound back.
    std::atomic<bool> watching{true};
    std::atomic<bool> seenPlaying{false};
    std::chrono::steady_clock::time_point playing;
    std::thread watch([&] {
      while (watching && !seenPlaying) {
        if (muted(speakers) == false) {
          playing = std::chrono::steady_clock::now();
          seenPlaying = true;
        }
      }
    });
    std::chrono::steady_clock::time_point appeared;
    if (restoreHeld) {
      ASSERT_TRUE(pulse->holdRestores(restoreHeld));
    }
    const bool restarted = pulse->restartWithLateSpeakers(after, &appeared);
    pulse->holdRestores(0);
    EXPECT_TRUE(waitUntil([&] { return seenPlaying.load(); }));
    watching = false;
    watch.join();
    ASSERT_TRUE(restarted);
    if (seenPlaying) {
      // A correctness bound (the guard tries again as each sink comes), far
      // from the give-back's own milliseconds.
      EXPECT_LT(std::chrono::duration<double>(playing - appeared).count(), 1.0);
    }
    EXPECT_TRUE(waitUntil([&] { return !anyRecord(record); }));
    EXPECT_TRUE(waitUntil([&] { return ended(guard); }));
    // The guard is gone: nothing would undo a restore that lands now.
    const auto restored = appeared + std::chrono::milliseconds(restoreHeld + 500);
    while (restoreHeld && std::chrono::steady_clock::now() < restored) ASSERT_EQ(muted(speakers), false);
    EXPECT_TRUE(oursGone());
    // A player that starts now plays on the speakers, aloud.
    player = TonePlayer::start(pulse->server(), 440, 0.3f);
    ASSERT_TRUE(player);
    EXPECT_TRUE(pulse->plays(0.3f));
    player.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, PulseGiveBack, ::testing::ValuesIn(tavrin::test::everySoundServer),
                         tavrin::test::SoundServerName());

}  // namespace pulse_give_back_test
}  // namespace platform::linux
