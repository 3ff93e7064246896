#include "platform/linux/x11_key_repeat.h"

#include <X11/XKBlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/log.h"
#include "platform/atomic_file.h"
#include "platform/linux/guard_process.h"
#include "platform/linux/x11_errors.h"

namespace platform::linux {

namespace {

bool isOn(const X11KeyRepeat::Mask& mask, KeyCode code) { return mask[code / 8] & (1 << (code % 8)); }
void setOn(X11KeyRepeat::Mask& mask, KeyCode code, bool on) {
  if (on) {
    mask[code / 8] |= (1 << (code % 8));
  } else {
    mask[code / 8] &= ~(1 << (code % 8));
  }
}

std::optional<X11KeyRepeat::Mask> readMask(Display* display, bool hasXkb) {
  X11KeyRepeat::Mask mask{};
  if (hasXkb) {
    XkbDescPtr keyboard = XkbAllocKeyboard();
    if (!keyboard) return std::nullopt;
    const bool read = XkbGetControls(display, XkbPerKeyRepeatMask, keyboard) == Success;
    if (read)
      std::copy(std::begin(keyboard->ctrls->per_key_repeat), std::end(keyboard->ctrls->per_key_repeat), mask.begin());
    XkbFreeKeyboard(keyboard, 0, True);
    return read ? std::optional(mask) : std::nullopt;
  }
  XKeyboardState state{};
  XGetKeyboardControl(display, &state);
  std::copy(std::begin(state.auto_repeats), std::end(state.auto_repeats), mask.begin());
  return mask;
}

// XKB's per-key repeat is one control: the whole mask goes in one request
// and the server sends a controls notice only. The core request changes one
// key at a time and makes the server send keyboard-map notices besides, so
// it serves only a server without XKB.
void writeMask(Display* display, bool hasXkb, const X11KeyRepeat::Mask& mask) {
  if (hasXkb) {
    XkbDescPtr keyboard = XkbAllocKeyboard();
    if (!keyboard) return;
    if (XkbGetControls(display, XkbPerKeyRepeatMask, keyboard) == Success) {
      std::copy(mask.begin(), mask.end(), keyboard->ctrls->per_key_repeat);
      XkbSetControls(display, XkbPerKeyRepeatMask, keyboard);
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return;
  }
  const auto now = readMask(display, false);
  for (unsigned code = 8; now && code < 256; ++code) {
    if (isOn(*now, KeyCode(code)) == isOn(mask, KeyCode(code))) continue;
    XKeyboardControl control{};
    control.key = int(code);
    control.auto_repeat_mode = isOn(mask, KeyCode(code)) ? AutoRepeatModeOn : AutoRepeatModeOff;
    XChangeKeyboardControl(display, KBKey | KBAutoRepeatMode, &control);
  }
}

bool hasXkbExtension(Display* display) {
  int major = XkbMajorVersion, minor = XkbMinorVersion, opcode = 0, event = 0, error = 0;
  return XkbQueryExtension(display, &opcode, &event, &error, &major, &minor);
}

// The keys a record names, when it is one of this display's.
std::optional<std::set<KeyCode>> recordedKeys(const std::filesystem::path& marker, const std::string& display) {
  std::error_code failed;
  const auto size = std::filesystem::file_size(marker, failed);
  if (failed || size > 64 * 1024) return std::nullopt;
  std::ifstream in(marker);
  std::stringstream text;
  text << in.rdbuf();
  const auto json = nlohmann::json::parse(text.str(), nullptr, false);
  if (!json.is_object() || !json.contains("display") || !json["display"].is_string() ||
      json["display"].get<std::string>() != display || !json.contains("keys") || !json["keys"].is_array())
    return std::nullopt;
  std::set<KeyCode> keys;
  for (const auto& key : json["keys"]) {
    if (!key.is_number_unsigned() || key.get<uint64_t>() < 8 || key.get<uint64_t>() > 255) return std::nullopt;
    keys.insert(KeyCode(key.get<uint64_t>()));
  }
  return keys;
}

}  // namespace

X11KeyRepeat::X11KeyRepeat(Display* display, bool hasXkb, Record record)
    : display_(display), hasXkb_(hasXkb), record_(std::move(record)) {
  if (record_.display.empty()) record_.display = DisplayString(display);
}

X11KeyRepeat::~X11KeyRepeat() {
  if (guardPipe_ >= 0) close(guardPipe_);
  // The record is gone (giveBack), so the guard ends as soon as the pipe closes.
  if (guardPid_ > 0) {
    while (waitpid(guardPid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

std::optional<X11KeyRepeat::Mask> X11KeyRepeat::read() const { return readMask(display_, hasXkb_); }

void X11KeyRepeat::write(const Mask& mask) const { writeMask(display_, hasXkb_, mask); }

void X11KeyRepeat::pressed(KeyCode code) {
  settle();
  if (off_.count(code) || userOff_.count(code)) return;
  auto mask = read();
  if (!mask) return;
  if (!isOn(*mask, code)) {
    userOff_.insert(code);
    return;
  }
  off_.insert(code);
  // Written before the key goes off: whoever finds the record knows what to give back.
  record();
  setOn(*mask, code, false);
  write(*mask);
}

void X11KeyRepeat::settle() {
  if (!std::exchange(replaced_, false)) return;
  userOff_.clear();
  if (off_.empty()) return;
  auto mask = read();
  if (!mask) return;
  // A new map brings its own repeat, and the keys still owed go off again.
  // The server also tells of a new keyboard when the keys come from another
  // device than before, with the repeat kept: a key off now stays owed.
  bool changed = false;
  for (KeyCode code : off_) {
    if (!isOn(*mask, code)) continue;
    setOn(*mask, code, false);
    changed = true;
  }
  if (changed) write(*mask);
}

void X11KeyRepeat::giveBack() {
  userOff_.clear();
  replaced_ = false;
  if (off_.empty()) return;
  if (auto mask = read()) {
    for (KeyCode code : off_) setOn(*mask, code, true);
    write(*mask);
  }
  off_.clear();
  XSync(display_, False);
  std::error_code ignored;
  if (!record_.marker.empty()) std::filesystem::remove(record_.marker, ignored);
}

bool X11KeyRepeat::record() {
  if (record_.marker.empty()) return false;
  if (off_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(record_.marker, ignored);
    return true;
  }
  nlohmann::ordered_json json{{"display", record_.display}, {"keys", nlohmann::json::array()}};
  for (KeyCode code : off_) json["keys"].push_back(unsigned(code));
  std::string failed;
  if (!record_.marker.parent_path().empty()) failed = makePrivateFolder(record_.marker.parent_path());
  if (failed.empty()) failed = writeFileAtomically(record_.marker, json.dump(), 0600);
  if (!failed.empty()) {
    // The device's keys still must not repeat twice; only a run killed now
    // leaves their repeat off.
    if (!std::exchange(recordFailed_, true))
      tavrin::Log::info("input: could not record the keys whose repeat is off (" + failed + ")");
    return false;
  }
  if (guardPid_ == 0 && !record_.guard.empty()) {
    std::string error;
    if (auto guard =
            startGuard(record_.guard.string(), {"--key-repeat", record_.display, record_.marker.string()}, &error)) {
      guardPid_ = guard->pid;
      guardPipe_ = guard->pipe;
    } else {
      guardPid_ = -1;
      tavrin::Log::info("input: no guard for the keys' repeat (" + error + ")");
    }
  }
  return true;
}

int X11KeyRepeat::giveBackRecorded(Display* display, const std::filesystem::path& marker) {
  std::error_code missing;
  if (marker.empty() || !std::filesystem::exists(marker, missing)) return 0;
  const auto keys = recordedKeys(marker, DisplayString(display));
  if (!keys) return 0;
  const bool hasXkb = hasXkbExtension(display);
  auto mask = readMask(display, hasXkb);
  if (!mask) return 0;
  for (KeyCode code : *keys) setOn(*mask, code, true);
  writeMask(display, hasXkb, *mask);
  XSync(display, False);
  std::filesystem::remove(marker, missing);
  return int(keys->size());
}

int X11KeyRepeat::runGuard(int pipe, const std::string& display, const std::filesystem::path& marker) {
  waitForGuardPipe(pipe);
  std::error_code missing;
  if (!std::filesystem::exists(marker, missing)) return 0;
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return 1;
  noteXErrors();
  if (const int keys = giveBackRecorded(connection, marker); keys > 0)
    tavrin::Log::info("input: the host ended with the device's keys held from repeating; gave back the repeat of " +
                      std::to_string(keys) + " keys");
  XCloseDisplay(connection);
  return 0;
}

}  // namespace platform::linux
