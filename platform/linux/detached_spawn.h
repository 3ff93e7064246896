#pragma once

#include <string>
#include <vector>

namespace platform::linux {

// Starts `program` (a path, or a bare name looked up in PATH) with its
// arguments in a session of its own, its standard streams on /dev/null,
// as every program is started (see program_start.h), and leaves it: nobody
// waits for it or kills it, a thread of its own reaps it when it ends.
// For programs that may run as long as the user keeps them (the opener of
// a folder may run the file manager itself). False when it could not be
// started, with the reason in words in `error` when one is given.
bool spawnDetached(const std::string& program, const std::vector<std::string>& arguments, std::string* error = nullptr);

}  // namespace platform::linux
