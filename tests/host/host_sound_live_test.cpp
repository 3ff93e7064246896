// The host executable and a private sound server: a null sink stands for the
// speakers and is the default output, a desktop program plays a tone into it,
// and a device on loopback asks for sound and decodes what comes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "client/audio_decoder.h"
#include "core/audio_packet.h"
#include "core/client_message.h"
#include "hostkit/session/token_store.h"
#include "platform/linux/file_defaults.h"
#include "platform/linux/file_keychain.h"
#include "platform/linux/libav_aac_decoder.h"
#include "platform/linux/pulse_audio_system.h"
#include "platform/linux/pulse_owed_record.h"
#include "tests/host/host_process.h"
#include "tests/support/process_status.h"
#include "tests/support/pulse_server.h"
#include "tests/support/sound_records.h"
#include "tests/support/stop_bound.h"
#include "tests/support/temp_home.h"
#include "tests/support/tone_player.h"
#include "tests/support/wait.h"

namespace qel::app {
namespace host_sound_live_test {

using tavrin::test::anyRecord;
using tavrin::test::Heard;
using tavrin::test::PulseServer;
using tavrin::test::SoundServerKind;
using tavrin::test::TonePlayer;
using tavrin::test::waitUntil;

constexpr double toneHz = 440;
constexpr float toneLevel = 0.3f;

// One server for the suite; each test leaves the speakers unmuted and the
// default output as it was.
struct HostSound : ::testing::TestWithParam<SoundServerKind> {
  static inline std::unique_ptr<PulseServer> pulse;
  static void TearDownTestSuite() { pulse.reset(); }
  // The host's log goes into a pipe that holds all these tests' hosts log,
  // read or not.
  static constexpr int logPipeBytes = 1 << 20;

  tavrin::test::TempHome home;
  std::unique_ptr<TonePlayer> player;

  void SetUp() override {
    std::string why;
    if (!PulseServer::ensure(pulse, GetParam(), &why)) GTEST_SKIP() << "no private sound server here: " << why;
    player = TonePlayer::start(pulse->server(), toneHz, toneLevel);
    ASSERT_TRUE(player);
  }
  void TearDown() override {
    player.reset();
    if (pulse) pulse->pactl({"set-sink-mute", PulseServer::sink, "0"});
  }

