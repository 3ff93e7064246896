#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/paths.h"

namespace qel {

// This Veru's own identifier: 32 lower-case hexadecimal digits (16 secure
// random bytes), kept in the file "link-id" beside the shelf folder and
// decided once at start.
namespace LinkIdentity {

std::filesystem::path defaultFile(const platform::Paths& paths);

// The identifier in `file` (white space around it allowed, the file then
// left as it is); otherwise a new one, written to the file atomically (the
// folder 0700, the file 0600; a failure is logged and the new one is still
// used for this run). Nothing only when no secure random bytes could be
// had: then this run has no identity and shares its shelf with no other
// Veru.
std::optional<std::string> load(const std::filesystem::path& file);

// A new identifier; nothing when no secure random bytes could be had.
std::optional<std::string> make();

}  // namespace LinkIdentity

}  // namespace qel
