#include "hostkit/display/fit_control.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/manual_queue.h"
#include "core/server_message.h"
#include "core/weak_call.h"
#include "hostkit/display/display_fit.h"
#include "hostkit/session/admission.h"
#include "hostkit/session/display_selection.h"
#include "hostkit/stream/stream_wiring.h"
#include "platform/fake/display_configuration.h"
#include "platform/fake/display_services.h"
#include "platform/fake/web_socket.h"
#include "tests/support/function_events.h"
#include "tests/support/recording_services.h"

namespace qel {
namespace fit_control_test {

using tavrin::ClientMessage;
using tavrin::FitState;
using tavrin::ServerMessage;
using FakeConnection = platform::fake::WebSocketConnection;
using Bytes = std::vector<uint8_t>;

const std::string token = "abcdefghijklmnopqrstuvwxyz012345";
const tavrin::FitSize phone{400, 800, 3};  // a desktop of 600 x 1200 points
const tavrin::FitSize tablet{820, 1180, 2};

// A fitter that records what it was asked and answers when told to.
class RecordingFitter final : public DisplayFitting {
 public:
  void apply(int width, int height, uint32_t display, bool modesOnly, Done done) override {
    calls.push_back("apply " + std::to_string(width) + "x" + std::to_string(height) + " on " + std::to_string(display) +
                    (modesOnly ? " modes" : ""));
    pending.push_back(std::move(done));
    if (answer) finish(*answer);
  }
  void restore() override { calls.push_back("restore"); }
  bool isActive() const override { return false; }
  void finish(const FitState& state) {
    auto done = std::move(pending.front());
    pending.erase(pending.begin());
    done(state);
  }
  std::optional<FitState> answer;
  std::vector<std::string> calls;
  std::vector<Done> pending;
};

FitState off(std::optional<std::string> reason = std::nullopt) { return {FitState::Mode::off, 0, 0, reason}; }
FitState virtualFit(double w, double h) { return {FitState::Mode::virtual_, w, h, std::nullopt}; }

// The session with its stream wiring and fit control on manual queues and
// the in-memory network.
struct FitControlFixture : ::testing::Test {
  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  std::shared_ptr<tavrin::ManualQueue> queue = tavrin::ManualQueue::make("tavrin.server", timeline);
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main", timeline);
  std::shared_ptr<platform::fake::WebSocketNetwork> network = std::make_shared<platform::fake::WebSocketNetwork>();
  std::shared_ptr<tavrin::test::RecordingScreen> screen = std::make_shared<tavrin::test::RecordingScreen>();
  std::shared_ptr<platform::fake::DisplayServices> displays = std::make_shared<platform::fake::DisplayServices>();
  std::shared_ptr<DisplaySelection> selection = std::make_shared<DisplaySelection>(displays);
  std::shared_ptr<RecordingFitter> fitter = std::make_shared<RecordingFitter>();
  std::shared_ptr<RemoteServer> server;
  std::shared_ptr<DeviceSession> session;
  std::shared_ptr<Admission> admission;
  std::shared_ptr<StreamWiring> wiring;
  std::shared_ptr<FitControl> control;
  std::shared_ptr<tavrin::test::FunctionEvents> events = std::make_shared<tavrin::test::FunctionEvents>();
  std::vector<std::pair<FitState, std::string>> told;  // onFit
  tavrin::LogCapture log;

  void SetUp() override {
    displays->add({7, {0, 0, 1440, 900}, true, 0});
    RemoteServer::Setup setup;
    setup.tailscaleAddress = [] { return std::optional<std::string>("100.64.0.1"); };
    server = RemoteServer::make({queue, main, std::make_shared<tavrin::ManualClock>(timeline), network, events},
                                std::move(setup));
    tavrin::HostInfo info;
    info.displayWidth = 1440;
    events->onFit = [this](const FitState& state, const std::string& name) { told.emplace_back(state, name); };
    session = DeviceSession::make(
        {server, screen, nullptr, {}, selection, nullptr, nullptr, [info] { return info; }, [] { return true; }});
    admission = Admission::make({server,
                                 [] { return std::optional<std::string>(token); },
                                 nullptr,
                                 tavrin::weakly(session, &DeviceSession::admit),
                                 {}});
    wiring = StreamWiring::make({server, session, [info] { return info; }, {}, nullptr});
    control = FitControl::make(session, fitter);
    server->start();
    queue->runDue();
  }
  void TearDown() override {
    queue->post([this] { server->stop(); });
    queue->runDue();
  }

