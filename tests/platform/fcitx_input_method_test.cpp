// The input sources with Fcitx 5: a stand-in of its controller on a
// private session bus, which the user "switches" by setting its input method.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <signal.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "platform/linux/fcitx_input_method.h"
#include "platform/linux/input_sources.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace platform::linux {
namespace fcitx_input_method_test {

using tavrin::test::waitUntil;
using Texts = std::vector<std::string>;

constexpr double patience = 10;

// Fcitx 5's controller, as far as the host uses it, served on a thread.
class FcitxStandIn {
 public:
  // The group's layout and its input methods with the layout each names.
  struct Group {
    std::string layout;
    std::vector<std::pair<std::string, std::string>> items;
  };
  explicit FcitxStandIn(const std::string& address, Group group = {"us", {{"keyboard-us", ""}, {"anthy", ""}}})
      : group_(std::move(group)) {
    sd_bus_new(&bus_);
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    if (sd_bus_start(bus_) < 0) return;
    sd_bus_add_object_vtable(bus_, nullptr, "/controller", "org.fcitx.Fcitx.Controller1", vtable, this);
    up_ = sd_bus_request_name(bus_, "org.fcitx.Fcitx5", 0) >= 0;
    thread_ = std::thread([this] {
      while (!stopping_) {
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        sd_bus_wait(bus_, 50'000);
      }
    });
  }
  ~FcitxStandIn() { stop(); }
  // Ends the controller's connection: its name goes from the bus.
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    bus_ = sd_bus_flush_close_unref(bus_);
  }
  bool up() const { return up_; }
  void setCurrent(const std::string& name) {
    std::lock_guard lock(mutex_);
    current_ = name;
  }
  Texts calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  static FcitxStandIn& self(void* data) { return *static_cast<FcitxStandIn*>(data); }
  static int current(sd_bus_message* m, void* data, sd_bus_error*) {
    std::lock_guard lock(self(data).mutex_);
    return sd_bus_reply_method_return(m, "s", self(data).current_.c_str());
  }
  static int available(sd_bus_message* m, void*, sd_bus_error*) {
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(m, &reply);
    sd_bus_message_open_container(reply, 'a', "(ssssssb)");
    sd_bus_message_append(reply, "(ssssssb)", "keyboard-us", "Keyboard - English (US)", "", "input-keyboard", "en",
                          "en", 0);
    sd_bus_message_append(reply, "(ssssssb)", "anthy", "Anthy", "", "fcitx-anthy", "あ", "ja", 1);
    sd_bus_message_append(reply, "(ssssssb)", "keyboard-ru", "Keyboard - Russian", "", "input-keyboard", "ru", "ru", 0);
    sd_bus_message_close_container(reply);
    const int status = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return status;
  }
  static int group(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "s", "Default"); }
  static int groupInfo(sd_bus_message* m, void* data, sd_bus_error*) {
    const auto& group = self(data).group_;
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(m, &reply);
    sd_bus_message_append(reply, "s", group.layout.c_str());
    sd_bus_message_open_container(reply, 'a', "(ss)");
    for (const auto& [name, layout] : group.items) sd_bus_message_append(reply, "(ss)", name.c_str(), layout.c_str());
    sd_bus_message_close_container(reply);
    const int status = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return status;
  }
  static int deactivate(sd_bus_message* m, void* data, sd_bus_error*) {
    std::lock_guard lock(self(data).mutex_);
    self(data).calls_.push_back("Deactivate");
    self(data).current_ = self(data).group_.items.front().first;
    return sd_bus_reply_method_return(m, "");
  }
  static int setIM(sd_bus_message* m, void* data, sd_bus_error*) {
    const char* name = nullptr;
    sd_bus_message_read(m, "s", &name);
    std::lock_guard lock(self(data).mutex_);
    self(data).calls_.push_back(std::string("SetCurrentIM ") + name);
    self(data).current_ = name;
    return sd_bus_reply_method_return(m, "");
  }
  static constexpr sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("CurrentInputMethod", "", "s", current, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("AvailableInputMethods", "", "a(ssssssb)", available, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("CurrentInputMethodGroup", "", "s", group, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("InputMethodGroupInfo", "s", "sa(ss)", groupInfo, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Deactivate", "", "", deactivate, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("SetCurrentIM", "s", "", setIM, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END};

  const Group group_;
  sd_bus* bus_ = nullptr;
  bool up_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string current_ = "anthy";
  Texts calls_;
};

struct FcitxSources : ::testing::Test {
  void SetUp() override { start({"us", {{"keyboard-us", ""}, {"anthy", ""}}}, "anthy"); }
  void start(FcitxStandIn::Group group, const std::string& current) {
    std::string error;
    bus = tavrin::test::SessionBus::start(&error);
    ASSERT_TRUE(bus) << error;
    fcitx = std::make_unique<FcitxStandIn>(bus->address(), std::move(group));
    fcitx->setCurrent(current);
    ASSERT_TRUE(fcitx->up());
    sources = InputSources::make({{{"DBUS_SESSION_BUS_ADDRESS", bus->address()}}, ":99", {}});
    sources->watch([this] { ++told; });
    ASSERT_TRUE(sources->looked(patience));
    told = 0;
  }
  tavrin::LogCapture log;
  std::unique_ptr<tavrin::test::SessionBus> bus;
  std::unique_ptr<FcitxStandIn> fcitx;
  std::shared_ptr<InputSources> sources;
  std::atomic<int> told{0};
};

TEST_F(FcitxSources, TheMethodInUseItsDirectInputAndTheUsersSwitches) {
  ASSERT_EQ(sources->framework(), "Fcitx 5");
  EXPECT_EQ(sources->current(), (InputSourceInfo{"fcitx5:anthy", {"ja"}, std::nullopt}));
  const auto direct = sources->currentASCIICapable();
  EXPECT_EQ(direct, (InputSourceInfo{"fcitx5:keyboard-us", {}, true}));

  // Typing: direct input and back, told once, on the way back.
  ASSERT_EQ(sources->select(direct->identifier), 0);
  EXPECT_EQ(sources->current()->identifier, "fcitx5:keyboard-us");
  EXPECT_EQ(told, 0);
  ASSERT_EQ(sources->select("fcitx5:anthy"), 0);
  EXPECT_EQ(fcitx->calls(), (Texts{"Deactivate", "SetCurrentIM anthy"}));
  EXPECT_EQ(told, 1);
  EXPECT_EQ(sources->select("ibus:anthy"), -1);

  // The user switches: seen within the controller's look.
  fcitx->setCurrent("keyboard-us");
  ASSERT_TRUE(waitUntil([&] { return told == 2; }, patience));
  EXPECT_EQ(sources->current(), (InputSourceInfo{"fcitx5:keyboard-us", {}, true}));
}

// Fcitx reads the keys of a layout other than its group's through that
// layout itself: such a layout types its own letters, not ASCII, and direct
// input is the group's own layout, wherever it stands in the group. An
// engine that composes is read by it whatever layout it names.
struct FcitxSourcesOfTheirOwn : FcitxSources {
  void SetUp() override { start({"us", {{"keyboard-ru", ""}, {"keyboard-us", ""}, {"anthy", "ru"}}}, "keyboard-ru"); }
};

TEST_F(FcitxSourcesOfTheirOwn, ALayoutFcitxReadsItselfTypesNoASCIIAndTheGroupsOwnIsDirectInput) {
  EXPECT_EQ(sources->current(), (InputSourceInfo{"fcitx5:keyboard-ru", {}, false}));
  EXPECT_TRUE(sources->readsKeysThroughOwnLayout());
  const auto direct = sources->currentASCIICapable();
  EXPECT_EQ(direct, (InputSourceInfo{"fcitx5:keyboard-us", {}, true}));

  // Not the group's first: selected by name, and the first by deactivation.
  ASSERT_EQ(sources->select(direct->identifier), 0);
  EXPECT_FALSE(sources->readsKeysThroughOwnLayout());
  ASSERT_EQ(sources->select("fcitx5:keyboard-ru"), 0);
  EXPECT_EQ(fcitx->calls(), (Texts{"SetCurrentIM keyboard-us", "Deactivate"}));
  EXPECT_EQ(sources->current()->identifier, "fcitx5:keyboard-ru");

  fcitx->setCurrent("anthy");
  ASSERT_TRUE(waitUntil([&] { return sources->current()->identifier == "fcitx5:anthy"; }, patience));
  EXPECT_FALSE(sources->readsKeysThroughOwnLayout());
}

struct FcitxSourcesOnlyOfTheirOwn : FcitxSources {
  void SetUp() override { start({"us", {{"keyboard-ru", ""}, {"keyboard-gr", ""}}}, "keyboard-gr"); }
};

TEST_F(FcitxSourcesOnlyOfTheirOwn, AGroupWithoutItsOwnLayoutHasNoASCIICapableSource) {
  EXPECT_TRUE(sources->readsKeysThroughOwnLayout());
  EXPECT_EQ(sources->currentASCIICapable(), std::nullopt);
}

TEST_F(FcitxSources, GoneThenBackWithOneLineEach) {
  ASSERT_EQ(sources->framework(), "Fcitx 5");
  fcitx->stop();
  // The method is forgotten first; the line and the word to the watchers
  // follow on the bus's thread, so all three are waited for.
  ASSERT_TRUE(waitUntil(
      [&] { return sources->framework().empty() && told >= 1 && log.contains("input method: Fcitx 5 went away"); },
      patience));
  EXPECT_EQ(told, 1);
  EXPECT_EQ(sources->current(), (InputSourceInfo{plainSourceIdentifier, {}, true}));
  EXPECT_EQ(sources->select(plainSourceIdentifier), 0);
  EXPECT_EQ(log.count("went away"), 1u);
  EXPECT_TRUE(log.contains("input method: Fcitx 5 went away"));

  fcitx = std::make_unique<FcitxStandIn>(bus->address());
  ASSERT_TRUE(waitUntil([&] { return sources->framework() == "Fcitx 5"; }, patience));
  EXPECT_EQ(sources->current()->identifier, "fcitx5:anthy");
  EXPECT_EQ(log.count("input method: Fcitx 5 is in use"), 2u);
}

TEST(InputSourcesWithoutAMethod, OnePlainSourceAndOneLine) {
  tavrin::LogCapture log;
  auto sources = InputSources::make({});
  ASSERT_TRUE(sources->looked(patience));
  EXPECT_EQ(sources->framework(), "");
  EXPECT_EQ(sources->current(), (InputSourceInfo{plainSourceIdentifier, {}, true}));
  EXPECT_EQ(sources->currentASCIICapable(), sources->current());
  EXPECT_EQ(sources->select(plainSourceIdentifier), 0);
  EXPECT_EQ(sources->select("ibus:anthy"), -1);
  EXPECT_EQ(log.count("input method: "), 1u);
  EXPECT_TRUE(log.contains("input method: none running"));
}

// Fcitx 5 and IBus installed but not running, as for a user of neither:
// their service files let the bus start them for any call that allows it.
TEST(InputSourcesOnTheBus, AnInputMethodThatIsInstalledButNotRunningIsNeverStarted) {
  tavrin::test::TempHome home;
  const auto services = home.root() / "services";
  std::filesystem::create_directories(services);
  const auto started = home.root() / "started";
  const auto program = home.root() / "stand-in";
  std::ofstream(program) << "#!/bin/sh\necho \"$0\" >> '" << started.string() << "'\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  for (const char* name : {"org.fcitx.Fcitx5", "org.freedesktop.IBus"}) {
    std::ofstream(services / (std::string(name) + ".service"))
        << "[D-BUS Service]\nName=" << name << "\nExec=" << program.string() << "\n";
  }
  std::string error;
  auto bus = tavrin::test::SessionBus::start(&error, services);
  ASSERT_TRUE(bus) << error;
  tavrin::LogCapture log;
  {
    auto sources = InputSources::make({{{"DBUS_SESSION_BUS_ADDRESS", bus->address()}}, ":99", {}});
    ASSERT_TRUE(sources->looked(patience));
    EXPECT_EQ(sources->framework(), "");
    EXPECT_FALSE(FcitxInputMethod::connect(bus->address()));
    EXPECT_EQ(sources->select("fcitx5:anthy"), -1);
  }
  EXPECT_TRUE(log.contains("input method: none running"));
  EXPECT_FALSE(std::filesystem::exists(started));

  // The same bus starts the stand-in for a call that allows it.
  sd_bus* client = nullptr;
  ASSERT_GE(sd_bus_new(&client), 0);
  sd_bus_set_address(client, bus->address().c_str());
  sd_bus_set_bus_client(client, 1);
  ASSERT_GE(sd_bus_start(client), 0);
  sd_bus_message* call = nullptr;
  ASSERT_GE(sd_bus_message_new_method_call(client, &call, "org.fcitx.Fcitx5", "/controller",
                                           "org.fcitx.Fcitx.Controller1", "CurrentInputMethod"),
            0);
  sd_bus_send(client, call, nullptr);
  sd_bus_message_unref(call);
  sd_bus_flush(client);
  EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(started); }, patience));
  sd_bus_flush_close_unref(client);
}

