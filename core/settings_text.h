#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrin {

// The text of a stored settings file read into its members, however hostile
// the file: nothing but a top-level object is a settings file, every bound
// is checked before memory is spent on it, and nothing recurses on the
// nesting the text asks for (the reader is nlohmann's iterative one, fed
// into a builder of our own with a depth bound), so any text is read in
// time and memory linear in its size.
//
//  - a text longer than `maxBytes`, nested deeper than `maxNesting`, or not
//    a JSON object is no settings file at all: nothing;
//  - a number out of the double range (1e400) is that member's error only:
//    read as null where it stands, and its member named in `outOfRange`;
//  - a key given twice keeps its last value.
struct SettingsText {
  static constexpr size_t maxBytes = 1 << 20;
  static constexpr size_t maxNesting = 64;

  nlohmann::json members = nlohmann::json::object();
  // Members in which a number out of range was read as null, in file order.
  std::vector<std::string> outOfRange;

  static std::optional<SettingsText> read(std::string_view text);
};

}  // namespace tavrin
