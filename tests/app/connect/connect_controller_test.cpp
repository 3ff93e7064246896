// The pairing window's controller over stand-ins: when the window shows,
// what its code and its copy hold, and the new-token question.
#include "app/connect/connect_controller.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/log.h"
#include "core/manual_queue.h"
#include "tests/support/door_stand_ins.h"
#include "tests/support/recording_alerts.h"

namespace qel::app {
namespace connect_controller_test {

const std::string token(32, 'A');

struct PairingStandIn final : tavrin::test::PairingBase {
  std::string current = token;
  std::vector<std::string> calls;
  std::optional<std::string> shareString(const std::string& host) override {
    return "corvane://" + host + ":5290/#t=" + current;
  }
  std::optional<std::string> connectionLink(const std::string& host) override {
    return *shareString(host) + "&n=Studio";
  }
  bool newToken() override {
    calls.push_back("newToken");
    current = std::string(32, 'B');
    return true;
  }
  void disconnectAll() override { calls.push_back("disconnectAll"); }
};

struct StatusStandIn final : tavrin::test::HostStatusBase {
  std::optional<std::string> address = "100.64.0.1";
  std::optional<std::string> tailscaleAddress() override { return address; }
  std::string machineName() override { return "Studio"; }
};

struct ShelfStandIn final : tavrin::test::ShelfAccessBase {
  std::vector<std::string> kept;
  std::optional<tavrin::ShelfItem> putConnection(const std::string& link, const std::string& connection,
                                                 const std::string& from, const std::string& fromKind,
                                                 double lifetime) override {
    kept.push_back(link + " | " + connection + " | " + from + " | " + fromKind + " | " +
                   std::to_string(static_cast<int>(lifetime)));
    return tavrin::ShelfItem{};
  }
};

// What the controller did to its window.
struct WindowRecord {
  std::vector<std::string> calls;
  std::string code;
  std::function<void()> copy;
  bool visible = false;
};

class RecordingWindow final : public ConnectWindow {
 public:
  explicit RecordingWindow(std::shared_ptr<WindowRecord> record) : record_(std::move(record)) {}
  bool setContent(const std::string& code, std::function<void()> copy) override {
    record_->calls.push_back("content");
    record_->code = code;
    record_->copy = std::move(copy);
    return true;
  }
  uint32_t windowNumber() override { return 77; }
  void centre() override { record_->calls.push_back("centre"); }
  void present() override {
    record_->calls.push_back("present");
    record_->visible = true;
  }
  bool visible() const override { return record_->visible; }

 private:
  std::shared_ptr<WindowRecord> record_;
};

// The test plays the main queue.
struct ControllerRig {
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<PairingStandIn> pairing = std::make_shared<PairingStandIn>();
  std::shared_ptr<StatusStandIn> status = std::make_shared<StatusStandIn>();
  std::shared_ptr<ShelfStandIn> shelf = std::make_shared<ShelfStandIn>();
  tavrin::test::RecordingAlerts recorded;
  std::shared_ptr<WindowRecord> window = std::make_shared<WindowRecord>();
  int made = 0;
  // Hidden windows and the `done` each waits for.
  std::vector<std::pair<uint32_t, std::function<void()>>> hidden;
  std::vector<std::string> clipboard;
  bool hasClipboard = true;
  std::shared_ptr<ConnectController> controller;

