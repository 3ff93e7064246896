#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One keyboard input source (a layout or an input method) as the system
// describes it.
struct InputSourceInfo {
  std::string identifier;              // empty when the system gives none
  std::vector<std::string> languages;  // empty when the system gives none
  std::optional<bool> asciiCapable;    // none when the system does not say
  bool operator==(const InputSourceInfo&) const = default;
};

// The system's keyboard input sources. `current`, `currentASCIICapable` and
// `select` are called on the main thread only.
class InputSources {
 public:
  virtual ~InputSources() = default;
  // The selected keyboard input source; none when there is none.
  virtual std::optional<InputSourceInfo> current() = 0;
  // The source the user chose: the selected one, or while the host has
  // selected another to type a device's text, the one it switched from.
  virtual std::optional<InputSourceInfo> chosen() { return current(); }
  // The source the system would use to type plain ASCII; none when none.
  virtual std::optional<InputSourceInfo> currentASCIICapable() = 0;
  // Selects a source by identifier; 0 on success, else the system's status.
  virtual int select(const std::string& identifier) = 0;
  // Calls `onChange` (on any thread) each time the selected source changes.
  // Registrations last as long as the object.
  virtual void watch(std::function<void()> onChange) = 0;
  // Seconds a typed key may take from the focused program through the input
  // method and back; 0 when no input method takes keys. A program waits for
  // the method's answer to a key before it takes the key in, and one whose
  // answer comes at once can overtake earlier keys still waiting for theirs:
  // keys go out at least this far apart. The source typed under is switched
  // back only this long after the last key, or the method would compose
  // what it handles after the switch instead of typing it. Any thread.
  virtual double keyRoundTrip() { return 0; }
  // Seconds the next typed key waits before it goes out: programs still
  // attached to an input method that went away are told so and take a
  // moment to let it go, and a key reaching one meanwhile can be lost. 0
  // when nothing waits. Any thread.
  virtual double keysHeld() { return 0; }
  // Whether the source in use reads the keys' codes through a keyboard
  // layout of its own rather than the display's (an input method's layout
  // other than the keyboard's): a key then types that layout's character,
  // not the one the device's key shows, and text of any other characters is
  // lost. Keys and text go out under the ASCII-capable source meanwhile.
  // Any thread.
  virtual bool readsKeysThroughOwnLayout() { return false; }
  // Calls `then` (on any thread, perhaps at once) once the input method has
  // handled the keys the program in front has read so far, `keys` of them
  // since the last call: a program hands each key on and goes on reading,
  // and a method that falls behind would carry out a switch of source asked
  // of it meanwhile before the keys still waiting, reading them through the
  // source switched to. Called at once where no method can be asked; else
  // after at most a few seconds, answered or not. Any thread.
  virtual void whenKeysHandled(size_t keys, std::function<void()> then) {
    (void)keys;
    then();
  }
};

}  // namespace platform
