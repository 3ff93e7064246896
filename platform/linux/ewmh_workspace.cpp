#include "platform/linux/ewmh_workspace.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "core/log.h"
#include "core/text.h"
#include "platform/linux/detached_spawn.h"

namespace platform::linux {

std::string EwmhWorkspace::fileUri(const std::filesystem::path& path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path.string()) {
    if (tavrin::text::isASCIIAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      uri += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      uri += '%';
      uri += hex[byte >> 4];
      uri += hex[byte & 0xf];
    }
  }
  return uri;
}

platform::Workspace::Opened EwmhWorkspace::open(const std::string& url) {
  // The opener's status says whether anything took the location. Without a
  // known desktop it runs the browser the session names ($BROWSER) or the
  // opened program in the foreground: one still running at the deadline
  // has been taken, and is left to run.
  const auto outcome = spawnWatched(opener_, {url}, openerDeadline_, &openerWaits_);
  switch (outcome.end) {
    case WatchedSpawn::End::notStarted:
      tavrin::Log::info("workspace: " + outcome.error);
      return Opened::failed;
    case WatchedSpawn::End::exited:
      if (outcome.exitCode == 0) return Opened::taken;
      tavrin::Log::info("workspace: " + opener_ + " ended with status " + std::to_string(outcome.exitCode));
      if (outcome.exitCode != openerFoundNoProgram) return Opened::failed;
      // Read as the opener read it: it inherited this environment.
      return namesBrowser(std::getenv("BROWSER")) ? Opened::browserFailed : Opened::noProgram;
    case WatchedSpawn::End::signalled:
      tavrin::Log::info("workspace: " + opener_ + " was killed");
      return Opened::failed;
    case WatchedSpawn::End::running:
      return Opened::taken;
  }
  return Opened::failed;
}

bool EwmhWorkspace::namesBrowser(const char* browser) {
  if (!browser) return false;
  const std::string_view list(browser);
  size_t start = 0;
  while (start <= list.size()) {
    const auto end = std::min(list.find(':', start), list.size());
    const auto entry = list.substr(start, end - start);
    if (!entry.empty() && entry != "xdg-open") return true;
    start = end + 1;
  }
  return false;
}

bool EwmhWorkspace::reveal(const std::filesystem::path& file) {
  if (openerWaits_.stopped()) return false;
  if (children_) {
    const auto shown = children_->run(
        {"dbus-send",
         {"--session", "--print-reply", "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
          "org.freedesktop.FileManager1.ShowItems", "array:string:" + fileUri(file), "string:"},
         4.0});
    if (shown.succeeded()) return true;
    // Opened only by a program the desktop names for folders: the opener
    // starts whether or not one will take it.
    if (!defaultApplication("inode/directory")) return false;
  }
  return open(fileUri(file.parent_path())) == Opened::taken;
}

std::optional<std::string> EwmhWorkspace::linkApplication(const std::string& url) {
  if (!children_) return std::nullopt;
  // Only a well-formed scheme is asked about: letters, then letters,
  // digits, "+", "-" and ".".
  const auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  if (!tavrin::text::isASCIIAlnum(url[0]) || tavrin::text::isASCIIDigit(url[0])) return std::nullopt;
  const auto scheme = url.substr(0, colon);
  for (const char c : scheme)
    if (!tavrin::text::isASCIIAlnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  return defaultApplication("x-scheme-handler/" + scheme);
}

std::optional<std::string> EwmhWorkspace::defaultApplication(const std::string& type) {
  if (!children_) return std::nullopt;
  const auto found = children_->run({"xdg-mime", {"query", "default", type}, linkQueryTimeout});
  if (!found.succeeded()) return std::nullopt;
  // The first line names the desktop entry; nothing when none is set.
  const auto line = found.output.substr(0, found.output.find('\n'));
  auto entry = tavrin::text::trim(line);
  if (entry.empty() || entry == ownDesktopEntry) return std::nullopt;
  return entry;
}

}  // namespace platform::linux
