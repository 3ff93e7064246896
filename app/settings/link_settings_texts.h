#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hostkit/api/host_kit.h"

namespace qel::app {

// The settings pages' texts that depend on a value.
struct LinkSettingsTexts {
  // The line under the lock choice.
  static std::string lockNote(LockAfter choice);
  // The second line of another host's row.
  static std::string peerLine(bool live);
  // What the local-network check's answer shows: "使えます" for none.
  static std::string localNetworkNote(const std::optional<std::string>& problem);
  // The version shown; "開発中の版" for none.
  static std::string version(std::string_view version);

  static constexpr std::string_view checking = "確かめています…";
  // The settings window's title bar.
  static constexpr std::string_view windowTitle = "設定";
};

}  // namespace qel::app