  void run() {
    queue->runDue();
    main->runDue();
    queue->runDue();
  }
  std::shared_ptr<FakeConnection> device(std::optional<tavrin::FitSize> fit = std::nullopt,
                                         std::optional<uint32_t> display = std::nullopt) {
    auto client = network->connect("100.64.0.1", "100.64.0.2");
    client->start(queue, {});
    queue->runDue();
    tavrin::ClientHello hello;
    hello.token = token;
    hello.config = {1920, 8, 30};
    hello.name = "Ada's phone";
    hello.fit = fit;
    hello.display = display;
    say(client, ClientMessage::Hello{hello});
    return client;
  }
  void say(const std::shared_ptr<FakeConnection>& client, const ClientMessage& message) {
    const auto text = *message.encode();
    client->send(Bytes(text.begin(), text.end()), platform::WebSocketOpcode::text);
    run();
  }
  void advance(double seconds) {
    timeline->advance(seconds);
    run();
  }
  // A frame from the capture, as the stream wiring counts it.
  void frame() { wiring->pictureShown(); }
  static std::vector<ServerMessage> received(const std::shared_ptr<FakeConnection>& client) {
    std::vector<ServerMessage> messages;
    for (const auto& m : client->received())
      if (auto decoded = ServerMessage::decode(std::string(m.data.begin(), m.data.end()))) messages.push_back(*decoded);
    return messages;
  }
  static std::vector<std::string> names(const std::shared_ptr<FakeConnection>& client) {
    std::vector<std::string> kinds;
    for (const auto& m : received(client)) kinds.emplace_back(m.caseName());
    return kinds;
  }
  static std::vector<FitState> fitStates(const std::shared_ptr<FakeConnection>& client) {
    std::vector<FitState> states;
    for (const auto& m : received(client))
      if (const auto* fit = m.as<tavrin::server_messages::FitState>()) states.push_back(fit->state);
    return states;
  }
  size_t starts() const {
    const auto calls = screen->calls();
    return std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("start", 0) == 0; });
  }
};

TEST_F(FitControlFixture, AFitOutcomeIsToldAndTheStreamRestartsWithANewHello) {
  fitter->answer = virtualFit(600, 1200);
  auto client = device(phone);
  EXPECT_EQ(fitter->calls, std::vector<std::string>{"apply 600x1200 on 7"});
  EXPECT_EQ(fitStates(client), std::vector<FitState>{virtualFit(600, 1200)});
  EXPECT_EQ(told, (std::vector<std::pair<FitState, std::string>>{{virtualFit(600, 1200), "Ada's phone"}}));
  EXPECT_EQ(control->state().applied, phone);
  EXPECT_FALSE(control->state().applying);
  // The fit came first: the stream waits for it.
  EXPECT_EQ(starts(), 0u);
  advance(1.49);
  EXPECT_EQ(starts(), 0u);
  advance(0.02);
  EXPECT_EQ(starts(), 1u);
  EXPECT_TRUE(log.contains("fit: starting the picture again"));
  EXPECT_EQ(names(client), (std::vector<std::string>{"hello", "screenLocked", "fitState", "hello"}));
}

TEST_F(FitControlFixture, FitsAskedForWhileOneIsAppliedEndAtTheLast) {
  auto client = device(phone);
  ASSERT_EQ(fitter->calls.size(), 1u);
  for (int i = 1; i <= 500; ++i) say(client, ClientMessage::Fit{tavrin::FitSize{400.0 + i, 800, 3}});
  EXPECT_EQ(fitter->calls.size(), 1u);
  fitter->finish(virtualFit(600, 1200));
  run();
  ASSERT_EQ(fitter->calls.size(), 2u);
  EXPECT_EQ(control->state().applied, (tavrin::FitSize{900, 800, 3}));
  fitter->finish(virtualFit(1350, 1200));
  advance(1.51);
  EXPECT_EQ(fitter->calls.size(), 2u);
  EXPECT_EQ(starts(), 1u);
  EXPECT_EQ(fitStates(client), (std::vector<FitState>{virtualFit(600, 1200), virtualFit(1350, 1200)}));
}

