#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/clip_chunk.h"
#include "core/fit_state.h"
#include "core/shelf_item.h"
#include "hostkit/api/host_problem.h"
#include "hostkit/api/server_status.h"

namespace qel {

// A place the kit could not listen on, as HostEvents::listening tells it,
// and the address read back from such a line (none from any other line).
inline std::string listenProblemLine(const std::string& host, const std::string& error) {
  return "could not listen on " + host + ": " + error;
}
inline std::optional<std::string> listenProblemHost(std::string_view line) {
  constexpr std::string_view prefix = "could not listen on ";
  if (!line.starts_with(prefix)) return std::nullopt;
  line.remove_prefix(prefix.size());
  // An address holds no ": " (an IPv6 one only bare colons), the error
  // may: the first one ends the address.
  const auto end = line.find(": ");
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  return std::string(line.substr(0, end));
}

// Everything the host kit tells the application, in one place: called on
// the main queue, each with a default that does nothing, so a listener
// overrides only what it shows. Any number of listeners hear the same
// events (HostKit::addObserver), each held weakly.
class HostEvents {
 public:
  virtual ~HostEvents() = default;

  // The session server's status: waiting, or a device connected.
  virtual void status(const ServerStatus&) {}
  // Whether sound is being sent to the device.
  virtual void sound(bool) {}
  // Whether the device has paused its sound.
  virtual void soundPaused(bool) {}
  // Whether the curtain covers the screen.
  virtual void curtain(bool) {}
  // Each outcome of fitting the display to the device.
  virtual void fit(const tavrin::FitState&, const std::string& /*deviceName*/) {}
  // Clipboard text and pictures the active device sent.
  virtual void clipboardText(const std::string& /*text*/, const std::string& /*deviceName*/) {}
  virtual void clipboardPicture(const std::vector<uint8_t>&, tavrin::ClipImageFormat,
                                const std::string& /*deviceName*/) {}
  // Whether this machine's own sound output is muted for the stream, and
  // whether anything plays.
  virtual void mutingChanged(bool) {}
  virtual void playingChanged(bool) {}
  // The session wants this machine's screen locked.
  virtual void lockRequested() {}
  // Where the kit could not listen, one line each ("could not listen on
  // 127.0.0.1: Address already in use"); empty once it listens wherever it
  // wants to. It tries again every 10 s. `starting`: the outcome of the
  // start's first attempts, told once, with problems or without; later calls
  // come only when the problems change.
  virtual void listening(const std::vector<std::string>& /*problems*/, bool /*starting*/) {}

  // The shelf's items changed (added, removed, pinned, pruned); several
  // changes close together may be told once.
  virtual void shelfChanged() {}
  // A file or picture arrived on the shelf from a device or another host:
  // the item, and the file it was saved to when it was to be saved.
  virtual void shelfArrival(const tavrin::ShelfItem&, const std::optional<std::filesystem::path>& /*saved*/) {}
  // The device asked for a shelf item (its id, as the device sent it) to be
  // put on this machine's clipboard; nothing goes back to the device.
  virtual void copyAsked(const std::string& /*id*/) {}
  // Which of the other hosts this one shares shelves with are live now
  // (their ids); told at every change and when the links start and stop.
  virtual void peersLive(const std::set<std::string>&) {}
  // The other hosts, their states or their shelves changed.
  virtual void peersChanged() {}
  // What keeps devices from reaching this machine now; empty: nothing.
  virtual void problems(const std::vector<HostProblem>&) {}
};

}  // namespace qel
