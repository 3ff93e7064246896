#pragma once

#include <optional>
#include <string_view>

#include "core/wire_coding.h"

namespace tavrin::wire {

// Parses one JSON text as `parse` does, handing each value to `callback` as
// the parser completes it (nlohmann's parser callback); a value the callback
// refuses is left out of the result, so a reader can take a long list one
// element at a time without the whole tree in memory.
std::optional<Json> parse(std::string_view text, const Json::parser_callback_t& callback);

}  // namespace tavrin::wire