TEST_F(FitControlFixture, RefusalsAnswerOffAndGiveAFitInForceBack) {
  // All displays: the stream starts as usual and the device hears why not.
  auto client = device(phone, DisplaySelection::all);
  EXPECT_EQ(starts(), 1u);
  EXPECT_TRUE(fitter->calls.empty());
  EXPECT_EQ(fitStates(client), std::vector<FitState>{off("allDisplays")});

  // Showing all displays while fitted: the fit is given back first.
  fitter->answer = virtualFit(600, 1200);
  advance(2);
  frame();
  say(client, ClientMessage::Display{7});
  EXPECT_EQ(fitter->calls, std::vector<std::string>{"apply 600x1200 on 7"});
  say(client, ClientMessage::Display{DisplaySelection::all});
  EXPECT_EQ(fitter->calls, (std::vector<std::string>{"apply 600x1200 on 7", "restore"}));
  EXPECT_EQ(fitStates(client).back(), off("allDisplays"));
  EXPECT_FALSE(control->state().applied);
}

TEST_F(FitControlFixture, TheSameFitTwiceChangesNothingButADisplaySwitchReapplies) {
  fitter->answer = virtualFit(600, 1200);
  auto client = device(phone);
  advance(2);
  frame();
  say(client, ClientMessage::Fit{tavrin::FitSize{401, 801, 3}});
  EXPECT_EQ(fitter->calls.size(), 1u);
  EXPECT_EQ(fitStates(client).size(), 1u);
  say(client, ClientMessage::Display{7});
  EXPECT_EQ(fitter->calls, (std::vector<std::string>{"apply 600x1200 on 7", "apply 600x1200 on 7"}));
}

TEST_F(FitControlFixture, AFitForAYoungStreamWithoutAPictureWaitsOnce) {
  auto client = device();
  const double started = timeline->now();
  advance(0.5);
  say(client, ClientMessage::Fit{phone});
  EXPECT_TRUE(fitter->calls.empty());
  EXPECT_TRUE(control->state().waitedForCapture);
  timeline->advance(started + 1.99 - timeline->now());
  run();
  EXPECT_TRUE(fitter->calls.empty());
  advance(0.02);
  // Applied at two seconds, though the stream has still shown nothing.
  EXPECT_EQ(fitter->calls, std::vector<std::string>{"apply 600x1200 on 7"});
  EXPECT_FALSE(control->state().waitedForCapture);
  EXPECT_TRUE(control->state().applying);
  EXPECT_EQ(screen->calls().back(), "stop");
}

TEST_F(FitControlFixture, RevertAtTheMacHoldsUntilTheDeviceAsksWithASize) {
  fitter->answer = virtualFit(600, 1200);
  auto client = device(phone);
  advance(2);
  frame();
  control->revertFit();
  run();
  EXPECT_TRUE(log.contains("fit: given back at this computer"));
  EXPECT_EQ(fitter->calls.back(), "restore");
  EXPECT_EQ(fitStates(client).back(), off("macReverted"));
  EXPECT_TRUE(control->state().reverted);
  const size_t before = starts();
  advance(1.5);
  EXPECT_EQ(starts(), before + 1);
  EXPECT_EQ(names(client).back(), "hello");

  // No size: nothing to fit, and the revert stands.
  say(client, ClientMessage::Fit{std::nullopt});
  EXPECT_TRUE(control->state().reverted);
  frame();
  say(client, ClientMessage::Fit{tablet});
  EXPECT_FALSE(control->state().reverted);
  EXPECT_EQ(fitter->calls.back(), "apply 816x1176 on 7");
}

TEST_F(FitControlFixture, AFitWithoutSizeGivesTheDisplayBackAndRestarts) {
  fitter->answer = virtualFit(600, 1200);
  auto client = device(phone);
  advance(2);
  frame();
  say(client, ClientMessage::Fit{std::nullopt});
  EXPECT_EQ(fitter->calls.back(), "restore");
  EXPECT_EQ(fitStates(client).back(), off());
  EXPECT_FALSE(control->state().applied);
  const size_t before = starts();
  advance(1.5);
  EXPECT_EQ(names(client).back(), "hello");
  EXPECT_EQ(starts(), before + 1);
}

