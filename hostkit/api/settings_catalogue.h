#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/queue.h"
#include "platform/defaults.h"

// Every key the host keeps in the user's defaults, once: its name, its type,
// its value while the user never chose one, and its owner, the one part
// that acts on it. Code names a setting by its entry here, never by a
// string of its own, and reads and writes it through the entry, so a value
// of the wrong type reads as the entry's value when absent wherever it is
// read.
//
// Writing the value through the entry is the whole change: the owner either
// reads the setting anew at each use, or follows its key (follow() below)
// and applies the new value on its own queue. Nobody who writes a setting
// also calls the owner.
//
// Whether connections from this machine are allowed is no entry: it is
// never stored, each run starts with the environment's answer, and the kit
// follows it through HostKit::setLocalAllowed().
namespace qel::settings {

// Who acts on a setting.
enum class Owner {
  // The server, reading the setting at each use.
  server,
  // The capture's sound, following the key.
  capture,
  // The kit's shelf, following the key.
  shelf,
  // The app's keep-awake assertion, following the key.
  power,
  // The clipboard window's global hot key, following the key.
  hotKey,
  // The arrival notices, reading the setting at each arrival.
  notices,
  // A window's own state, read when it is made, written by it alone.
  settingsWindow,
  clipboardWindow,
  guide,
  // The kit's memory of the output it muted.
  sound,
};

constexpr std::string_view ownerName(Owner owner) {
  switch (owner) {
    case Owner::server:
      return "server";
    case Owner::capture:
      return "capture";
    case Owner::shelf:
      return "shelf";
    case Owner::power:
      return "power";
    case Owner::hotKey:
      return "hot key";
    case Owner::notices:
      return "notices";
    case Owner::settingsWindow:
      return "settings window";
    case Owner::clipboardWindow:
      return "clipboard window";
    case Owner::guide:
      return "guide";
    case Owner::sound:
      return "sound";
  }
  return "server";
}

// A handle on a followed key: the calls end when it is dropped.
using Following = std::shared_ptr<platform::Defaults::Listener>;

namespace detail {

// Calls `apply` with the setting's value after every change of `key`, on
// `queue`: at once when the change is made on it, else posted. The value is
// read when `apply` runs, so a burst of changes ends on the last one.
template <class Setting>
[[nodiscard]] Following follow(const Setting& setting, const std::shared_ptr<platform::Defaults>& defaults,
                               tavrin::QueuePtr queue, std::function<void(typename Setting::Value)> apply) {
  if (!defaults || !queue || !apply) return nullptr;
  auto run = std::make_shared<std::function<void()>>(
      [setting, weak = std::weak_ptr<platform::Defaults>(defaults), apply = std::move(apply)] {
        if (auto held = weak.lock()) apply(setting.read(held.get()));
      });
  return defaults->listen([key = std::string(setting.key), queue = std::move(queue), run](const std::string& changed) {
    if (changed != key) return;
    if (queue->isCurrent()) {
      (*run)();
    } else {
      queue->post([run] { (*run)(); });
    }
  });
}

}  // namespace detail

// A Boolean setting.
struct Boolean {
  using Value = bool;
  const char* key;
  bool whenAbsent;
  Owner owner;
  // When and how the owner reads it.
  const char* note;

  bool read(const platform::Defaults* defaults) const {
    return defaults ? defaults->boolean(key).value_or(whenAbsent) : whenAbsent;
  }
  void write(platform::Defaults* defaults, bool value) const {
    if (defaults) defaults->set(key, value);
  }
  // Makes `whenAbsent` the registered default (never stored), as the
  // settings window shows it.
  void registerDefault(platform::Defaults* defaults) const {
    if (defaults) defaults->registerDefaults({{key, whenAbsent}});
  }
  [[nodiscard]] Following follow(const std::shared_ptr<platform::Defaults>& defaults, tavrin::QueuePtr queue,
                                 std::function<void(bool)> apply) const {
    return detail::follow(*this, defaults, std::move(queue), std::move(apply));
  }
};

// A text setting; absent is no text.
struct Text {
  using Value = std::optional<std::string>;
  const char* key;
  Owner owner;
  const char* note;

