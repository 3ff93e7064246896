#include "platform/qt/logind_lock_state.h"

#include <unistd.h>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>

#include "core/log.h"

namespace platform::qt {

using tavrin::Log;

namespace {

constexpr const char* loginService = "org.freedesktop.login1";
constexpr const char* sessionInterface = "org.freedesktop.login1.Session";

}  // namespace

// Receives the session's PropertiesChanged signal for its owner.
class LockedHintReceiver : public QObject {
  Q_OBJECT
 public:
  explicit LockedHintReceiver(LogindLockState* owner) : owner_(owner) {}

 public slots:
  void changed(const QString& interface, const QVariantMap& values, const QStringList& invalidated) {
    if (interface == sessionInterface) owner_->propertiesChanged(values, invalidated);
  }

 private:
  LogindLockState* owner_;
};

LogindLockState::LogindLockState(QDBusConnection system, uint32_t pid, int timeoutMs)
    : system_(std::move(system)), timeoutMs_(timeoutMs) {
  auto call = QDBusMessage::createMethodCall(loginService, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                             "GetSessionByPID");
  call << (pid ? pid : static_cast<uint32_t>(::getpid()));
  const auto reply = system_.call(call, QDBus::Block, timeoutMs_);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    Log::info("lock: no logind session (" + reply.errorName().toStdString() + "); the screen counts as unlocked");
    return;
  }
  const auto arguments = reply.arguments();
  if (arguments.size() != 1 || arguments.front().metaType() != QMetaType::fromType<QDBusObjectPath>()) {
    Log::info("lock: logind's GetSessionByPID gave an answer of the wrong type; the screen counts as unlocked");
    return;
  }
  session_ = arguments.front().value<QDBusObjectPath>().path();
}

LogindLockState::~LogindLockState() = default;

bool LogindLockState::locked() {
  if (session_.isEmpty()) return false;
  auto call = QDBusMessage::createMethodCall(loginService, session_, "org.freedesktop.DBus.Properties", "Get");
  call << QString(sessionInterface) << QString("LockedHint");
  const auto reply = system_.call(call, QDBus::Block, timeoutMs_);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    Log::info("lock: LockedHint could not be read (" + reply.errorName().toStdString() + ")");
    return false;
  }
  const auto arguments = reply.arguments();
  if (arguments.size() == 1 && arguments.front().metaType() == QMetaType::fromType<QDBusVariant>()) {
    const auto value = arguments.front().value<QDBusVariant>().variant();
    if (value.metaType() == QMetaType::fromType<bool>()) return value.toBool();
  }
  Log::info("lock: LockedHint had the wrong type; the screen counts as unlocked");
  return false;
}

void LogindLockState::watch(std::function<void(bool)> changed) {
  watchers_.push_back(std::move(changed));
  if (receiver_ || session_.isEmpty()) return;
  receiver_ = std::make_unique<LockedHintReceiver>(this);
  if (!system_.connect(loginService, session_, "org.freedesktop.DBus.Properties", "PropertiesChanged", receiver_.get(),
                       SLOT(changed(QString, QVariantMap, QStringList))))
    Log::info("lock: the session's changes cannot be followed");
}

void LogindLockState::propertiesChanged(const QVariantMap& changed, const QStringList& invalidated) {
  const auto found = changed.find("LockedHint");
  if (found != changed.end()) {
    if (found->metaType() == QMetaType::fromType<bool>()) {
      tell(found->toBool());
    } else {
      Log::info("lock: a LockedHint of the wrong type counts as unlocked");
      tell(false);
    }
  } else if (invalidated.contains("LockedHint")) {
    tell(locked());
  }
}

void LogindLockState::tell(bool locked) {
  for (const auto& watcher : watchers_) watcher(locked);
}

}  // namespace platform::qt

#include "logind_lock_state.moc"
