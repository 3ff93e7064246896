#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Moves a file that could not be read out of the way, to "<name>.unreadable"
// (or "<name>.unreadable-2", "-3" ... when that is taken; an existing file is
// never replaced), so the next write does not destroy what it held. Returns
// the new path, or an empty path when the file could not be moved.
std::filesystem::path keepAside(const std::filesystem::path& file);

}  // namespace platform