// An IBus address whose daemon is stopped: the kernel takes the connection,
// nothing ever greets it.
TEST(InputSourcesWithASilentIBus, OneLineAndNoMethodUntilItAnswers) {
  std::string error;
  auto ibusBus = tavrin::test::SessionBus::start(&error);
  ASSERT_TRUE(ibusBus) << error;
  const tavrin::EnvironmentVariables environment{{"IBUS_ADDRESS", ibusBus->address()}};
  ::kill(ibusBus->pid(), SIGSTOP);
  struct Thaw {
    pid_t pid;
    ~Thaw() { ::kill(pid, SIGCONT); }
  } thaw{ibusBus->pid()};
  EXPECT_TRUE(InputSources::ibusSilent(environment, ":99", 0.2));
  for (const bool saidBefore : {false, true}) {
    tavrin::LogCapture log;
    auto sources = InputSources::make({environment, ":99", {}, saidBefore});
    ASSERT_TRUE(sources->looked(patience));
    EXPECT_EQ(sources->framework(), "");
    EXPECT_EQ(sources->current(), (InputSourceInfo{plainSourceIdentifier, {}, true}));
    EXPECT_EQ(sources->select("ibus:anthy"), -1);
    EXPECT_EQ(log.count("input method: "), saidBefore ? 0u : 1u);
    EXPECT_EQ(log.contains("input method: IBus does not answer"), !saidBefore);
  }
  // Answering, the bus has no IBus on it: not silent.
  ::kill(ibusBus->pid(), SIGCONT);
  EXPECT_FALSE(InputSources::ibusSilent(environment, ":99", 5));
}

}  // namespace fcitx_input_method_test
}  // namespace platform::linux
