#include "hostkit/session/device_session.h"

#include <gtest/gtest.h>

#include <iostream>

#include "core/log.h"
#include "core/manual_queue.h"
#include "core/server_message.h"
#include "core/weak_call.h"
#include "hostkit/session/admission.h"
#include "hostkit/session/curtain_control.h"
#include "hostkit/session/display_selection.h"
#include "hostkit/session/session_relays.h"
#include "platform/fake/display_services.h"
#include "platform/fake/web_socket.h"
#include "tests/support/function_events.h"
#include "tests/support/recording_services.h"

namespace qel {
namespace device_session_test {

using platform::WebSocketOpcode;
using tavrin::ClientMessage;
using tavrin::ServerMessage;
using FakeConnection = platform::fake::WebSocketConnection;
using Bytes = std::vector<uint8_t>;

const std::string token = "abcdefghijklmnopqrstuvwxyz012345";

tavrin::ClientHello helloWith(std::string offered = token) {
  tavrin::ClientHello hello;
  hello.token = std::move(offered);
  hello.config = {1920, 8, 30};
  return hello;
}

std::string text(const ClientMessage& message) { return *message.encode(); }

using Steps = std::vector<std::string>;

// The session's stream, fit and curtain as the steps they were asked for;
// their state is the test's to set.
struct RecordingStream final : SessionStream {
  RecordingStream(std::shared_ptr<ScreenStreaming> screen, Steps& steps)
      : SessionStream(std::move(screen)), steps(steps) {}
  State& edit() { return state_; }
  void keepMacQuiet() override { steps.push_back("keepMacQuiet"); }
  void giveMacSoundBack() override { steps.push_back("giveMacSoundBack"); }
  Steps& steps;
};

struct RecordingFit final : SessionFit {
  explicit RecordingFit(Steps& steps) : steps(steps) {}
  State& edit() { return state_; }
  void apply(const std::shared_ptr<Peer>&, bool force, bool) override {
    steps.push_back(force ? "applyFit(force)" : "applyFit");
  }
  void restore() override { steps.push_back("restoreFit"); }
  bool canFit() const override { return fitter; }
  Steps& steps;
  bool fitter = true;  // whether a display fitting is available
};

struct RecordingCurtainControl final : CurtainControl {
  static std::shared_ptr<RecordingCurtainControl> make(const std::shared_ptr<DeviceSession>& session, Steps& steps) {
    auto control = std::shared_ptr<RecordingCurtainControl>(new RecordingCurtainControl(session, steps));
    session->attach(control);
    return control;
  }
  // Only noted: the curtain stays as it was.
  void lowerCurtain(bool lockFirst) override { steps.push_back(lockFirst ? "lowerCurtain(lock)" : "lowerCurtain"); }
  void setOn() { on_ = true; }
  void setAskedAt(double at) { askedAt_ = at; }

 private:
  RecordingCurtainControl(const std::shared_ptr<DeviceSession>& session, Steps& steps)
      : CurtainControl(session, {}), steps(steps) {}
  Steps& steps;
};

// The session on manual queues and the in-memory network: what devices
// receive, what the stand-ins were asked, in virtual time.
struct SessionFixture : ::testing::Test {
  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  std::shared_ptr<tavrin::ManualQueue> queue = tavrin::ManualQueue::make("tavrin.server", timeline);
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main", timeline);
  // Its own timeline: the listing runs only when a test lets it.
  std::shared_ptr<tavrin::ManualQueue> worker = tavrin::ManualQueue::make("worker", tavrin::ManualTimeline::make());
  std::shared_ptr<platform::fake::WebSocketNetwork> network = std::make_shared<platform::fake::WebSocketNetwork>();
  std::shared_ptr<tavrin::test::RecordingScreen> screen = std::make_shared<tavrin::test::RecordingScreen>();
  std::shared_ptr<tavrin::test::RecordingInput> input = std::make_shared<tavrin::test::RecordingInput>();
  std::shared_ptr<tavrin::test::RecordingTailnet> tailnet = std::make_shared<tavrin::test::RecordingTailnet>();
  std::shared_ptr<RemoteServer> server;
  std::shared_ptr<DeviceSession> session;
  std::shared_ptr<RecordingStream> stream;
  std::shared_ptr<RecordingFit> fit;
  std::shared_ptr<RecordingCurtainControl> curtain;
  std::shared_ptr<SessionRelays> relays;
  std::shared_ptr<Admission> admission;
  tavrin::LogCapture log;
  std::vector<RemoteServer::Status> statuses;
  Steps steps;  // what the stream, the fit and the curtain were asked
  std::vector<std::string> inputs;
  std::shared_ptr<DisplaySelection> selection =
      std::make_shared<DisplaySelection>(std::make_shared<platform::fake::DisplayServices>());
  bool fitAllowed = true;
  int locks = 0;
  LockAfter lockAfter = LockAfter::automatic;

