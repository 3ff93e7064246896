#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "core/data_home.h"
#include "platform/linux/bus_connection.h"
#include "platform/linux/bus_value.h"
#include "platform/linux/input_method.h"

namespace platform::linux {

// IBus, on its daemon's own bus: the global engine and, for an engine that
// shows its mode (Japanese engines do, with a property whose symbol reads
// "あ" or "_A"), that mode. Both are followed by the daemon's and the
// engines' signals. Selecting an engine sets the global engine; an engine
// keeps its mode when it is selected again.
class IBusInputMethod final : public InputMethod, public std::enable_shared_from_this<IBusInputMethod> {
 public:
  // The daemon at `address`; nothing when it does not answer. `xkbLayout`
  // names the X keyboard's layout, whose engine types keys as they come.
  // Another framework serving at IBus's address (Fcitx 5's IBus frontend
  // does) is not IBus: `error` then names it.
  static std::shared_ptr<IBusInputMethod> connect(const std::string& address, std::function<std::string()> xkbLayout,
                                                  std::string* error = nullptr);
  // Where this user's daemon for `display` listens: $IBUS_ADDRESS, else the
  // address its daemon wrote for the display; empty when neither says.
  static std::string addressFor(const tavrin::EnvironmentVariables& environment, const std::string& display);
  // The same, with the process that wrote the address file (none when the
  // address came from the environment or the file names none).
  struct Address {
    std::string address;
    std::optional<long> daemon;
  };
  static Address addressOf(const tavrin::EnvironmentVariables& environment, const std::string& display);
  // The file where the daemon for `display` writes its address; empty when
  // the display or the machine is not known.
  static std::filesystem::path addressFile(const tavrin::EnvironmentVariables& environment, const std::string& display);
  // Marks that file changed (its times only) while it still names
  // `address`: the daemon there went away, and programs attached to it look
  // at the file to learn so. Whether it was marked.
  static bool markAddressFile(const tavrin::EnvironmentVariables& environment, const std::string& display,
                              const std::string& address);
  // The most of an address file that is read.
  static constexpr size_t addressFileBytes = 16 * 1024;
  // How long the daemon is given to carry out a switch of engine, in
  // microseconds. It answers once the engine runs, which for one not yet
  // started means starting its program: Anthy's took 0.25-0.5 s on a machine
  // with a load of 10, beyond the bus's short time-out; the daemon itself
  // gives an engine 15 s.
  static constexpr uint64_t engineStartTimeout = 5'000'000;
  // How long a read of the engine after its signals may take, in
  // microseconds: its answer waits behind every signal sent before it.
  static constexpr uint64_t globalEngineReadTimeout = 2'000'000;

  InputMethodState state() override;
  std::optional<InputMethodState> stateNow() override;
  std::optional<InputMethodState> directState() override;
  bool select(const std::string& engine) override;
  bool switching() override;
  void selectWhenBack(const std::string& engine) override;
  bool silent() override { return bus_->silent(); }
  uint64_t modeChangesShown() override { return modeChanges_; }
  void start(Listener listener) override;

 private:
  struct Engine {
    std::string name;
    std::string language;
    // The property whose symbol shows the engine's mode.
    std::string modeKey;
  };
  IBusInputMethod(std::shared_ptr<BusConnection> bus, std::function<std::string()> xkbLayout)
      : bus_(std::move(bus)), xkbLayout_(std::move(xkbLayout)) {}
  static std::optional<Engine> engineOf(const BusValue& description);
  // The address an address file names; nothing when it cannot be read.
  static Address addressIn(const std::filesystem::path& file);
  // False when the daemon did not answer; what was known then stands.
  bool readGlobalEngine();
  // The same with an answer in hand (nothing, or a negative errno).
  bool takeGlobalEngine(sd_bus_message* reply, int status);
  // Reads it without waiting; globalEngineRead takes the answer.
  void readGlobalEngineLater();
  void globalEngineRead(sd_bus_message* reply, int status);
  // Reads the daemon's layout engines; what was known stands when it does
  // not answer.
  void readLayoutEngines();
  // The engine a signal named, taken at once; what the daemon says is
  // read once for a batch of them (engineChanged), one read at a time.
  void engineNamed(const std::string& name);
  void engineChanged();
  // The daemon's answer to the switch numbered `ticket`.
  void switched(uint64_t ticket, const std::string& engine, int status, const std::string& reason);
  // A property an engine registered or updated; true when it changed a mode.
  bool propertyShown(const BusValue& property);
  void notify();

  std::shared_ptr<BusConnection> bus_;
  std::function<std::string()> xkbLayout_;
  std::mutex mutex_;
  std::optional<Engine> engine_;
  // The last mode each engine showed: an engine selected again shows its
  // properties a moment after the daemon names it.
  std::map<std::string, InputMode> modes_;
  // A mode shown while a layout was the engine.
  std::optional<InputMode> early_;
  // The engine of each X keyboard layout, by layout name; none until the
  // daemon has answered.
  std::optional<std::map<std::string, std::string>> layoutEngines_;
  // The engines seen selected, by name: one selected again is known at once.
  std::map<std::string, Engine> known_;
  std::function<void()> changed_;
  // The engine the last signal named, and whether a read of the daemon's
  // is on its way (and another is wanted once it is answered).
  std::string heard_;
  bool reading_ = false;
  bool readAgain_ = false;
  // The last switch asked for, and whether the daemon has answered it.
  uint64_t switches_ = 0;
  bool switchPending_ = false;
  int switchStatus_ = 0;
  std::condition_variable switchAnswered_;
  std::atomic<uint64_t> modeChanges_ = 0;
};

}  // namespace platform::linux