TEST_F(FitControlFixture, AFitThatShowsNoPictureIsRemadeThenFittedWithModes) {
  fitter->answer = virtualFit(600, 1200);
  auto client = device(phone);
  for (int i = 0; i < 40; ++i) advance(0.5);
  EXPECT_EQ(fitter->calls,
            (std::vector<std::string>{"apply 600x1200 on 7", "apply 600x1200 on 7", "apply 600x1200 on 7 modes"}));
  EXPECT_TRUE(log.contains("fit: still no picture; using the display's modes"));
}

TEST_F(FitControlFixture, AnOffOutcomeForgetsTheFit) {
  fitter->answer = off("failed");
  auto client = device(phone);
  EXPECT_EQ(fitStates(client), std::vector<FitState>{off("failed")});
  EXPECT_FALSE(control->state().applied);
  advance(1.5);
  EXPECT_EQ(starts(), 1u);
}

TEST_F(FitControlFixture, StoppingTheServerGivesAnAppliedFitBackAtOnce) {
  fitter->answer = virtualFit(600, 1200);
  auto client = device(phone);
  told.clear();
  queue->post([this] { server->stop(); });
  run();
  // No lost device's grace: the display has its own size back now.
  EXPECT_TRUE(log.contains("disconnected: 100.64.0.2 (lost)"));
  EXPECT_EQ(fitter->calls, (std::vector<std::string>{"apply 600x1200 on 7", "restore"}));
  EXPECT_FALSE(control->state().applied);
  EXPECT_EQ(told, (std::vector<std::pair<FitState, std::string>>{{off(), "Ada's phone"}}));
  advance(120);
  EXPECT_EQ(fitter->calls.size(), 2u);
}

TEST_F(FitControlFixture, AnOutcomeAfterTheDeviceLeftIsDroppedAndTheDepartureGivesBack) {
  auto client = device(phone);
  ASSERT_EQ(fitter->pending.size(), 1u);
  client->sendCloseFrame(1000);
  run();
  // The departure's give-back runs at once for a device that left by choice.
  EXPECT_EQ(fitter->calls.back(), "restore");
  EXPECT_EQ(told, (std::vector<std::pair<FitState, std::string>>{{off(), "Ada's phone"}}));
  fitter->finish(virtualFit(600, 1200));
  run();
  EXPECT_EQ(fitStates(client), std::vector<FitState>{});
  EXPECT_EQ(told.size(), 1u);
  EXPECT_FALSE(control->state().applying);
}

TEST_F(FitControlFixture, AnOutcomeThatComesBackAfterARevertIsNotTold) {
  auto client = device(phone);
  ASSERT_EQ(fitter->pending.size(), 1u);
  control->revertFit();
  run();
  fitter->finish(virtualFit(600, 1200));
  run();
  EXPECT_EQ(fitStates(client), std::vector<FitState>{off("macReverted")});
  EXPECT_FALSE(control->state().applying);
  EXPECT_FALSE(control->state().applied);
}

TEST_F(FitControlFixture, DisplayChangesReachOnlyAnActiveDevice) {
  control->displaysChanged();
  run();
  EXPECT_FALSE(log.contains("displays changed"));
  auto client = device();
  control->displaysChanged();
  run();
  EXPECT_TRUE(log.contains("displays changed: 1"));
  EXPECT_EQ(names(client).back(), "hello");
  EXPECT_EQ(starts(), 2u);
}

TEST_F(FitControlFixture, WithTheRealFitterAMacWithoutVirtualDisplaysFitsAMode) {
  auto config = std::make_shared<platform::fake::DisplayConfiguration>(displays);
  config->update([](auto& s) { s.missingClasses = {"CGVirtualDisplay"}; });
  config->setModes(7, {{1440, 900, 1440, 900, 60, true, 1}, {768, 1024, 768, 1024, 60, true, 2}});
  control->useFitter(DisplayFit::make({selection, config, displays, main}));
  auto client = device(phone);
  EXPECT_EQ(fitStates(client), (std::vector<FitState>{{FitState::Mode::mode, 768, 1024, "noClasses"}}));
  advance(1.5);
  EXPECT_EQ(starts(), 1u);
}

}  // namespace fit_control_test
}  // namespace qel