  void SetUp() override {
    RemoteServer::Setup setup;
    setup.tailscaleAddress = [] { return std::optional<std::string>("100.64.0.1"); };
    input->onHandle = [this](const ClientMessage& message) { inputs.emplace_back(message.caseName()); };
    auto events = std::make_shared<tavrin::test::FunctionEvents>();
    events->onStatus = [this](const RemoteServer::Status& status) { statuses.push_back(status); };
    events->onLockRequested = [this] { ++locks; };
    server = RemoteServer::make({queue, main, std::make_shared<tavrin::ManualClock>(timeline), network, events},
                                std::move(setup));
    tavrin::HostInfo info;
    info.displayWidth = 1440;
    session = DeviceSession::make({server, screen, input, [this] { return lockAfter; }, selection, tailnet, worker,
                                   [info] { return info; }, [this] { return fitAllowed; }});
    // No shelf service: shelf hellos are refused like wrong tokens.
    admission = Admission::make({server,
                                 [] { return std::optional<std::string>(token); },
                                 nullptr,
                                 tavrin::weakly(session, &DeviceSession::admit),
                                 {}});
    stream = std::make_shared<RecordingStream>(screen, steps);
    session->use(stream);
    fit = std::make_shared<RecordingFit>(steps);
    session->use(fit);
    relays = SessionRelays::make(session);
    curtain = RecordingCurtainControl::make(session, steps);
    server->start();
    queue->runDue();
  }
  void TearDown() override {
    queue->post([this] { server->stop(); });
    queue->runDue();
  }

  std::shared_ptr<FakeConnection> connect(const std::string& from = "100.64.0.2") {
    auto client = network->connect("100.64.0.1", from);
    client->start(queue, {});
    queue->runDue();
    return client;
  }
  void say(const std::shared_ptr<FakeConnection>& client, const std::string& message) {
    client->send(Bytes(message.begin(), message.end()), WebSocketOpcode::text);
    queue->runDue();
    main->runDue();
  }
  std::shared_ptr<FakeConnection> device(tavrin::ClientHello hello = helloWith(),
                                         const std::string& from = "100.64.0.2") {
    auto client = connect(from);
    say(client, text(ClientMessage::Hello{std::move(hello)}));
    return client;
  }
  void advance(double seconds) { timeline->advance(seconds); }
  void setLocked(bool locked) { session->setLocked(locked); }
  static std::vector<std::string> names(const std::shared_ptr<FakeConnection>& client) {
    std::vector<std::string> kinds;
    for (const auto& message : client->received()) {
      auto decoded = ServerMessage::decode(std::string(message.data.begin(), message.data.end()));
      kinds.emplace_back(decoded ? decoded->caseName() : "?");
    }
    return kinds;
  }
  std::vector<std::string> curtainSteps() const {
    std::vector<std::string> found;
    for (const auto& step : steps)
      if (step.rfind("lowerCurtain", 0) == 0) found.push_back(step);
    return found;
  }
  static std::optional<ServerMessage> last(const std::shared_ptr<FakeConnection>& client) {
    if (client->received().empty()) return std::nullopt;
    const auto& data = client->received().back().data;
    return ServerMessage::decode(std::string(data.begin(), data.end()));
  }
};

TEST_F(SessionFixture, ActivationAnswersInOrderAndStartsTheClampedStream) {
  relays->setInputJapanese(true);
  queue->runDue();
  auto hello = helloWith();
  hello.name = "  Ada's phone\n";
  hello.cursorShapes = true;
  auto client = device(hello);
  EXPECT_EQ(names(client), (std::vector<std::string>{"hello", "screenLocked", "inputJapanese"}));
  EXPECT_EQ(server->active()->host(), "100.64.0.2");
  EXPECT_EQ(server->pendingCount(), 0u);
  EXPECT_EQ(session->activeName(), "Ada's phone");
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0], (RemoteServer::Status{RemoteServer::Status::Connected{"100.64.0.2", "Ada's phone"}}));
  EXPECT_TRUE(log.contains("connected: 100.64.0.2 (this computer was not locked at the start)"));
  EXPECT_EQ(screen->calls(), (std::vector<std::string>{"noPointer", "start 1920 30 8.00"}));
  EXPECT_EQ(inputs, std::vector<std::string>{"setLayout"});
  EXPECT_EQ(steps, std::vector<std::string>{"applyFit"});
}

