#pragma once

#include <QDBusConnection>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/lock_state.h"

namespace platform::qt {

class LockedHintReceiver;

// The screen lock as logind knows it: the LockedHint of this process's
// session (GetSessionByPID on the system bus), read when asked and followed
// through the session's PropertiesChanged. No logind, no session, an error
// or an answer of the wrong type counts as unlocked (logged once). Main
// thread; each call waits at most `timeoutMs`.
class LogindLockState final : public platform::LockState {
 public:
  // `pid` is the process whose session counts (0: this one).
  explicit LogindLockState(QDBusConnection system, uint32_t pid = 0, int timeoutMs = 2000);
  ~LogindLockState() override;
  LogindLockState(const LogindLockState&) = delete;
  LogindLockState& operator=(const LogindLockState&) = delete;

  bool locked() override;
  void watch(std::function<void(bool)> changed) override;

  // The session's object path, empty when none was found.
  const QString& session() const { return session_; }

 private:
  friend class LockedHintReceiver;
  void propertiesChanged(const QVariantMap& changed, const QStringList& invalidated);
  void tell(bool locked);

  QDBusConnection system_;
  int timeoutMs_;
  QString session_;
  std::unique_ptr<LockedHintReceiver> receiver_;
  std::vector<std::function<void(bool)>> watchers_;
};

}  // namespace platform::qt
