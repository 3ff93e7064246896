#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "hostkit/shelf/shelf_index.h"
#include "tests/host/host_process.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace qel::app {

// No bus answers here: the tray application's D-Bus services find nothing.
inline const std::vector<std::string> noDesktopBuses = {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/session",
                                                        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system"};

// A port of 127.0.0.1 that nothing listens on now, for a host that must
// have a known one.
inline uint16_t freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// What a host's standard error said so far, read as it comes.
struct StderrSeen {
  explicit StderrSeen(HostProcess& host) : host(host) {}
  HostProcess& host;
  std::string text;
  bool waitFor(const std::string& fragment, double seconds = 20) {
    return tavrin::test::waitUntil(
        [&] {
          text += host.readStderr(0.05);
          return text.find(fragment) != std::string::npos;
        },
        seconds);
  }
};

// Starts the application again with `arguments` and waits for it to end:
// its exit status (-1 when it did not end) and what it logged.
inline int launchAgain(const tavrin::test::TempHome& home, const std::string& display,
                       std::vector<std::string> arguments, std::string& errors) {
  HostProcess later({.home = home.root(),
                     .stderrPipe = true,
                     .arguments = std::move(arguments),
                     .display = display,
                     .environment = noDesktopBuses});
  // Signal 0 only waits.
  const auto status = later.terminate(0, 20, &errors);
  if (!status || !WIFEXITED(*status)) return -1;
  return WEXITSTATUS(*status);
}

// The id of the first item of the host's shelf that `wanted` takes, or "".
inline std::string shelvedID(const tavrin::test::TempHome& home,
                             const std::function<bool(const tavrin::ShelfItem&)>& wanted) {
  std::ifstream file(home.paths().shelfFolder() / "index.json");
  std::stringstream content;
  content << file.rdbuf();
  const auto index = ShelfIndex::decode(content.str());
  if (!index) return "";
  for (const auto& item : index->items)
    if (wanted(item)) return item.id;
  return "";
}

// The id of an item of `kind` on the host's shelf, or "".
inline std::string shelvedID(const tavrin::test::TempHome& home, tavrin::ShelfItem::Kind kind) {
  return shelvedID(home, [kind](const tavrin::ShelfItem& item) { return item.kind == kind; });
}

// The id of the shelf's item whose preview is `text`, once the host of
// `home` keeps one in its index.
inline std::string shelvedID(const tavrin::test::TempHome& home, const std::string& text) {
  return shelvedID(home, [&text](const tavrin::ShelfItem& item) { return item.preview == text; });
}

}  // namespace qel::app