TEST_F(SessionFixture, StreamConfigurationIsClampedAndJapaneseLeftOutWhenUnknown) {
  struct Case {
    tavrin::StreamConfig asked;
    std::string started;
  };
  const Case cases[] = {
      {{100, 80, 120}, "start 640 60 50.0"},
      {{5000, 0.1, 2}, "start 3840 5 0.50"},
      {{1280, 6, 30}, "start 1280 30 6.00"},
  };
  for (const auto& c : cases) {
    screen->clear();
    auto hello = helloWith();
    hello.config = c.asked;
    auto client = device(hello);
    EXPECT_EQ(names(client), (std::vector<std::string>{"hello", "screenLocked"}));
    const auto calls = screen->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), c.started);
  }
}

TEST_F(SessionFixture, AFitFirstWaitsWithTheStreamOnlyWhenTheFitIsNeeded) {
  const tavrin::FitSize size{400, 800, 3};
  struct Case {
    const char* what;
    std::optional<tavrin::FitSize> fit;
    std::optional<uint32_t> display;
    std::optional<tavrin::FitSize> applied;
    bool allowed;
    bool fitFirst;
    bool fitter = true;
  };
  const Case cases[] = {
      {"fit wanted", size, std::nullopt, std::nullopt, true, true},
      {"all displays", size, tavrin::ClientHello::allDisplays, std::nullopt, true, false},
      {"same fit in force", size, 2, size, true, false},
      {"fit not allowed", size, std::nullopt, std::nullopt, false, false},
      {"fit too small", tavrin::FitSize{10, 10, 2}, std::nullopt, std::nullopt, true, false},
      {"no fit", std::nullopt, std::nullopt, std::nullopt, true, false},
      {"no display fitting", size, std::nullopt, std::nullopt, true, false, false},
  };
  for (const auto& c : cases) {
    screen->clear();
    steps.clear();
    fit->edit().applied = c.applied;
    stream->edit().config.reset();
    fitAllowed = c.allowed;
    fit->fitter = c.fitter;
    auto hello = helloWith();
    hello.fit = c.fit;
    hello.display = c.display;
    auto client = device(hello);
    EXPECT_EQ(selection->requestedID(), c.display.value_or(0)) << c.what;
    EXPECT_EQ(steps, std::vector<std::string>{"applyFit"}) << c.what;
    const auto calls = screen->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "start 1920 30 8.00"), c.fitFirst ? 0 : 1) << c.what;
    EXPECT_EQ(session->stream().state().config.has_value(), c.fitFirst) << c.what;
  }
}

TEST_F(SessionFixture, FailedAttemptsAreAnsweredOnceAfterTheDelayAndLaterHellosIgnored) {
  const std::string attempts[] = {
      text(ClientMessage::Hello{helloWith("wrong-token")}), "not json", text(ClientMessage::Ping{1}),
      text(ClientMessage::ShelfHello{token}),  // no shelf service yet
  };
  // Each further failure from the address waits twice as long.
  double delay = 1;
  for (const auto& attempt : attempts) {
    auto client = connect();
    say(client, attempt);
    // Pipelined guesses, the right one among them, change nothing.
    say(client, text(ClientMessage::Hello{helloWith("another-guess")}));
    say(client, text(ClientMessage::Hello{helloWith()}));
    EXPECT_FALSE(server->active()) << attempt;
    EXPECT_TRUE(client->received().empty());
    advance(delay - 0.01);
    EXPECT_TRUE(client->received().empty());
    advance(0.02);
    EXPECT_EQ(names(client), std::vector<std::string>{"authFailed"}) << attempt;
    EXPECT_TRUE(client->ended());
    delay *= 2;
  }
  EXPECT_EQ(log.count("auth failed from 100.64.0.2"), 4u);
  EXPECT_TRUE(statuses.empty());
  EXPECT_EQ(server->pendingCount(), 0u);
}

