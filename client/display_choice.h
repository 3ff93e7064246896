#pragma once

#include <string>

namespace tavrin::client {

// One display the app can offer for a host: "all", or a display id in
// decimal, with its title.
struct DisplayChoice {
  static constexpr const char* allKey = "all";
  std::string key;
  std::string title;

  bool isAll() const { return key == allKey; }
  bool operator==(const DisplayChoice&) const = default;
};

}  // namespace tavrin::client
