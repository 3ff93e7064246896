#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/wire_coding.h"

namespace tavrin {

// How a device connects to a machine, stored as its raw value ("auto",
// "h264", "vnc"). `auto` is a C++ keyword, so that case is `automatic`.
enum class ConnectionMode { automatic, h264, vnc };

std::string_view rawValue(ConnectionMode mode);
std::optional<ConnectionMode> connectionModeFromRawValue(std::string_view text);
constexpr std::array<ConnectionMode, 3> allConnectionModes{ConnectionMode::automatic, ConnectionMode::h264,
                                                           ConnectionMode::vnc};
// The user-facing title.
std::string_view title(ConnectionMode mode);
// Whether to connect by screen sharing: `automatic` does unless the link has a
// host token and the host is reachable.
bool usesVNC(ConnectionMode mode, bool hostToken, bool hostReachable);

namespace wire {

// Stored as its raw value; any other text fails.
template <>
struct Coding<ConnectionMode> {
  static bool read(const Json& json, ConnectionMode& out);
  static bool write(ConnectionMode value, OrderedJson& out);
};

}  // namespace wire

}  // namespace tavrin