TEST_F(SessionFixture, ASecondDeviceReplacesTheFirstWithoutDeparture) {
  fit->edit().applied = tavrin::FitSize{400, 800, 3};
  auto first = device();
  screen->clear();
  auto second = device(helloWith(), "100.64.0.3");
  EXPECT_EQ(names(first).back(), "replaced");
  EXPECT_TRUE(first->ended());
  EXPECT_EQ(server->active()->host(), "100.64.0.3");
  EXPECT_EQ(screen->calls(), (std::vector<std::string>{"stop", "drawPointer", "start 1920 30 8.00"}));
  EXPECT_EQ(input->releases(), 1);
  advance(120);
  main->runDue();
  EXPECT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[1], (RemoteServer::Status{RemoteServer::Status::Connected{"100.64.0.3", std::nullopt}}));
  EXPECT_EQ(steps, (std::vector<std::string>{"applyFit", "applyFit"}));  // no restore, no curtain, no quiet
  EXPECT_EQ(locks, 0);
  EXPECT_FALSE(log.contains("disconnected"));
  say(second, text(ClientMessage::Ping{3}));
  EXPECT_EQ(names(second).back(), "pong");
}

TEST_F(SessionFixture, LeavingByChoiceLocksAndRestoresAtOnce) {
  setLocked(true);
  auto client = device();
  setLocked(false);
  fit->edit().applied = tavrin::FitSize{400, 800, 3};
  screen->mutes = true;
  client->sendCloseFrame(1000);
  queue->runDue();
  main->runDue();
  EXPECT_FALSE(server->active());
  EXPECT_EQ(steps, (std::vector<std::string>{"applyFit", "keepMacQuiet", "restoreFit"}));
  EXPECT_EQ(locks, 1);
  EXPECT_TRUE(log.contains("disconnected: 100.64.0.2 (by the phone)"));
  EXPECT_TRUE(log.contains("lock: the phone disconnected"));
  EXPECT_EQ(statuses.back(), RemoteServer::Status{RemoteServer::Status::Waiting{}});
  EXPECT_FALSE(session->lost());
}

TEST_F(SessionFixture, ADeviceThatConnectsAndLeavesAsFastAsItCanIsToldInCountedSummaries) {
  lockAfter = LockAfter::always;
  log.clear();
  constexpr int times = 2000;
  auto cycle = [&](int count) {
    for (int i = 0; i < count; ++i) {
      auto client = device();
      client->sendCloseFrame(1000);
      queue->runDue();
      main->runDue();
    }
  };
  cycle(times);
  advance(1.5);
  queue->runDue();
  const auto lines = log.lines();
  std::cout << "[ measure  ] " << times << " connections and departures within a second wrote " << lines.size()
            << " log lines" << std::endl;
  EXPECT_LT(lines.size(), 50u);
  // The first of each kind stands as it was, the rest are counted.
  EXPECT_EQ(lines.front(), "connected: 100.64.0.2 (this computer was not locked at the start)");
  EXPECT_TRUE(log.contains("disconnected: 100.64.0.2 (by the phone)"));
  EXPECT_TRUE(log.contains("lock: the phone disconnected"));
  struct Kind {
    const char* starts;
    const char* more;
  };
  const Kind kinds[] = {{"connected: ", "connections"}, {"disconnected: ", "departures"}, {"lock: ", "lock requests"}};
  for (const auto& kind : kinds) {
    int64_t told = 0;
    for (const auto& line : lines) {
      if (line.rfind(kind.starts, 0) != 0) continue;
      ++told;
      const auto more = line.find(" (and ");
      if (more != std::string::npos && line.find(std::string(" more ") + kind.more + ")") != std::string::npos)
        told += std::stoll(line.substr(more + 6));
    }
    EXPECT_EQ(told, times) << kind.more;
  }
  EXPECT_EQ(locks, times);

  // A device that comes now and then is told each time, as before.
  log.clear();
  advance(10);
  cycle(2);
  EXPECT_EQ(log.count("connected: 100.64.0.2 (this computer"), 2u);
  EXPECT_EQ(log.count("disconnected: 100.64.0.2 (by the phone)"), 2u);
}

