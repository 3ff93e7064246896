#pragma once

#include <QDBusConnection>
#include <cstdint>
#include <map>
#include <string>

#include "platform/power_assertions.h"

namespace platform::qt {

// Power assertions over D-Bus. Keeping the display on is the screen saver's
// inhibition on the session bus (org.freedesktop.ScreenSaver: Inhibit gives
// a cookie, UnInhibit with that cookie gives it back); keeping the machine
// awake is logind's idle inhibitor on the system bus (the machine does not
// go to sleep for being idle; a suspend the user asks for still goes), held as
// the descriptor logind returns and given back by closing it. A missing service,
// an error or an answer of the wrong type takes nothing and is logged.
// Main thread; each call waits at most `timeoutMs` for its answer.
class DBusPowerAssertions final : public platform::PowerAssertions {
 public:
  DBusPowerAssertions(QDBusConnection session, QDBusConnection system, int timeoutMs = 2000);
  ~DBusPowerAssertions() override;
  DBusPowerAssertions(const DBusPowerAssertions&) = delete;
  DBusPowerAssertions& operator=(const DBusPowerAssertions&) = delete;

  uint32_t create(PowerAssertionKind kind, const std::string& name) override;
  void release(uint32_t id) override;

  // Who takes the inhibitions, as the services show it.
  static constexpr const char* application = "Tavrin Veru";

 private:
  struct Held {
    PowerAssertionKind kind;
    uint32_t cookie = 0;  // the screen saver's
    int descriptor = -1;  // logind's
  };
  uint32_t inhibitDisplay(const std::string& name);
  int inhibitSleep(const std::string& name);

  QDBusConnection session_;
  QDBusConnection system_;
  int timeoutMs_;
  uint32_t last_ = 0;
  std::map<uint32_t, Held> held_;
};

}  // namespace platform::qt