  std::unique_ptr<HostProcess> launch() {
    return std::make_unique<HostProcess>(HostProcess::Setup{.home = home.root(),
                                                            .stderrPipe = true,
                                                            .stderrPipeBytes = logPipeBytes,
                                                            .environment = {"PULSE_SERVER=" + pulse->server()}});
  }
  std::string token() {
    TokenStore store(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile()));
    return store.token().value_or("");
  }
  bool speakersPlay(float level) { return pulse->plays(level); }
  bool nothingOfOurs() {
    for (const auto& name : pulse->sinks()) {
      if (platform::linux::PulseAudioSystem::isOurs(name)) return false;
    }
    return true;
  }
};

void send(tavrin::test::Device& device, const tavrin::ClientMessage& message) {
  boost::beast::error_code ec;
  device.ws.text(true);
  device.ws.write(boost::asio::buffer(*message.encode()), ec);
}

// Decodes the sound the device receives until `seconds` of it came, as the
// first channel's samples, from the next encoder's start (its first packet
// carries the decoder's configuration; what an earlier one sent and still
// waits in the socket is left out). The silence before the sound starts
// (the tap sends at once; a player's stream moved onto it may first fill its
// buffer again) and the sound's first 300 ms are left out: the codec's
// onset, and on a loaded PipeWire a moved stream that plays a moment, stops
// while its player fills it again, and goes on (seen 60 ms in); empty when
// the connection ends first or nothing comes. What waited in the socket
// when the listening began (a loaded machine lets close to a second of it
// pile up) primes the decoder and is left out too: the caller compares
// what is heard with what the server played from then on. The sound kept
// is what comes once a read waits for the next packet, from two of the
// codec's frames on: a read waits longest after the host was held up, and
// what it sends next may meet what it sent before at a seam.
//
// `midStream`: the encoder that sends now started earlier (the stream went
// on across a restart of the sound server), and its configuration is the
// one every encoder of ours gives at 48 kHz stereo.
std::vector<float> hear(tavrin::test::Device& device, double seconds, bool midStream = false) {
  tavrin::client::AudioDecoder decoder(std::make_shared<platform::linux::LibavAacDecoderFactory>());
  std::vector<float> samples;
  bool started = false;
  size_t skip = 14400;
  bool live = false;
  size_t seam = 2048;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (samples.size() < size_t(seconds * 48000) && std::chrono::steady_clock::now() < deadline) {
    const auto asked = std::chrono::steady_clock::now();
    const auto message = device.read();
    live = live || std::chrono::steady_clock::now() - asked >= std::chrono::milliseconds(5);
    if (!std::holds_alternative<std::string>(message)) return {};
    const auto& bytes = std::get<std::string>(message);
    if (!device.ws.got_binary() || bytes.empty() || uint8_t(bytes[0]) != tavrin::AudioPacket::tag) continue;
    auto packet = tavrin::AudioPacket::decode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    if (packet && midStream && !decoder.hasCodec() && packet->cookie.empty()) packet->cookie = {0x11, 0x90};
    if (!packet || (!decoder.hasCodec() && packet->cookie.empty())) continue;
    const auto buffer = decoder.decode(*packet);
    if (!buffer || buffer->buffers.empty()) continue;
    const uint32_t frames = buffer->usableFrames();
    for (uint32_t i = 0; i < frames; ++i) {
      float value;
      std::memcpy(&value, buffer->buffers[0].data() + size_t(i) * sizeof value, sizeof value);
      started = started || std::fabs(value) > 0.05f;
      if (!started) continue;
      if (skip > 0) {
        --skip;
        continue;
      }
      if (!live) continue;
      if (seam > 0) {
        --seam;
        continue;
      }
      samples.push_back(value);
    }
  }
  return samples;
}

// The breaks of a tone from where its periods broke: broken periods less
// than 50 ms apart are one break (a hole the codec fills with noise breaks
// dozens of periods).
size_t breaks(const std::vector<size_t>& broken) {
  size_t count = 0;
  for (size_t i = 0; i < broken.size(); ++i) {
    if (i == 0 || broken[i] - broken[i - 1] > 2400) ++count;
  }
  return count;
}

// The level of a tone heard: its peak away from where it broke. Where a
// hole meets the tone again the codec rings above the tone's level for a
// frame or two (0.36–0.40 seen for a tone of 0.3, on a loaded PipeWire
// whose moved stream stops a moment while its player fills it again): no
// level of the tone's. Without a break, the peak of all of it.
float levelAwayFromBreaks(const std::vector<float>& heard, const std::vector<size_t>& broken) {
  // Two of the codec's frames either side, and the broken period itself
  // (counted from the first rising zero crossing, within a period of the
  // start).
  constexpr size_t around = 2048;
  constexpr size_t period = 110;
  float level = 0;
  for (size_t i = 0; i < heard.size(); ++i) {
    const bool near = std::any_of(broken.begin(), broken.end(),
                                  [&](size_t at) { return i + around >= at && i <= at + around + 2 * period; });
    if (!near) level = std::max(level, std::fabs(heard[i]));
  }
  return level;
}

// Whether the device hears the tone: its level (see levelAwayFromBreaks)
// near what was played, and, where the server played it whole, its
// frequency within a few hertz and unbroken once the first half second
// after the source started is over (a period or two of slack for the
// codec). A loaded machine starves PipeWire's graph now and then, and the
// tone then breaks on the server itself: the device may hear those breaks,
// and one more at most. What the server played is read meanwhile from the
// sink the device's sound comes from: our tap's (`tapped`) or the
// speakers'.
//
// The tone repeats exactly, so the host's stuck-sound watch takes it for a
// tap that stopped following the output and makes the tap again, once per
// interval. The device may hear a remake as a moment of broken tone (the
// handover, and on PipeWire the streams' move onto the new sink a little
// later): with `host`, whose log tells of the remakes (its standard error,
// read here), breaks within 100 ms of each other are allowed.
testing::AssertionResult hearsTheTone(tavrin::test::Device& device, bool tapped = true, HostProcess* host = nullptr,
                                      bool midStream = false) {
  auto& pulse = *HostSound::pulse;
  std::string source = PulseServer::monitor;
  if (tapped) {
    waitUntil([&] {
      std::vector<std::string> ours;
      for (const auto& name : pulse.sinks()) {
        if (platform::linux::PulseAudioSystem::isOurs(name)) ours.push_back(name);
      }
      if (ours.size() == 1) source = ours.front() + ".monitor";
      return ours.size() == 1;
    });
  }
  auto served = pulse.record(source);
  std::vector<float> played;
  std::thread listening([&] {
    if (served) played = served->read(2.5);
  });
  const auto heard = hear(device, 1.0, midStream);
  listening.join();
  if (heard.empty()) return testing::AssertionFailure() << "no sound came";
  const double hz = Heard::frequency(heard, 1);
  const auto broken = Heard::brokenPeriods(heard, 1);
  const float level = levelAwayFromBreaks(heard, broken);
  const size_t serverBreaks = played.empty() ? 0 : breaks(Heard::brokenPeriods(played));
  const bool remade = host && host->readStderr(0).find("the audio tap repeats the same sound") != std::string::npos;
  const bool shortBreak = !broken.empty() && broken.back() - broken.front() <= 4800;
  const bool whole = serverBreaks == 0 ? std::fabs(hz - toneHz) <= 3 && (broken.size() <= 2 || (remade && shortBreak))
                                       : breaks(broken) <= serverBreaks + 1;
  if (std::fabs(level - toneLevel) > 0.06f || !whole) {
    auto failure = testing::AssertionFailure();
    failure << "heard " << hz << " Hz at " << level << " (peak " << Heard::peak(heard) << "), broken at "
            << broken.size() << " periods:";
    for (size_t i = 0; i < broken.size() && i < 10; ++i) failure << " " << broken[i];
    failure << "; the server broke it " << serverBreaks << " times" << (remade ? "; the tap was made again" : "");
    return failure;
  }
  return testing::AssertionSuccess();
}

// A device that said hello and asked for sound at 128 kbit/s.
bool askForSound(tavrin::test::Device& device, uint16_t port, const std::string& token) {
  if (!helloAnswered(device, port, token, 20)) return false;
  send(device, tavrin::ClientMessage(tavrin::ClientMessage::Audio{128}));
  return true;
}

TEST_P(HostSound, TheDeviceHearsTheToneWhileTheSpeakersAreQuietUntilItWantsNoMoreSound) {
  ASSERT_TRUE(speakersPlay(toneLevel));
  auto host = launch();
  ASSERT_TRUE(host->waitForLink());
  tavrin::test::Device device;
  ASSERT_TRUE(askForSound(device, host->port(), token()));
  EXPECT_TRUE(hearsTheTone(device, true, host.get()));
  EXPECT_TRUE(speakersPlay(0));

  // Sound off: the speakers play again.
  send(device, tavrin::ClientMessage(tavrin::ClientMessage::Audio{0}));
  EXPECT_TRUE(speakersPlay(toneLevel));
  EXPECT_TRUE(waitUntil([&] { return nothingOfOurs(); }));

  // On again, then the device goes: the tone is back on the speakers, which
  // are muted before it gets there, and stay muted for whoever sits there
  // until the sound is given back: their monitor, recorded from before the
  // device left until well after, holds nothing.
  send(device, tavrin::ClientMessage(tavrin::ClientMessage::Audio{128}));
  EXPECT_TRUE(hearsTheTone(device, true, host.get()));
  EXPECT_TRUE(speakersPlay(0));
  auto speakers = pulse->record();
  ASSERT_TRUE(speakers);
  std::vector<float> afterTheLeave;
  std::thread listening([&] { afterTheLeave = speakers->read(2.5); });
  device.ws.close(boost::beast::websocket::close_code::normal);
  EXPECT_TRUE(waitUntil([&] { return nothingOfOurs(); }));
  listening.join();
  ASSERT_FALSE(afterTheLeave.empty());
  // What the host did as the device went (and gave back since) tells why
  // the speakers played.
  std::string errors;
  const auto logged = [&] { return errors += host->readStderr(0.2); };
  EXPECT_LT(Heard::peak(afterTheLeave), 0.001f) << logged();
  EXPECT_TRUE(waitUntil([&] {
    return pulse->pactl({"get-sink-mute", PulseServer::sink}).value_or("").find("yes") != std::string::npos;
  })) << logged();
  // Remembered once muted, so a moment after the mute is seen.
  EXPECT_TRUE(waitUntil([&] {
    return platform::linux::FileDefaults(home.paths().defaultsFile()).string("mutedOutputAfterPhone") ==
           std::string(PulseServer::sink);
  }));
  ASSERT_TRUE(host->terminate(SIGTERM, 20));

  // The next launch gives the muted speakers back.
  auto next = launch();
  ASSERT_TRUE(next->waitForLink());
  EXPECT_TRUE(speakersPlay(toneLevel)) << next->readStderr(0.2);
  ASSERT_TRUE(next->terminate(SIGTERM, 20));
}

TEST_P(HostSound, WithoutMutingTheSpeakersAndTheDeviceBothHearIt) {
  platform::linux::FileDefaults(home.paths().defaultsFile()).set("muteMacWhileSending", false);
  auto host = launch();
  ASSERT_TRUE(host->waitForLink());
  tavrin::test::Device device;
  ASSERT_TRUE(askForSound(device, host->port(), token()));
  EXPECT_TRUE(hearsTheTone(device, false));
  EXPECT_TRUE(speakersPlay(toneLevel));
  EXPECT_TRUE(nothingOfOurs());
  ASSERT_TRUE(host->terminate(SIGTERM, 20));
}

TEST_P(HostSound, AKilledHostLeavesTheSpeakersPlayingAndTheNextLaunchFindsNothingOfOurs) {
  auto host = launch();
  ASSERT_TRUE(host->waitForLink());
  tavrin::test::Device device;
  ASSERT_TRUE(askForSound(device, host->port(), token()));
  EXPECT_TRUE(hearsTheTone(device, true, host.get()));
  ASSERT_TRUE(speakersPlay(0));
  ASSERT_TRUE(host->terminate(SIGKILL, 10));
  // Its guard, with no new launch.
  EXPECT_TRUE(speakersPlay(toneLevel));
  EXPECT_TRUE(waitUntil([&] { return nothingOfOurs(); }));

  auto next = launch();
  ASSERT_TRUE(next->waitForLink());
  EXPECT_TRUE(nothingOfOurs());
  EXPECT_TRUE(speakersPlay(toneLevel));
  ASSERT_TRUE(next->terminate(SIGTERM, 20));
}

// Run after run, each with a tap, a remake (a tone that repeats exactly
// makes the stuck-sound watch fire) and a change of the default output:
// the server's saved settings, which keep an entry for every sink name
// they ever saw, hold no more than the two names this host takes turns
// with.
TEST_P(HostSound, RunAfterRunTheServersSavedSettingsHoldTwoNamesOfOursAtMost) {
  player = TonePlayer::start(pulse->server(), 1000, toneLevel);
  ASSERT_TRUE(player);
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    auto headset = pulse->pactl({"load-module", "module-null-sink", "sink_name=headset", "rate=48000", "channels=2"});
    ASSERT_TRUE(headset);
    HostProcess host(HostProcess::Setup{
        .home = home.root(), .stderrPipe = true, .environment = {"PULSE_SERVER=" + pulse->server()}});
    ASSERT_TRUE(host.waitForLink());
    std::string errors;
    auto logged = [&](const std::string& line) {
      return waitUntil(
          [&] {
            errors += host.readStderr(0.05);
            return errors.find(line) != std::string::npos;
          },
          20);
    };
    tavrin::test::Device device;
    ASSERT_TRUE(askForSound(device, host.port(), token()));
    EXPECT_TRUE(logged("the audio tap repeats the same sound; making it again")) << errors;
    ASSERT_TRUE(pulse->makeDefault("headset"));
    EXPECT_TRUE(logged("audio output changed; making the tap again")) << errors;
    EXPECT_EQ(host.terminate(SIGTERM, 20), 0);
    EXPECT_TRUE(nothingOfOurs());
    ASSERT_TRUE(pulse->makeDefault(PulseServer::sink));
    pulse->pactl({"unload-module", headset->substr(0, headset->find('\n'))});
  }
  const auto names = pulse->remembered(platform::linux::PulseAudioSystem::sinkPrefix);
  EXPECT_GE(names.size(), 1u);
  EXPECT_LE(names.size(), 2u) << ::testing::PrintToString(names);
}