TEST_F(SessionFixture, LockChoiceDecidesAfterLeavingByChoice) {
  struct Case {
    LockAfter choice;
    bool lockedAtStart;
    int locks;
  };
  const Case cases[] = {{LockAfter::automatic, false, 0}, {LockAfter::always, false, 1}, {LockAfter::never, true, 0}};
  for (const auto& c : cases) {
    locks = 0;
    lockAfter = c.choice;
    setLocked(c.lockedAtStart);
    auto client = device();
    setLocked(false);
    client->sendCloseFrame(1000);
    queue->runDue();
    main->runDue();
    EXPECT_EQ(locks, c.locks) << word(c.choice);
  }
}

TEST_F(SessionFixture, ALostDeviceLocksAfterTheGraceUnlessItComesBack) {
  lockAfter = LockAfter::always;
  fit->edit().applied = tavrin::FitSize{400, 800, 3};
  auto client = device();
  client->breakConnection();
  queue->runDue();
  main->runDue();
  EXPECT_EQ(statuses.back(), RemoteServer::Status{RemoteServer::Status::Waiting{}});
  EXPECT_TRUE(log.contains("disconnected: 100.64.0.2 (lost)"));
  ASSERT_TRUE(session->lost());
  advance(59.9);
  main->runDue();
  EXPECT_EQ(locks, 0);
  EXPECT_EQ(steps, std::vector<std::string>{"applyFit"});
  advance(0.2);
  main->runDue();
  EXPECT_EQ(locks, 1);
  EXPECT_EQ(steps.back(), "restoreFit");
  EXPECT_TRUE(log.contains("lock: the phone did not come back"));
  EXPECT_FALSE(session->lost());
}

TEST_F(SessionFixture, ALostDeviceThatComesBackKeepsItsStartAndIsNotLocked) {
  setLocked(true);  // locked when it first came: auto will lock later
  fit->edit().applied = tavrin::FitSize{400, 800, 3};
  auto client = device();
  fit->edit().reverted = true;  // the user took the fit back at the Mac
  setLocked(false);
  client->breakConnection();
  queue->runDue();
  advance(30);
  auto again = device();
  EXPECT_TRUE(session->lockedAtStart());  // from before it was lost
  EXPECT_TRUE(fit->state().reverted);     // a revert at the Mac survives the return
  advance(120);
  main->runDue();
  EXPECT_EQ(locks, 0);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "restoreFit"), 0);
  // Now it leaves for good by choice: auto locks, as it was locked at the start.
  again->sendCloseFrame(1000);
  queue->runDue();
  main->runDue();
  EXPECT_EQ(locks, 1);
}

TEST_F(SessionFixture, CurtainGracesAfterALostDevice) {
  // Not back within 20 s: lowered, locking first.
  curtain->setOn();
  auto client = device();
  client->breakConnection();
  queue->runDue();
  advance(19.9);
  EXPECT_EQ(curtainSteps(), Steps{});
  advance(0.2);
  EXPECT_EQ(curtainSteps(), Steps{"lowerCurtain(lock)"});
  EXPECT_TRUE(log.contains("curtain: the phone did not come back"));

  // Back within 20 s without asking: lowered without locking after 3 s.
  steps.clear();
  client = device();
  client->breakConnection();
  queue->runDue();
  advance(10);
  client = device();
  advance(2.9);
  EXPECT_EQ(curtainSteps(), Steps{});
  advance(0.2);
  EXPECT_EQ(curtainSteps(), Steps{"lowerCurtain"});
  EXPECT_TRUE(log.contains("curtain: the phone came back without asking for it"));
  advance(30);
  EXPECT_EQ(curtainSteps(), Steps{"lowerCurtain"});  // the lost device's grace stays cancelled

  // Back and asking for it: the curtain stays.
  steps.clear();
  client->breakConnection();
  queue->runDue();
  advance(5);
  client = device();
  curtain->setAskedAt(timeline->now() + 1);
  advance(60);
  EXPECT_EQ(curtainSteps(), Steps{});
}

TEST_F(SessionFixture, LeavingByChoiceWithTheCurtainUpLowersItLockingFirst) {
  curtain->setOn();
  auto client = device();
  client->sendCloseFrame(1000);
  queue->runDue();
  EXPECT_EQ(steps.back(), "lowerCurtain(lock)");
}

TEST_F(SessionFixture, DisconnectAllCountsTheDeviceAsLost) {
  auto client = device();
  auto pending = connect("100.64.0.5");
  server->disconnectAll();
  queue->runDue();
  EXPECT_TRUE(client->ended());
  EXPECT_TRUE(pending->ended());
  EXPECT_FALSE(server->active());
  EXPECT_EQ(server->pendingCount(), 0u);
  EXPECT_TRUE(session->lost());
  EXPECT_TRUE(log.contains("disconnected: 100.64.0.2 (lost)"));
}