  ControllerRig() {
    ConnectController::Services services;
    services.main = main;
    services.pairing = pairing;
    services.status = status;
    services.shelf = shelf;
    services.alerts = recorded.make(main);
    services.makeWindow = [this] {
      ++made;
      return std::make_unique<RecordingWindow>(window);
    };
    services.hideFromCapture = [this](uint32_t number, std::function<void()> done) {
      hidden.emplace_back(number, std::move(done));
    };
    services.copyConcealed = [this](const std::string& text) {
      if (hasClipboard) clipboard.push_back(text);
      return hasClipboard;
    };
    controller = ConnectController::make(std::move(services));
  }
  void shownOnceHidden() {
    ASSERT_FALSE(hidden.empty());
    hidden.back().second();
  }
};

TEST(ConnectController, TheWindowIsMadeOnceCentredOnceAndShownOnlyOnceOutOfTheCapture) {
  ControllerRig rig;
  rig.controller->showQR();
  EXPECT_EQ(rig.made, 1);
  EXPECT_EQ(rig.window->code, "corvane://100.64.0.1:5290/#t=" + token);
  // Named to the capture before it is ever shown.
  EXPECT_EQ(rig.window->calls, (std::vector<std::string>{"content", "centre"}));
  ASSERT_EQ(rig.hidden.size(), 1u);
  EXPECT_EQ(rig.hidden[0].first, 77u);
  rig.shownOnceHidden();
  EXPECT_EQ(rig.window->calls.back(), "present");

  rig.pairing->current = std::string(32, 'C');
  rig.controller->showQR();
  rig.shownOnceHidden();
  EXPECT_EQ(rig.made, 1);
  EXPECT_EQ(rig.window->calls, (std::vector<std::string>{"content", "centre", "present", "content", "present"}));
  EXPECT_EQ(rig.window->code, "corvane://100.64.0.1:5290/#t=" + std::string(32, 'C'));
}

TEST(ConnectController, NothingShowsWithoutAnAddressOrACode) {
  ControllerRig rig;
  rig.status->address.reset();
  rig.controller->showQR();
  EXPECT_EQ(rig.made, 0);
  rig.status->address = "100.64.0.1";
  rig.pairing->current = std::string(3000, 'A');  // more than any code holds
  rig.controller->showQR();
  EXPECT_EQ(rig.controller->window(), nullptr);
  EXPECT_TRUE(rig.hidden.empty());
}

TEST(ConnectController, TheCopyPutsTheNamedLinkConcealedAndKeepsItInMemoryOnly) {
  ControllerRig rig;
  tavrin::LogCapture log;
  rig.controller->showQR();
  ASSERT_TRUE(rig.window->copy);
  rig.window->copy();
  const auto named = "corvane://100.64.0.1:5290/#t=" + token + "&n=Studio";
  EXPECT_EQ(rig.clipboard, std::vector<std::string>{named});
  EXPECT_EQ(rig.shelf->kept, std::vector<std::string>{named + " | Studio | Studio | mac | 120"});
  // Without an address now, or without a clipboard, nothing is copied or kept.
  rig.status->address.reset();
  rig.window->copy();
  rig.status->address = "100.64.0.1";
  rig.hasClipboard = false;
  rig.window->copy();
  EXPECT_EQ(rig.clipboard.size(), 1u);
  EXPECT_EQ(rig.shelf->kept.size(), 1u);
  EXPECT_FALSE(log.contains(token));
}

TEST(ConnectController, RegeneratingAsksOnceAndOnlyTheFirstButtonMakesANewToken) {
  struct Case {
    const char* what;
    std::function<void(tavrin::test::RecordedWindow&)> answer;
    bool renewed;
  };
  const Case cases[] = {
      {"作り直す", [](auto& window) { window.handlers.pressed(0); }, true},
      {"やめる", [](auto& window) { window.handlers.pressed(1); }, false},
      {"Escape", [](auto& window) { EXPECT_TRUE(window.handlers.escape()); }, false},
  };
  for (const auto& c : cases) {
    ControllerRig rig;
    rig.controller->showQR();
    rig.shownOnceHidden();
    // Asked from the settings window: over it.
    rig.controller->regenerate(0x4a00003);
    rig.controller->regenerate();
    ASSERT_EQ(rig.recorded.windows.size(), 1u) << c.what;
    EXPECT_EQ(rig.recorded.windows[0]->over, 0x4a00003u);
    EXPECT_EQ(rig.recorded.windows[0]->fronted, 2);
    const auto& content = rig.recorded.windows[0]->content;
    EXPECT_EQ(content.message, "合言葉を作り直しますか？");
    EXPECT_EQ(content.informative,
              "つないだ機器はすべて切れます。「新しい機器をつなぐ…」の QR コードで、つなぎ直してください。");
    EXPECT_EQ(content.buttons, (std::vector<AlertContent::Button>{{"作り直す", false, true}, {"やめる"}}));
    EXPECT_EQ(AlertContent::defaultButton(content.buttons), std::optional<size_t>(1));
    c.answer(*rig.recorded.windows[0]);
    const std::vector<std::string> renewed{"newToken", "disconnectAll"};
    EXPECT_EQ(rig.pairing->calls, c.renewed ? renewed : std::vector<std::string>()) << c.what;
    // The open window shows the code of the token in force.
    EXPECT_EQ(rig.window->code, "corvane://100.64.0.1:5290/#t=" + rig.pairing->current) << c.what;
  }
}

// A call from another thread than the main queue's stops the process.
TEST(ConnectControllerDeathTest, ACallOffTheMainQueueStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto rig = std::make_unique<ControllerRig>();
  EXPECT_DEATH(std::thread([&] { rig->controller->showQR(); }).join(), "runs off its queue main");
  EXPECT_DEATH(std::thread([&] { rig->controller->regenerate(); }).join(), "runs off its queue main");
}

}  // namespace connect_controller_test
}  // namespace qel::app
