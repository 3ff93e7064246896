#pragma once

#include <sys/types.h>

#include <QDBusConnection>
#include <QString>
#include <QThread>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/session_bus.h"

namespace tavrin::test {

// A private dbus-daemon for one test: its own configuration, listening on a
// socket in a temporary folder only, ended and reaped by PID when this
// object goes.
class PrivateBus {
 public:
  // Nothing when it cannot be started; `error` then says why.
  static std::unique_ptr<PrivateBus> start(std::string* error = nullptr);
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // The address clients connect to ("unix:path=...").
  const std::string& address() const { return bus_->address(); }
  // A new client connection of this process under its own name.
  QDBusConnection connect(const QString& name) const;

 private:
  explicit PrivateBus(std::unique_ptr<SessionBus> bus) : bus_(std::move(bus)) {}
  std::unique_ptr<SessionBus> bus_;
};

// Stand-ins of the screen saver (on a session bus) and of logind (on a
// system bus), served from a thread of their own, so that the code under
// test may wait for their answers on the main thread.
class FakeDesktopServices {
 public:
  // Either bus may be nothing: its services are then not offered.
  FakeDesktopServices(const PrivateBus* session, const PrivateBus* system);
  ~FakeDesktopServices();
  FakeDesktopServices(const FakeDesktopServices&) = delete;
  FakeDesktopServices& operator=(const FakeDesktopServices&) = delete;

  // The screen saver: every call ("Inhibit <who> <why>" answered with a
  // cookie, "UnInhibit <cookie>") and the cookies held now.
  std::vector<std::string> screenSaverCalls() const;
  std::vector<uint32_t> screenSaverCookies() const;

  // logind's inhibitors: every Inhibit ("<what> <who> <why> <mode>"), and
  // how many of the descriptors handed out are still open somewhere.
  std::vector<std::string> inhibitCalls() const;
  int openInhibitors() const;
  // Whether an open inhibitor blocks `what` as logind would: "sleep" means
  // the user's own suspend is refused too, "idle" only the idle action.
  bool blocks(const std::string& what) const;

  // The session of every process: its LockedHint (a Boolean, or a text to
  // give a wrong type), changed with a PropertiesChanged signal.
  static constexpr const char* sessionPath = "/org/freedesktop/login1/session/_31";
  void setLockedHint(bool locked);
  void setLockedHintText(const std::string& text);
  // Whether GetSessionByPID knows a session (else it answers an error).
  void setHasSession(bool has);

  struct State;

 private:
  std::shared_ptr<State> state_;
  QThread thread_;
};

}  // namespace tavrin::test