TEST_F(SessionFixture, DispatchReachesTheInjectorAndTheCapture) {
  auto client = device();
  screen->clear();
  inputs.clear();
  const ClientMessage messages[] = {
      ClientMessage::Move{1, 2},   ClientMessage::Ack{7},
      ClientMessage::Text{"hi"},   ClientMessage::Refresh{},
      ClientMessage::System{},     ClientMessage::Config{{1280, 4, 24}},
      ClientMessage::ShelfFetch{}, ClientMessage::Hello{helloWith()},
      ClientMessage::Audio{0},
  };
  for (const auto& message : messages) say(client, text(message));
  EXPECT_EQ(inputs, (std::vector<std::string>{"move", "text", "system"}));
  EXPECT_EQ(screen->calls(), (std::vector<std::string>{"ack", "keyFrame", "update 1280"}));
  EXPECT_EQ(session->stream().state().config, (tavrin::StreamConfig{1280, 4, 24}));
  EXPECT_EQ(steps.back(), "giveMacSoundBack");
  EXPECT_EQ(names(client), (std::vector<std::string>{"hello", "screenLocked"}));  // nothing answered

  say(client, text(ClientMessage::Ping{12.5}));
  auto answer = last(client);
  ASSERT_TRUE(answer && answer->as<ServerMessage::Pong>());
  EXPECT_EQ(answer->as<ServerMessage::Pong>()->ts, 12.5);
}

TEST_F(SessionFixture, FitAndDisplayMessages) {
  auto client = device();
  fit->edit().reverted = true;
  say(client, text(ClientMessage::Fit{}));
  EXPECT_TRUE(fit->state().reverted);
  EXPECT_FALSE(fit->state().wanted);
  say(client, text(ClientMessage::Fit{tavrin::FitSize{400, 800, 3}}));
  EXPECT_FALSE(fit->state().reverted);
  ASSERT_TRUE(fit->state().wanted);

  // A display switch while a fit is wanted forces the fit onto it.
  screen->clear();
  say(client, text(ClientMessage::Display{2}));
  EXPECT_EQ(steps.back(), "applyFit(force)");
  EXPECT_TRUE(screen->calls().empty());

  // Without a fit: the capture switches; one that cannot restarts.
  say(client, text(ClientMessage::Fit{}));
  stream->edit().config = tavrin::StreamConfig{1280, 4, 24};
  const size_t before = client->received().size();
  say(client, text(ClientMessage::Display{3}));
  EXPECT_EQ(screen->calls(), (std::vector<std::string>{"switch", "stop", "start 1280 24 4.00"}));
  ASSERT_EQ(client->received().size(), before + 1);
  EXPECT_EQ(names(client).back(), "hello");
}

TEST_F(SessionFixture, DisplaySwitchesAskedForDuringOneAreOneMoreAfterIt) {
  auto client = device();
  stream->edit().config = tavrin::StreamConfig{1280, 4, 24};
  screen->holdSwitches = true;
  screen->clear();
  const size_t before = client->received().size();
  for (uint32_t display = 2; display < 2000; ++display) say(client, text(ClientMessage::Display{display}));
  EXPECT_EQ(screen->calls(), std::vector<std::string>{"switch"});
  ASSERT_TRUE(screen->answerSwitch(true));
  timeline->runDue();
  EXPECT_EQ(screen->calls(), (std::vector<std::string>{"switch", "switch"}));
  EXPECT_EQ(client->received().size(), before);  // the device hears only of the last
  ASSERT_TRUE(screen->answerSwitch(false));
  timeline->runDue();
  EXPECT_EQ(screen->calls(), (std::vector<std::string>{"switch", "switch", "stop", "start 1280 24 4.00"}));
  ASSERT_EQ(client->received().size(), before + 1);
  EXPECT_EQ(names(client).back(), "hello");
  EXPECT_FALSE(screen->answerSwitch(true));
}