pid_t guardOf(const std::filesystem::path& record);

// One case's host tapping while the headphones are muted by their user:
// its data folder, its record and its guard.
struct Tapping {
  tavrin::test::TempHome place;
  std::filesystem::path record = place.paths().appSupport() / "sound-moved.json";
  std::unique_ptr<HostProcess> host;
  tavrin::test::Device device;
  pid_t guard = 0;
};

// The give-back as the host stops or the device goes, with a second
// output beside the speakers: headphones, muted or not by their user.
struct HostSoundGiveBack : HostSound {
  std::string module;

  void SetUp() override {
    HostSound::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto loaded = pulse->pactl({"load-module", "module-null-sink", "sink_name=headphones", "rate=48000", "channels=2"});
    ASSERT_TRUE(loaded);
    module = *loaded;
    while (!module.empty() && module.back() == '\n') module.pop_back();
    ASSERT_TRUE(waitUntil([&] { return muted("headphones").has_value(); }));
  }
  void TearDown() override {
    if (pulse) {
      pulse->thaw();
      if (!module.empty()) pulse->pactl({"unload-module", module});
    }
    HostSound::TearDown();
  }
  HostProcess::Setup setupFor(tavrin::test::TempHome& place) {
    return {.home = place.root(),
            .stderrPipe = true,
            .stderrPipeBytes = logPipeBytes,
            .environment = {"PULSE_SERVER=" + pulse->server()}};
  }
  // A host of `place` whose device asked for the sound and hears the tone
  // while the speakers are quiet.
  void startTapping(tavrin::test::TempHome& place, std::unique_ptr<HostProcess>& host, tavrin::test::Device& device) {
    host = std::make_unique<HostProcess>(setupFor(place));
    ASSERT_TRUE(host->waitForLink());
    TokenStore store(std::make_shared<platform::linux::FileKeychain>(place.paths().keychainFile()));
    ASSERT_TRUE(askForSound(device, host->port(), store.token().value_or("")));
    EXPECT_TRUE(hearsTheTone(device, true, host.get()));
    ASSERT_TRUE(speakersPlay(0));
  }
  // The same with the headphones muted by their user first, the host's
  // guard found.
  void tapWithTheHeadphonesMuted(Tapping& tapping) {
    ASSERT_TRUE(pulse->pactl({"set-sink-mute", "headphones", "1"}));
    ASSERT_NO_FATAL_FAILURE(startTapping(tapping.place, tapping.host, tapping.device));
    ASSERT_TRUE(waitUntil([&] { return (tapping.guard = guardOf(tapping.record)) > 0; }));
  }
  std::optional<bool> muted(const std::string& sink) {
    const auto text = pulse->pactl({"get-sink-mute", sink});
    if (!text || text->find("Mute:") == std::string::npos) return std::nullopt;
    return text->find("yes") != std::string::npos;
  }
  // Whether `sink` is muted as `wanted` says, and still so a moment later
  // (nothing of ours undoes it).
  bool mutedStays(const std::string& sink, bool wanted) {
    if (!waitUntil([&] { return muted(sink) == wanted; })) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until) {
      if (muted(sink) != wanted) return false;
    }
    return true;
  }
};

