#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/defaults.h"

// Every key the host keeps in the user's defaults, once: its name, its type,
// its value while the user never chose one, and who reads it. Code names a
// setting by its entry here, never by a string of its own, and reads it
// through the entry, so a value of the wrong type reads as the entry's
// value when absent wherever it is read.
//
// Whether connections from this machine are allowed is no entry: it is
// never stored, each run starts with the environment's answer, and the kit
// follows it through HostKit::setLocalAllowed().
namespace qel::settings {

// A Boolean setting.
struct Boolean {
  const char* key;
  bool whenAbsent;
  const char* readBy;

  bool read(const platform::Defaults* defaults) const {
    return defaults ? defaults->boolean(key).value_or(whenAbsent) : whenAbsent;
  }
  // Makes `whenAbsent` the registered default (never stored), as the
  // settings window shows it.
  void registerDefault(platform::Defaults* defaults) const {
    if (defaults) defaults->registerDefaults({{key, whenAbsent}});
  }
};

// A text setting; absent is no text.
struct Text {
  const char* key;
  const char* readBy;

  std::optional<std::string> read(const platform::Defaults* defaults) const {
    return defaults ? defaults->string(key) : std::nullopt;
  }
  void write(platform::Defaults* defaults, const std::string& value) const {
    if (defaults) defaults->set(key, value);
  }
};

// The user's choices.
inline constexpr Boolean curtainAllowed{"curtainAllowed", true,
                                        "the server's curtain reader at each raise; registered at launch"};
inline constexpr Boolean wakeAllowed{"wakeAllowed", true,
                                     "the server's wake reader at each wake request; registered at launch"};
inline constexpr Boolean muteMacWhileSending{
    "muteMacWhileSending", true, "the launch and HostApp::setMuteMac(), for the capture's mute; registered at launch"};
inline constexpr Boolean keepAwake{"keepAwake", false,
                                   "AppDelegate::applyKeepAwake(), at launch and when asked after a change"};
inline constexpr Text lockAfterPhoneGoes{
    "lockAfterPhoneGoes", "the server at each departure: \"auto\", \"always\" or \"never\"; anything else is auto"};
inline constexpr Boolean shelfKeepsNothingFromThisMac{
    "shelfKeepsNothingFromThisMac", false,
    "the shelf settings (copies made here stay off the shelf), at launch and at each change"};
inline constexpr Text shelfSaveFolder{
    "shelfSaveFolder",
    "the shelf settings: the folder files are saved in; absent: Downloads; at launch and at each change"};
inline constexpr Boolean shelfAsksEachTime{"shelfAsksEachTime", false,
                                           "the shelf settings (ask where to save), at launch and at each change"};
inline constexpr Boolean notifyArrivals{
    "notifyArrivals", true,
    "the arrival notices, at each arrival before and after its thumbnail is read; registered when they start"};
inline constexpr Text shelfHotKeyCombo{
    "shelfHotKeyCombo",
    "the hot key at launch: \"off\" or <key code>:<modifiers>:<key name>; a text that does not parse is the default"};
inline constexpr Text shelfHotKey{
    "shelfHotKey",
    "the hot key at launch when shelfHotKeyCombo is absent (an older form, only read): \"commandShiftV\", "
    "\"optionCommandV\", \"controlCommandV\" or \"off\""};
inline constexpr Text shelfPanelSide{
    "shelfPanelSide",
    "the clipboard window's model when it is made: \"files\" shows the files side, anything else the clipboard; "
    "written at each side change"};
inline constexpr Boolean shelfPanelPinned{
    "shelfPanelPinned", false, "the clipboard window (kept above other windows), when it is made and at each toggle"};

inline constexpr Text settingsPage{
    "settingsPage",
    "the settings window: the page it opens on, as its raw value; read when the model is made, written at each choice"};
inline constexpr Text settingsWindowFrame{
    "TavrinLinkSettings",
    "the settings window: its place and size, written when it closes and read when it is made; absent: centred"};
inline constexpr Text shelfPanelFrame{
    "TavrinLinkClipboard",
    "the clipboard window: its place and size as \"x y width height\", written at each move and read when it is made; "
    "absent: under the tray icon"};
// The first-run guide's progress, and whether the system's own question
// for each permission was asked once already.
inline constexpr Boolean firstRunGuideDone{"firstRunGuideDone", false,
                                           "the guide at launch (it never opens by itself again once done)"};
inline constexpr Text firstRunGuideStep{
    "firstRunGuideStep",
    "the guide at launch and the permission asks: the page it was last on; removed when it is done"};
inline constexpr Boolean firstRunAskedScreenCapture{
    "firstRunAskedScreenCapture", false, "the permission ask for screen capture, at each ask; set by its first"};
inline constexpr Boolean firstRunAskedAccessibility{"firstRunAskedAccessibility", false,
                                                    "the permission ask for input, at each ask; set by its first"};

// What the host remembers for itself.
inline constexpr Text mutedOutputAfterPhone{
    "mutedOutputAfterPhone", "MacQuiet: the output it muted after the device went, given back at the next launch"};
inline constexpr Text shelfLastAskedFolder{
    "shelfLastAskedFolder",
    "the clipboard window's save dialog: the folder it starts in (absent: the shelf's Downloads); written at each save "
    "there"};

// One line of the catalogue, for whoever lists the settings.
struct Entry {
  std::string_view key;
  std::string_view type;  // "boolean" or "text"
  std::string_view whenAbsent;
  std::string_view readBy;
  bool operator==(const Entry&) const = default;
};

constexpr Entry entry(const Boolean& setting) {
  return {setting.key, "boolean", setting.whenAbsent ? "true" : "false", setting.readBy};
}
constexpr Entry entry(const Text& setting) { return {setting.key, "text", "none", setting.readBy}; }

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
