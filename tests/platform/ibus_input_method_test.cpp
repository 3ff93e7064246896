// The input sources with IBus: a stand-in of its daemon on a private bus,
// whose answer to a switch of engine the test holds back (an engine that
// starts slowly) or turns into an error.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "platform/linux/ibus_input_method.h"
#include "platform/linux/input_sources.h"
#include "tests/support/session_bus.h"
#include "tests/support/wait.h"

namespace platform::linux {
namespace ibus_input_method_test {

using tavrin::test::waitUntil;

constexpr double patience = 10;

// IBus's daemon, as far as the host uses it, served on a thread.
class IBusStandIn {
 public:
  enum class Answer { atOnce, held, error };

  explicit IBusStandIn(const std::string& address) {
    sd_bus_new(&bus_);
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    if (sd_bus_start(bus_) < 0) return;
    sd_bus_add_object_vtable(bus_, nullptr, path, interface, vtable, this);
    up_ = sd_bus_request_name(bus_, "org.freedesktop.IBus", 0) >= 0;
    thread_ = std::thread([this] {
      while (!stopping_) {
        {
          std::lock_guard lock(mutex_);
          if (release_ && held_) {
            release_ = false;
            carryOut(std::exchange(held_, nullptr));
          }
          while (sd_bus_process(bus_, nullptr) > 0) {
          }
        }
        sd_bus_wait(bus_, 20'000);
      }
    });
  }
  ~IBusStandIn() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    sd_bus_message_unref(held_);
    sd_bus_flush_close_unref(bus_);
  }
  bool up() const { return up_; }
  void answer(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
  }
  // Carries out the switch held back, as the engine's program runs at last.
  void release() {
    std::lock_guard lock(mutex_);
    release_ = true;
  }
  bool holding() {
    std::lock_guard lock(mutex_);
    return held_ != nullptr;
  }
  // The next `times` reads of the list of engines fail.
  void failEngineLists(int times) {
    std::lock_guard lock(mutex_);
    failedLists_ = times;
  }

 private:
  static constexpr const char* path = "/org/freedesktop/IBus";
  static constexpr const char* interface = "org.freedesktop.IBus";
  static IBusStandIn& self(void* data) { return *static_cast<IBusStandIn*>(data); }
  // An engine as the daemon describes it: type name, attachments, name,
  // long name, description, language, license, author, icon, layout.
  static int appendEngine(sd_bus_message* message, const std::string& name) {
    const char* language = name.starts_with("xkb:") ? "en" : "ja";
    return sd_bus_message_append(message, "v", "(sa{sv}ssssssss)", "IBusEngineDesc", 0, name.c_str(), name.c_str(), "",
                                 language, "", "", "", "default");
  }
  static int globalEngine(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                          sd_bus_error*) {
    return appendEngine(reply, self(data).current_);
  }
  static int engines(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                     sd_bus_error* error) {
    if (self(data).failedLists_ > 0) {
      --self(data).failedLists_;
      return sd_bus_error_set(error, SD_BUS_ERROR_TIMEOUT, "No answer in time.");
    }
    sd_bus_message_open_container(reply, 'a', "v");
    for (const char* name : {"xkb:us::eng", "anthy"}) appendEngine(reply, name);
    return sd_bus_message_close_container(reply);
  }
  static int setGlobalEngine(sd_bus_message* m, void* data, sd_bus_error* error) {
    auto& stand = self(data);
    switch (stand.answer_) {
      case Answer::error:
        return sd_bus_error_set(error, SD_BUS_ERROR_FAILED, "Can not find engine.");
      case Answer::held:
        sd_bus_message_unref(stand.held_);
        stand.held_ = sd_bus_message_ref(m);
        return 1;
      case Answer::atOnce:
        break;
    }
    stand.carryOut(sd_bus_message_ref(m));
    return 1;
  }
  // Under the lock: the engine in force changes, is told, and the switch
  // is answered, in the daemon's order.
  void carryOut(sd_bus_message* m) {
    const char* name = nullptr;
    sd_bus_message_read(m, "s", &name);
    current_ = name ? name : "";
    sd_bus_emit_signal(bus_, path, interface, "GlobalEngineChanged", "s", current_.c_str());
    sd_bus_reply_method_return(m, "");
    sd_bus_message_unref(m);
  }
  static constexpr sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("GlobalEngine", "v", globalEngine, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
      SD_BUS_PROPERTY("Engines", "av", engines, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_METHOD("SetGlobalEngine", "s", "", setGlobalEngine, SD_BUS_VTABLE_UNPRIVILEGED), SD_BUS_VTABLE_END};

  sd_bus* bus_ = nullptr;
  bool up_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::string current_ = "anthy";
  Answer answer_ = Answer::atOnce;
  sd_bus_message* held_ = nullptr;
  bool release_ = false;
  int failedLists_ = 0;
};

struct IBusSources : ::testing::Test {
  void SetUp() override {
    std::string error;
    bus = tavrin::test::SessionBus::start(&error);
    ASSERT_TRUE(bus) << error;
    ibus = std::make_unique<IBusStandIn>(bus->address());
    ASSERT_TRUE(ibus->up());
    sources = InputSources::make({{{"IBUS_ADDRESS", bus->address()}}, ":99", [] { return std::string("us"); }});
    ASSERT_TRUE(sources->looked(patience));
    ASSERT_EQ(sources->framework(), "IBus");
    const auto direct = sources->currentASCIICapable();
    ASSERT_TRUE(direct);
    directInput = direct->identifier;
  }
  std::string engineNow() {
    const auto current = sources->current();
    const auto engine = current ? engineOf(current->identifier) : std::nullopt;
    return engine ? engine->engine : std::string();
  }

