#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace platform {

// Placing files that come from elsewhere (a device's upload, a drop, a peer's
// transfer) into a folder of ours, or saving a copy into the user's. Each
// function returns an empty string on success, else what failed (with errno's
// text). None but copyFileOver ever replaces a file that is already at the
// target, and none leaves a partial target or a
// temporary file behind when it fails.

// Creates `path` as a new empty file with `mode`; fails when anything exists there.
std::string createExclusiveFile(const std::filesystem::path& path, unsigned mode);

// Copies the regular file at `source` to `target` with `mode`: the bytes go
// to a temporary file in the target's folder, which is synced and then
// renamed to `target` only when nothing is there. A symbolic link is followed
// and its file copied by content; holes of a sparse file stay holes. Refuses
// a source that is no regular file (a folder, a FIFO, a device).
std::string copyFileInto(const std::filesystem::path& source, const std::filesystem::path& target, unsigned mode);

// The same copy, but the final rename replaces whatever file is at `target`:
// until the copy is whole and synced the old file stays as it was, and a
// failed copy leaves it untouched. A symbolic link at `target` is replaced
// itself, never followed.
std::string copyFileOver(const std::filesystem::path& source, const std::filesystem::path& target, unsigned mode);

// Moves the file at `source` to `target` with `mode`, never replacing what
// is there: a rename that never replaces, or, from another file system, a
// copy into `target` created with O_EXCL (deleted again when the copy fails),
// synced, followed by deleting the source. A symbolic link is never moved
// itself: its file is copied by content and the link deleted. The target is
// always a regular file. `taken` (when given) tells whether the move failed
// because something was at `target` already.
std::string moveFileInto(const std::filesystem::path& source, const std::filesystem::path& target, unsigned mode,
                         bool* taken = nullptr);

// The copying step of the functions above, for a source already open and
// measured: `size` bytes of `in` into `out` at the same places, holes kept.
// Fails when `in` holds fewer bytes than `size` by the end (it was cut
// shorter meanwhile): such a copy would end in zeros that were never there.
std::string copyOpenFile(int in, off_t size, int out);

// Whether two files hold the same bytes; reads until the first difference.
// False when either cannot be read.
bool sameFileContents(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace platform