// The guard of a host whose record is at `record`, found among this user's
// processes by its arguments; 0 when there is none.
pid_t guardOf(const std::filesystem::path& record) {
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", failed)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline");
    std::string program;
    std::string first;
    std::getline(in, program, '\0');
    std::getline(in, first, '\0');
    if (program.ends_with("tavrin-sound-guard") && first == record.string()) return pid_t(std::stol(name));
  }
  return 0;
}

// A device hears the tone while the headphones are muted by their user;
// the sound server stops half a second before SIGTERM and runs again once
// the host is gone. The host still ends at once, and afterwards every
// output has its own mute, nothing of ours stays and the player is on the
// speakers again: given back by the guard, or by the next launch when the
// guard was killed meanwhile.
TEST_P(HostSoundGiveBack, AServerStoppedAsTheHostStopsGetsEveryMuteAndStreamBack) {
  for (const bool killTheGuard : {false, true}) {
    SCOPED_TRACE(killTheGuard ? "the guard killed" : "the guard");
    Tapping tapping;
    auto& [place, record, host, device, guard] = tapping;
    ASSERT_NO_FATAL_FAILURE(tapWithTheHeadphonesMuted(tapping));

    pulse->freeze();
    // A server that hangs for a while before the stop, not only at it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Until the process ends; the pipe of its log stays open in its guard,
    // whose end the reaping waits for a while.
    const pid_t pid = host->pid();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_TRUE(waitUntil([&] { return tavrin::test::processEnded(pid); }, 20));
    const double stop = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto status = host->terminate(SIGTERM, 20);
    EXPECT_EQ(status, 0);
    EXPECT_LT(stop, tavrin::test::promised(2.0));
    if (killTheGuard) {
      kill(guard, SIGKILL);
      EXPECT_TRUE(waitUntil([&] { return guardOf(record) == 0; }));
    }
    pulse->thaw();
    if (killTheGuard) {
      host = std::make_unique<HostProcess>(setupFor(place));
      ASSERT_TRUE(host->waitForLink());
    }
    EXPECT_TRUE(waitUntil([&] { return muted(PulseServer::sink) == false; }));
    EXPECT_EQ(muted("headphones"), true);
    EXPECT_TRUE(waitUntil([&] { return nothingOfOurs(); }));
    EXPECT_TRUE(speakersPlay(toneLevel));
    EXPECT_TRUE(waitUntil([&] { return !anyRecord(record); }));
    if (killTheGuard) {
      EXPECT_EQ(host->terminate(SIGTERM, 20), 0);
    }
    host.reset();
  }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The sound server killed while a device hears, the headphones muted by
// their user, and started again with its outputs coming 1, 3 or 10 s after
// it answers, each muted as the server saved it (the speakers by our tap).
// The device hears again; once it turns sound off the speakers play within
// 2 s, the headphones stay muted, and nothing of ours is left (no sink, no
// record), after the stop too.
TEST_P(HostSoundGiveBack, AServerStartedAgainWithItsOutputsLateHasItsSoundGivenBackAtSoundOffAndAfterTheStop) {
  for (const double after : {1.0, 3.0, 10.0}) {
    SCOPED_TRACE(after);
    Tapping tapping;
    auto& [place, record, host, device, guard] = tapping;
    ASSERT_NO_FATAL_FAILURE(tapWithTheHeadphonesMuted(tapping));

    player.reset();
    pulse->stop();
    const bool restarted = pulse->restartWithLateOutputs(after, {"headphones"});
    module = pulse->moduleOf("headphones").value_or("");
    ASSERT_TRUE(restarted);
    player = TonePlayer::start(pulse->server(), toneHz, toneLevel);
    ASSERT_TRUE(player);
    // The tap is made again as the outputs come (the default output is
    // another then), and on a loaded PipeWire the player's stream moved
    // onto it may stay silent for seconds while it fills again: listened to
    // again until the device hears the tone whole, within a generous
    // deadline.
    auto heard = hearsTheTone(device, true, host.get(), true);
    const auto hearing = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!heard && std::chrono::steady_clock::now() < hearing) heard = hearsTheTone(device, true, host.get(), true);
    EXPECT_TRUE(heard);
    EXPECT_TRUE(speakersPlay(0));
    EXPECT_EQ(muted("headphones"), true);

    auto givenBack = [&](const char* when) {
      SCOPED_TRACE(when);
      const auto start = std::chrono::steady_clock::now();
      EXPECT_TRUE(waitUntil([&] { return muted(PulseServer::sink) == false; }));
      EXPECT_LT(secondsSince(start), 2.0);
      EXPECT_TRUE(mutedStays("headphones", true));
      EXPECT_TRUE(waitUntil([&] { return nothingOfOurs(); }));
      EXPECT_TRUE(waitUntil([&] { return !anyRecord(record); }));
      EXPECT_TRUE(speakersPlay(toneLevel));
    };
    send(device, tavrin::ClientMessage(tavrin::ClientMessage::Audio{0}));
    givenBack("sound off");
    EXPECT_EQ(host->terminate(SIGTERM, 20), 0);
    givenBack("the stop");
    host.reset();
  }
}

