#pragma once

#include <optional>
#include <string>

namespace tavrin::client {

// What the app shows about the connection. The session reports connecting,
// live, reconnecting and stopped; the other kinds belong to the app.
struct RemoteStatus {
  enum class Kind { notice, stopped, connecting, live, reconnecting, lockedPreparing, locked };
  Kind kind = Kind::connecting;
  // The text of notice and stopped; empty for the others.
  std::string text{};

  static RemoteStatus notice(std::string text) { return {Kind::notice, std::move(text)}; }
  static RemoteStatus stopped(std::string text) { return {Kind::stopped, std::move(text)}; }
  static RemoteStatus connecting() { return {Kind::connecting, {}}; }
  static RemoteStatus live() { return {Kind::live, {}}; }
  static RemoteStatus reconnecting() { return {Kind::reconnecting, {}}; }
  static RemoteStatus lockedPreparing() { return {Kind::lockedPreparing, {}}; }
  static RemoteStatus locked() { return {Kind::locked, {}}; }

  bool operator==(const RemoteStatus&) const = default;
};

// One statistics period of a session.
struct StreamStats {
  std::string title;
  int framesPerSecond = 0;
  std::optional<double> megabitsPerSecond{};
  std::optional<int> roundTripMs{};
  std::optional<int> audioDelayMs{};
  int audioDropouts = 0;
  int audioMaxGapMs = 0;
  std::optional<int> answerMs{};
  std::optional<int> stallMs{};
};

}  // namespace tavrin::client