  tavrin::LogCapture log;
  std::unique_ptr<tavrin::test::SessionBus> bus;
  std::unique_ptr<IBusStandIn> ibus;
  std::shared_ptr<InputSources> sources;
  std::string directInput;
};

// An engine that takes longer to start than any other call takes: the
// switch is taken, keys wait until it is carried out, IBus is not taken for
// silent, and the next switch is answered at once.
TEST_F(IBusSources, AnEngineSlowToStartHoldsKeysUntilItRunsAndTheDaemonStaysAnswering) {
  ibus->answer(IBusStandIn::Answer::held);
  EXPECT_EQ(sources->select(directInput), 0);
  ASSERT_TRUE(ibus->holding());
  EXPECT_GT(sources->keysHeld(), 0);
  ibus->release();
  ASSERT_TRUE(waitUntil([&] { return sources->keysHeld() == 0; }, patience));
  EXPECT_EQ(engineNow(), "xkb:us::eng");
  ibus->answer(IBusStandIn::Answer::atOnce);
  EXPECT_EQ(sources->select("ibus:anthy"), 0);
  EXPECT_EQ(sources->keysHeld(), 0);
  EXPECT_EQ(engineNow(), "anthy");
  EXPECT_EQ(log.count("input method: "), 1u) << "only that IBus is in use";
}

// A switch the daemon refuses fails at once with one line; keys do not wait.
TEST_F(IBusSources, ASwitchRefusedFailsWithOneLineAndHoldsNothing) {
  ibus->answer(IBusStandIn::Answer::error);
  EXPECT_NE(sources->select(directInput), 0);
  EXPECT_EQ(sources->keysHeld(), 0);
  EXPECT_EQ(engineNow(), "anthy");
  EXPECT_TRUE(log.contains("input method: IBus did not select xkb:us::eng: Can not find engine."));
}

// An engine that never starts holds keys for the switch's own deadline only;
// the daemon, which still answers, takes the next switch.
TEST_F(IBusSources, AnEngineThatNeverStartsHoldsKeysForTheSwitchsDeadlineOnly) {
  ibus->answer(IBusStandIn::Answer::held);
  EXPECT_EQ(sources->select(directInput), 0);
  EXPECT_GT(sources->keysHeld(), 0);
  ASSERT_TRUE(
      waitUntil([&] { return sources->keysHeld() == 0; }, IBusInputMethod::engineStartTimeout / 1e6 + patience));
  EXPECT_TRUE(log.contains("input method: IBus did not start xkb:us::eng within 5 s"));
  EXPECT_FALSE(log.contains("does not answer"));
  ibus->answer(IBusStandIn::Answer::atOnce);
  EXPECT_EQ(sources->select(directInput), 0);
  EXPECT_EQ(engineNow(), "xkb:us::eng");
}

// The daemon's bus closes while a switch waits for its engine: the line says
// the connection closed (not that the engine was slow), and keys wait no
// more.
TEST_F(IBusSources, AConnectionThatClosesDuringASwitchIsSaidToHaveClosed) {
  ibus->answer(IBusStandIn::Answer::held);
  EXPECT_EQ(sources->select(directInput), 0);
  ASSERT_TRUE(ibus->holding());
  bus.reset();
  ASSERT_TRUE(waitUntil([&] { return log.contains("input method: IBus went away"); }, patience))
      << ::testing::PrintToString(log.lines());
  ibus.reset();
  EXPECT_TRUE(log.contains("input method: the connection to IBus closed before it selected xkb:us::eng"))
      << ::testing::PrintToString(log.lines());
  EXPECT_FALSE(log.contains("within")) << ::testing::PrintToString(log.lines());
  EXPECT_EQ(sources->keysHeld(), 0);
}

// The list of engines not read as the host connects (a daemon slow to
// answer on a loaded machine): it is asked for again when direct input is
// wanted, and text is typed past the user's engine all the same.
TEST_F(IBusSources, EnginesUnreadAtTheStartAreAskedForWhenDirectInputIsWanted) {
  ibus->failEngineLists(1);
  auto late = InputSources::make({{{"IBUS_ADDRESS", bus->address()}}, ":99", [] { return std::string("us"); }});
  ASSERT_TRUE(late->looked(patience));
  ASSERT_EQ(late->framework(), "IBus");
  const auto direct = late->currentASCIICapable();
  ASSERT_TRUE(direct) << "the engines were not asked for again";
  EXPECT_EQ(direct->identifier, directInput);
  EXPECT_EQ(late->select(directInput), 0);
  EXPECT_EQ(late->current()->identifier, directInput);
}

}  // namespace ibus_input_method_test
}  // namespace platform::linux
