#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Replaces `path` with `contents` so that a reader sees either the old file
// or the whole new one, never a part: a temporary file in the same folder
// with `mode`, fsync, rename, then fsync of the folder. Returns an empty
// string on success, else what failed (with errno's text).
std::string writeFileAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode);
// The same for the file `name` inside the open folder `folder`, whatever
// its path leads to by now.
std::string writeFileAtomicallyIn(int folder, const std::string& name, std::string_view contents, unsigned mode);

// Creates `folder` and its missing parents, each with `mode` from its first
// mkdir (whatever the umask); a folder that exists, the last one too, keeps
// its mode and owner, so a file put into a shared folder does not close it
// to others. Empty string when `folder` stands as a folder.
std::string makeMissingFolders(const std::filesystem::path& folder, unsigned mode = 0700);

// Creates `folder` and its missing parents, each with `mode` from its first
// mkdir (so no folder of ours is ever open to others, whatever the umask);
// the folder itself gets `mode` also when it existed with another. Folders
// that existed above it are left as they are. Empty string on success.
std::string makePrivateFolder(const std::filesystem::path& folder, unsigned mode = 0700);

// `folder` as a real folder of this user's own with `mode`, opened without
// following a link: missing parents are made as makePrivateFolder makes
// them and the folder itself with `mode`. A link in its place, another
// user's folder or anything but a folder is refused with the reason, and
// nothing behind a link is touched. `fd` (O_DIRECTORY, close-on-exec) is
// the caller's to close; -1 with `error` when refused.
struct OpenedFolder {
  int fd = -1;
  std::string error;
};
OpenedFolder openPrivateFolder(const std::filesystem::path& folder, unsigned mode = 0700);

}  // namespace platform