// The host stopped while the sound server is gone, which comes back with
// its outputs 1 or 3 s after it answers (the speakers muted by its saved
// state of our tap, the headphones by their user): the host's guard gives
// the speakers back within 2 s of the outputs, and no record is left.
TEST_P(HostSoundGiveBack, AHostStoppedWhileTheServerIsGoneHasItsGuardGiveBackOutputsThatComeLate) {
  for (const double after : {1.0, 3.0}) {
    SCOPED_TRACE(after);
    Tapping tapping;
    auto& [place, record, host, device, guard] = tapping;
    ASSERT_NO_FATAL_FAILURE(tapWithTheHeadphonesMuted(tapping));

    player.reset();
    pulse->stop();
    EXPECT_EQ(host->terminate(SIGTERM, 20), 0);
    host.reset();
    ASSERT_TRUE(anyRecord(record));
    // Watched from before the restart: when the speakers are first seen
    // with their sound back.
    std::atomic<bool> watching{true};
    std::atomic<bool> seenPlaying{false};
    std::chrono::steady_clock::time_point playing;
    std::thread watch([&] {
      while (watching && !seenPlaying) {
        if (muted(PulseServer::sink) == false) {
          playing = std::chrono::steady_clock::now();
          seenPlaying = true;
        }
      }
    });
    std::chrono::steady_clock::time_point appeared;
    const bool restarted = pulse->restartWithLateOutputs(after, {"headphones"}, &appeared);
    module = pulse->moduleOf("headphones").value_or("");
    EXPECT_TRUE(waitUntil([&] { return seenPlaying.load(); }));
    watching = false;
    watch.join();
    ASSERT_TRUE(restarted);
    if (seenPlaying) {
      EXPECT_LT(std::chrono::duration<double>(playing - appeared).count(), 2.0);
    }
    EXPECT_TRUE(mutedStays(PulseServer::sink, false));
    EXPECT_EQ(muted("headphones"), true);
    EXPECT_TRUE(waitUntil([&] { return !anyRecord(record); }));
    EXPECT_TRUE(waitUntil([&] { return tavrin::test::processEnded(guard); }));
    EXPECT_TRUE(nothingOfOurs());
    player = TonePlayer::start(pulse->server(), toneHz, toneLevel);
    ASSERT_TRUE(player);
    EXPECT_TRUE(speakersPlay(toneLevel));
  }
}

