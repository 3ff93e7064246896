#include "core/connection_mode.h"

namespace tavrin {

std::string_view rawValue(ConnectionMode mode) {
  switch (mode) {
    case ConnectionMode::automatic:
      return "auto";
    case ConnectionMode::h264:
      return "h264";
    case ConnectionMode::vnc:
      return "vnc";
  }
  return {};
}

std::optional<ConnectionMode> connectionModeFromRawValue(std::string_view text) {
  for (auto mode : allConnectionModes)
    if (rawValue(mode) == text) return mode;
  return std::nullopt;
}

std::string_view title(ConnectionMode mode) {
  switch (mode) {
    case ConnectionMode::automatic:
      return "自動";
    case ConnectionMode::h264:
      return "Tavrin Veru（H.264）だけ";
    case ConnectionMode::vnc:
      return "画面共有（VNC）だけ";
  }
  return {};
}

bool usesVNC(ConnectionMode mode, bool hostToken, bool hostReachable) {
  switch (mode) {
    case ConnectionMode::h264:
      return false;
    case ConnectionMode::vnc:
      return true;
    case ConnectionMode::automatic:
      return !(hostToken && hostReachable);
  }
  return true;
}

namespace wire {

bool Coding<ConnectionMode>::read(const Json& json, ConnectionMode& out) {
  if (!json.is_string()) return false;
  const auto mode = connectionModeFromRawValue(json.get_ref<const std::string&>());
  if (!mode) return false;
  out = *mode;
  return true;
}

bool Coding<ConnectionMode>::write(ConnectionMode value, OrderedJson& out) {
  out = std::string(rawValue(value));
  return true;
}

}  // namespace wire
}  // namespace tavrin