TEST_F(SessionFixture, TailnetListingRunsOneAtATimeOffTheServerQueue) {
  tailnet->peers = {{"laptop", "100.64.0.9", std::nullopt, "linux", true}};
  auto client = device();
  const auto tailnetAnswers = [&] {
    auto kinds = names(client);
    return std::count(kinds.begin(), kinds.end(), "tailnetPeers");
  };
  // Asks while the list is read are answered by that one list, once.
  for (int i = 0; i < 50; ++i) say(client, text(ClientMessage::TailnetPeers{}));
  EXPECT_TRUE(tailnet->timeouts.empty());  // runs on the worker, not here
  worker->runDue();
  queue->runDue();
  EXPECT_EQ(tailnet->timeouts, std::vector<double>{4});
  EXPECT_EQ(tailnetAnswers(), 1);
  auto answer = last(client);
  ASSERT_TRUE(answer && answer->as<ServerMessage::TailnetPeers>());
  EXPECT_EQ(answer->as<ServerMessage::TailnetPeers>()->peers, tailnet->peers);

  // Asks while the list is still on its way are answered by it too; once
  // the network took it, the next ask reads again.
  auto hostEnd = std::dynamic_pointer_cast<FakeConnection>(server->active()->connection());
  ASSERT_TRUE(hostEnd);
  hostEnd->holdSends(true);
  say(client, text(ClientMessage::TailnetPeers{}));
  worker->runDue();
  queue->runDue();
  EXPECT_EQ(tailnet->timeouts.size(), 2u);
  for (int i = 0; i < 10; ++i) say(client, text(ClientMessage::TailnetPeers{}));
  worker->runDue();
  queue->runDue();
  EXPECT_EQ(tailnet->timeouts.size(), 2u) << "joined to the list on its way";
  EXPECT_EQ(hostEnd->heldSends(), 1u);
  hostEnd->completeSend();
  hostEnd->holdSends(false);
  queue->runDue();
  EXPECT_EQ(tailnetAnswers(), 2);

  // A failed listing is an empty list, and the next request runs again.
  tailnet->peers.clear();
  say(client, text(ClientMessage::TailnetPeers{}));
  worker->runDue();
  queue->runDue();
  EXPECT_EQ(tailnet->timeouts.size(), 3u);
  EXPECT_EQ(tailnetAnswers(), 3);
  answer = last(client);
  ASSERT_TRUE(answer && answer->as<ServerMessage::TailnetPeers>());
  EXPECT_TRUE(answer->as<ServerMessage::TailnetPeers>()->peers.empty());
}

TEST_F(SessionFixture, ADeviceThatLeavesTakesItsTailnetListsWithIt) {
  tailnet->peers = {{"laptop", "100.64.0.9", std::nullopt, "linux", true}};
  auto first = device();
  for (int i = 0; i < 20; ++i) say(first, text(ClientMessage::TailnetPeers{}));
  first->cancel();
  queue->runDue();
  // The next device asks while the first one's reading still runs: the
  // one reading answers it, and only it.
  auto second = device();
  say(second, text(ClientMessage::TailnetPeers{}));
  worker->runDue();
  queue->runDue();
  EXPECT_EQ(tailnet->timeouts.size(), 1u);
  const auto count = [](const std::shared_ptr<FakeConnection>& client) {
    auto kinds = names(client);
    return std::count(kinds.begin(), kinds.end(), "tailnetPeers");
  };
  EXPECT_EQ(count(first), 0);
  EXPECT_EQ(count(second), 1);

  // A device gone while its list is on its way: the next device's ask is
  // not held up by it.
  auto hostEnd = std::dynamic_pointer_cast<FakeConnection>(server->active()->connection());
  ASSERT_TRUE(hostEnd);
  hostEnd->holdSends(true);
  say(second, text(ClientMessage::TailnetPeers{}));
  worker->runDue();
  queue->runDue();
  second->cancel();
  queue->runDue();
  auto third = device();
  say(third, text(ClientMessage::TailnetPeers{}));
  worker->runDue();
  queue->runDue();
  EXPECT_EQ(tailnet->timeouts.size(), 3u);
  EXPECT_EQ(count(third), 1);
}

TEST(DeviceName, IsCleanedAndCut) {
  const std::string longName(150, 'a');
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "iPhone"},
      {"   ", "iPhone"},
      {"\n\t", "iPhone"},
      {" Ada\x07's\x1b phone \r\n", "Ada's phone"},
      {"Zoë 👩‍👩‍👧", "Zoë 👩‍👩‍👧"},
      {longName, std::string(100, 'a')},
  };
  for (const auto& [given, shown] : cases) EXPECT_EQ(DeviceSession::deviceName(given), shown);
}

}  // namespace device_session_test
}  // namespace qel