// The headphones' user changes their mute while the tap stands: the key
// works at once (nothing of ours mutes them again) and what they set is
// what they keep after the device went, and after the next launch, which
// gives the speakers (kept quiet after the device went) back.
TEST_P(HostSoundGiveBack, AMuteChangedByItsUserWhileTheTapStandsIsWhatTheOutputKeeps) {
  struct Case {
    const char* name;
    bool before;
    // What the user sets, in order, with what each leaves.
    std::vector<std::pair<std::string, bool>> presses;
  };
  const std::vector<Case> cases{
      {"a mute pressed", false, {{"toggle", false}, {"toggle", true}}},
      {"an unmute", true, {{"0", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(pulse->pactl({"set-sink-mute", "headphones", c.before ? "1" : "0"}));
    tavrin::test::TempHome place;
    std::unique_ptr<HostProcess> host;
    tavrin::test::Device device;
    ASSERT_NO_FATAL_FAILURE(startTapping(place, host, device));
    EXPECT_TRUE(waitUntil([&] { return muted("headphones") == true; }));
    for (const auto& [press, leaves] : c.presses) {
      ASSERT_TRUE(pulse->pactl({"set-sink-mute", "headphones", press}));
      EXPECT_TRUE(mutedStays("headphones", leaves)) << press;
    }
    const bool after = c.presses.back().second;
    device.ws.close(boost::beast::websocket::close_code::normal);
    EXPECT_TRUE(waitUntil([&] { return nothingOfOurs(); }));
    EXPECT_TRUE(mutedStays("headphones", after));
    EXPECT_EQ(muted(PulseServer::sink), true);
    EXPECT_EQ(host->terminate(SIGTERM, 20), 0);
    host = std::make_unique<HostProcess>(setupFor(place));
    ASSERT_TRUE(host->waitForLink());
    EXPECT_TRUE(waitUntil([&] { return muted(PulseServer::sink) == false; })) << host->readStderr(0.2);
    EXPECT_EQ(muted("headphones"), after);
    EXPECT_EQ(host->terminate(SIGTERM, 20), 0);
  }
}

// Whether no record of what a host moved stands in `place`, at the record's
// own name or beside it.
bool noRecordIn(tavrin::test::TempHome& place) {
  const auto record = place.paths().appSupport() / "sound-moved.json";
  return !std::filesystem::exists(record) && platform::linux::pulse::readRecords(record).empty();
}

// Another process (this test) holds the record's lock for the whole
// connection, as a host or guard of the same data folder stuck in a
// give-back would. The device hears the tone while the speakers are quiet;
// stopped, the host ends at once and gives the streams back itself;
// killed, its guard gives the sound back from the record the host kept all
// the same. Once the lock is free, the next launch finds the outputs as
// their user had them and nothing of ours.
TEST_P(HostSoundGiveBack, ARecordLockHeldElsewhereCostsNeitherTheSoundNorTheStop) {
  for (const int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal == SIGTERM ? "stopped" : "killed");
    ASSERT_TRUE(pulse->pactl({"set-sink-mute", "headphones", "1"}));
    tavrin::test::TempHome place;
    const auto record = place.paths().appSupport() / "sound-moved.json";
    std::filesystem::create_directories(record.parent_path());
    const int lock = open((record.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    std::unique_ptr<HostProcess> host;
    tavrin::test::Device device;
    startTapping(place, host, device);
    EXPECT_TRUE(waitUntil([&] { return muted("headphones") == true; }));
    if (!HasFatalFailure()) {
      const pid_t pid = host->pid();
      const auto start = std::chrono::steady_clock::now();
      ASSERT_EQ(kill(pid, signal), 0);
      EXPECT_TRUE(waitUntil([&] { return tavrin::test::processEnded(pid); }, 20));
      const double stop = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::string errors;
      const auto status = host->terminate(SIGTERM, 20, &errors);
      if (signal == SIGTERM) {
        RecordProperty("stopSeconds", std::to_string(stop));
        EXPECT_EQ(status, 0) << errors;
        EXPECT_LT(stop, tavrin::test::promised(2.0)) << errors;
      }
      // While the lock is still held: the streams are back and nothing of
      // ours stays. Killed, the speakers play again (the guard); stopped,
      // they stay quiet for whoever sits there after the device went, until
      // the next launch.
      EXPECT_TRUE(waitUntil([&] { return nothingOfOurs(); }, 20)) << errors;
      EXPECT_TRUE(waitUntil([&] { return muted(PulseServer::sink) == (signal == SIGTERM); }, 20)) << errors;
      EXPECT_EQ(muted("headphones"), true);
      if (signal == SIGKILL) {
        EXPECT_TRUE(speakersPlay(toneLevel));
      }
    }
    close(lock);
    host = std::make_unique<HostProcess>(setupFor(place));
    ASSERT_TRUE(host->waitForLink());
    EXPECT_TRUE(waitUntil([&] { return noRecordIn(place); }));
    EXPECT_EQ(muted(PulseServer::sink), false);
    EXPECT_EQ(muted("headphones"), true);
    EXPECT_TRUE(nothingOfOurs());
    EXPECT_TRUE(speakersPlay(toneLevel));
    EXPECT_EQ(host->terminate(SIGTERM, 20), 0);
    if (HasFatalFailure()) return;
  }
}

// Something that is no record of ours in the record's place (a FIFO that
// nobody writes, a file of a gigabyte): the host says so once, taps as
// always, and ends on SIGTERM. The record is the host's own business, the
// same whichever server it taps.
using HostSoundRecord = HostSound;

TEST_P(HostSoundRecord, ARecordThatIsAFifoOrHugeCostsOneLineAndNothingElse) {
  const std::vector<std::pair<const char*, std::function<bool(const std::filesystem::path&)>>> cases{
      {"fifo", [](const std::filesystem::path& at) { return mkfifo(at.c_str(), 0600) == 0; }},
      {"a gigabyte",
       [](const std::filesystem::path& at) {
         std::ofstream out(at);
         out.close();
         return truncate(at.c_str(), off_t(1) << 30) == 0;
       }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    tavrin::test::TempHome place;
    const auto record = place.paths().appSupport() / "sound-moved.json";
    std::filesystem::create_directories(record.parent_path());
    ASSERT_TRUE(make(record));
    HostProcess host(HostProcess::Setup{
        .home = place.root(), .stderrPipe = true, .environment = {"PULSE_SERVER=" + pulse->server()}});
    ASSERT_TRUE(host.waitForLink());
    tavrin::test::Device device;
    TokenStore store(std::make_shared<platform::linux::FileKeychain>(place.paths().keychainFile()));
    ASSERT_TRUE(askForSound(device, host.port(), store.token().value_or("")));
    const bool heard = hearsTheTone(device);
    EXPECT_TRUE(speakersPlay(0));
    std::string errors;
    EXPECT_EQ(host.terminate(SIGTERM, 20, &errors), 0);
    EXPECT_TRUE(heard) << errors;
    size_t lines = 0;
    for (size_t at = errors.find("is no record of ours"); at != std::string::npos;
         at = errors.find("is no record of ours", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, 1u) << errors;
    // The client's cookie is kept in the host's own folder (no home is
    // named, so no user's cookie is found).
    EXPECT_TRUE(std::filesystem::exists(place.paths().appSupport() / "pulse-cookie"));
    EXPECT_TRUE(waitUntil([&] { return nothingOfOurs(); }));
    pulse->pactl({"set-sink-mute", PulseServer::sink, "0"});
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, HostSound, ::testing::ValuesIn(tavrin::test::everySoundServer),
                         tavrin::test::SoundServerName());
INSTANTIATE_TEST_SUITE_P(Servers, HostSoundGiveBack, ::testing::ValuesIn(tavrin::test::everySoundServer),
                         tavrin::test::SoundServerName());
INSTANTIATE_TEST_SUITE_P(Servers, HostSoundRecord, ::testing::Values(SoundServerKind::pulseAudio),
                         tavrin::test::SoundServerName());

}  // namespace host_sound_live_test
}  // namespace qel::app