  std::optional<std::string> read(const platform::Defaults* defaults) const {
    return defaults ? defaults->string(key) : std::nullopt;
  }
  void write(platform::Defaults* defaults, const std::string& value) const {
    if (defaults) defaults->set(key, value);
  }
  // The text, or none: the setting is removed and reads as absent again.
  void writeOrRemove(platform::Defaults* defaults, const std::optional<std::string>& value) const {
    if (!defaults) return;
    if (value) {
      defaults->set(key, *value);
    } else {
      defaults->remove(key);
    }
  }
  [[nodiscard]] Following follow(const std::shared_ptr<platform::Defaults>& defaults, tavrin::QueuePtr queue,
                                 std::function<void(std::optional<std::string>)> apply) const {
    return detail::follow(*this, defaults, std::move(queue), std::move(apply));
  }
};

// The user's choices.
inline constexpr Boolean curtainAllowed{"curtainAllowed", true, Owner::server, "at each raise; registered at launch"};
inline constexpr Boolean wakeAllowed{"wakeAllowed", true, Owner::server, "at each wake request; registered at launch"};
inline constexpr Boolean muteMacWhileSending{"muteMacWhileSending", true, Owner::capture,
                                             "whether this machine is muted while the device plays its sound; "
                                             "registered and applied at launch, followed after"};
inline constexpr Boolean keepAwake{"keepAwake", false, Owner::power,
                                   "the keep-awake assertion; applied at launch, followed after"};
inline constexpr Text lockAfterPhoneGoes{"lockAfterPhoneGoes", Owner::server,
                                         "at each departure: \"auto\", \"always\" or \"never\"; anything else is auto"};
inline constexpr Boolean shelfKeepsNothingFromThisMac{
    "shelfKeepsNothingFromThisMac", false, Owner::shelf,
    "copies made here stay off the shelf; applied at launch, followed after"};
inline constexpr Text shelfSaveFolder{
    "shelfSaveFolder", Owner::shelf,
    "the folder files are saved in; absent or empty: Downloads; applied at launch, followed after"};
inline constexpr Boolean shelfAsksEachTime{"shelfAsksEachTime", false, Owner::shelf,
                                           "ask where to save; applied at launch, followed after"};
inline constexpr Boolean notifyArrivals{"notifyArrivals", true, Owner::notices,
                                        "at each arrival before and after its thumbnail is read; registered when "
                                        "they start"};
inline constexpr Text shelfHotKeyCombo{
    "shelfHotKeyCombo", Owner::hotKey,
    "\"off\" or <key code>:<modifiers>:<key name>; a text that does not parse is the default; registered at launch, "
    "followed after"};
inline constexpr Text shelfHotKey{
    "shelfHotKey", Owner::hotKey,
    "when shelfHotKeyCombo is absent (an older form, only read): \"commandShiftV\", \"optionCommandV\", "
    "\"controlCommandV\" or \"off\""};
inline constexpr Text shelfPanelSide{
    "shelfPanelSide", Owner::clipboardWindow,
    "when it is made: \"files\" shows the files side, anything else the clipboard; written at each side change"};
inline constexpr Boolean shelfPanelPinned{"shelfPanelPinned", false, Owner::clipboardWindow,
                                          "kept above other windows; when it is made and at each toggle"};

inline constexpr Text settingsPage{
    "settingsPage", Owner::settingsWindow,
    "the page it opens on, as its raw value; read when the model is made, written at each choice"};
inline constexpr Text settingsWindowFrame{
    "TavrinLinkSettings", Owner::settingsWindow,
    "its place and size, written when it closes and read when it is made; absent: centred"};
inline constexpr Text shelfPanelFrame{
    "TavrinLinkClipboard", Owner::clipboardWindow,
    "its place and size as \"x y width height\", written at each move and read when it is made; absent: under the "
    "tray icon"};
// The first-run guide's progress, and whether the system's own question
// for each permission was asked once already.
inline constexpr Boolean firstRunGuideDone{"firstRunGuideDone", false, Owner::guide,
                                           "at launch (it never opens by itself again once done)"};
inline constexpr Text firstRunGuideStep{
    "firstRunGuideStep", Owner::guide,
    "at launch and at the permission asks: the page it was last on; removed when it is done"};
inline constexpr Boolean firstRunAskedScreenCapture{"firstRunAskedScreenCapture", false, Owner::guide,
                                                    "the permission ask for screen capture, at each ask; set by its "
                                                    "first"};
inline constexpr Boolean firstRunAskedAccessibility{"firstRunAskedAccessibility", false, Owner::guide,
                                                    "the permission ask for input, at each ask; set by its first"};

// What the host remembers for itself.
inline constexpr Text mutedOutputAfterPhone{"mutedOutputAfterPhone", Owner::sound,
                                            "the output muted after the device went, given back at the next launch"};
inline constexpr Text shelfLastAskedFolder{
    "shelfLastAskedFolder", Owner::clipboardWindow,
    "its save dialog: the folder it starts in (absent: the shelf's Downloads); written at each save there"};

// One line of the catalogue, for whoever lists the settings.
struct Entry {
  std::string_view key;
  std::string_view type;  // "boolean" or "text"
  std::string_view whenAbsent;
  Owner owner;
  std::string_view note;
  bool operator==(const Entry&) const = default;
};

constexpr Entry entry(const Boolean& setting) {
  return {setting.key, "boolean", setting.whenAbsent ? "true" : "false", setting.owner, setting.note};
}
constexpr Entry entry(const Text& setting) { return {setting.key, "text", "none", setting.owner, setting.note}; }

// Every entry above, in this order.
inline constexpr Entry all[] = {entry(curtainAllowed),
                                entry(wakeAllowed),
                                entry(muteMacWhileSending),
                                entry(keepAwake),
                                entry(lockAfterPhoneGoes),
                                entry(shelfKeepsNothingFromThisMac),
                                entry(shelfSaveFolder),
                                entry(shelfAsksEachTime),
                                entry(shelfPanelSide),
                                entry(shelfPanelPinned),
                                entry(notifyArrivals),
                                entry(shelfHotKeyCombo),
                                entry(shelfHotKey),
                                entry(settingsPage),
                                entry(settingsWindowFrame),
                                entry(firstRunGuideDone),
                                entry(firstRunGuideStep),
                                entry(firstRunAskedScreenCapture),
                                entry(firstRunAskedAccessibility),
                                entry(mutedOutputAfterPhone),
                                entry(shelfLastAskedFolder),
                                entry(shelfPanelFrame)};

inline std::span<const Entry> catalogue() { return all; }

}  // namespace qel::settings
