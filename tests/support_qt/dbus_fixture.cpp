#include "tests/support_qt/dbus_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <variant>

extern char** environ;

namespace tavrin::test {

std::unique_ptr<PrivateBus> PrivateBus::start(std::string* error) {
  auto bus = SessionBus::start(error);
  if (!bus) return nullptr;
  return std::unique_ptr<PrivateBus>(new PrivateBus(std::move(bus)));
}

QDBusConnection PrivateBus::connect(const QString& name) const {
  return QDBusConnection::connectToBus(QString::fromStdString(address()), name);
}

struct FakeDesktopServices::State {
  mutable std::mutex mutex;
  std::vector<std::string> screenSaverCalls;
  std::vector<uint32_t> cookies;
  uint32_t nextCookie = 41;
  std::vector<std::string> inhibitCalls;
  std::vector<int> inhibitors;  // our ends of the handed-out descriptors
  // What each inhibitor inhibits ("idle", "sleep" ...) in block mode; empty
  // for a delay.
  std::vector<std::vector<std::string>> blocked;
  std::variant<bool, std::string> lockedHint = false;
  bool hasSession = true;
  std::optional<QDBusConnection> session;
  std::optional<QDBusConnection> system;
  QString sessionName;
  QString systemName;
  std::vector<std::unique_ptr<QDBusVirtualObject>> objects;
};

namespace {

using State = FakeDesktopServices::State;

std::string text(const QVariant& value) { return value.toString().toStdString(); }

class ScreenSaver final : public QDBusVirtualObject {
 public:
  explicit ScreenSaver(std::shared_ptr<State> state) : state_(std::move(state)) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.freedesktop.ScreenSaver") return false;
    const auto arguments = message.arguments();
    std::lock_guard lock(state_->mutex);
    if (message.member() == "Inhibit" && arguments.size() == 2) {
      const uint32_t cookie = state_->nextCookie++;
      state_->cookies.push_back(cookie);
      state_->screenSaverCalls.push_back("Inhibit " + text(arguments[0]) + " " + text(arguments[1]));
      connection.send(message.createReply(QVariantList{QVariant::fromValue<uint>(cookie)}));
      return true;
    }
    if (message.member() == "UnInhibit" && arguments.size() == 1) {
      const uint32_t cookie = arguments[0].toUInt();
      state_->screenSaverCalls.push_back("UnInhibit " + std::to_string(cookie));
      std::erase(state_->cookies, cookie);
      connection.send(message.createReply());
      return true;
    }
    return false;
  }

 private:
  std::shared_ptr<State> state_;
};

class LoginManager final : public QDBusVirtualObject {
 public:
  explicit LoginManager(std::shared_ptr<State> state) : state_(std::move(state)) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.freedesktop.login1.Manager") return false;
    const auto arguments = message.arguments();
    std::lock_guard lock(state_->mutex);
    if (message.member() == "Inhibit" && arguments.size() == 4) {
      state_->inhibitCalls.push_back(text(arguments[0]) + " " + text(arguments[1]) + " " + text(arguments[2]) + " " +
                                     text(arguments[3]));
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return false;
      state_->inhibitors.push_back(ends[0]);
      std::vector<std::string> what;
      if (text(arguments[3]) == "block")
        for (const auto& word : arguments[0].toString().split(':')) what.push_back(word.toStdString());
      state_->blocked.push_back(std::move(what));
      // The descriptor object keeps a copy of its own until the reply is sent.
      connection.send(message.createReply(QVariantList{QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))}));
      ::close(ends[1]);
      return true;
    }
    if (message.member() == "GetSessionByPID" && arguments.size() == 1) {
      if (!state_->hasSession) {
        connection.send(message.createErrorReply("org.freedesktop.login1.NoSessionForPID", "no session"));
      } else {
        connection.send(
            message.createReply(QVariantList{QVariant::fromValue(QDBusObjectPath(FakeDesktopServices::sessionPath))}));
      }
      return true;
    }
    return false;
  }

 private:
  std::shared_ptr<State> state_;
};

class LoginSession final : public QDBusVirtualObject {
 public:
  explicit LoginSession(std::shared_ptr<State> state) : state_(std::move(state)) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const auto arguments = message.arguments();
    if (message.interface() != "org.freedesktop.DBus.Properties" || message.member() != "Get" ||
        arguments.size() != 2 || arguments[1].toString() != "LockedHint")
      return false;
    std::lock_guard lock(state_->mutex);
    const QVariant value = std::holds_alternative<bool>(state_->lockedHint)
                               ? QVariant(std::get<bool>(state_->lockedHint))
                               : QVariant(QString::fromStdString(std::get<std::string>(state_->lockedHint)));
    connection.send(message.createReply(QVariantList{QVariant::fromValue(QDBusVariant(value))}));
    return true;
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace

FakeDesktopServices::FakeDesktopServices(const PrivateBus* session, const PrivateBus* system)
    : state_(std::make_shared<State>()) {
  thread_.start();
  auto& objects = state_->objects;
  auto serve = [&](QDBusConnection& connection, const char* path, std::unique_ptr<QDBusVirtualObject> object) {
    object->moveToThread(&thread_);
    connection.registerVirtualObject(path, object.get(), QDBusConnection::SingleNode);
    objects.push_back(std::move(object));
  };
  static int serial = 0;
  ++serial;
  if (session) {
    state_->sessionName = QString("fake-session-%1").arg(serial);
    state_->session = session->connect(state_->sessionName);
    state_->session->registerService("org.freedesktop.ScreenSaver");
    serve(*state_->session, "/org/freedesktop/ScreenSaver", std::make_unique<ScreenSaver>(state_));
  }
  if (system) {
    state_->systemName = QString("fake-system-%1").arg(serial);
    state_->system = system->connect(state_->systemName);
    state_->system->registerService("org.freedesktop.login1");
    serve(*state_->system, "/org/freedesktop/login1", std::make_unique<LoginManager>(state_));
    serve(*state_->system, sessionPath, std::make_unique<LoginSession>(state_));
  }
}

FakeDesktopServices::~FakeDesktopServices() {
  if (state_->session) {
    state_->session->unregisterObject("/org/freedesktop/ScreenSaver");
    QDBusConnection::disconnectFromBus(state_->sessionName);
  }
  if (state_->system) {
    state_->system->unregisterObject("/org/freedesktop/login1");
    state_->system->unregisterObject(sessionPath);
    QDBusConnection::disconnectFromBus(state_->systemName);
  }
  thread_.quit();
  thread_.wait();
  state_->objects.clear();
  for (int fd : state_->inhibitors) ::close(fd);
}

std::vector<std::string> FakeDesktopServices::screenSaverCalls() const {
  std::lock_guard lock(state_->mutex);
  return state_->screenSaverCalls;
}

std::vector<uint32_t> FakeDesktopServices::screenSaverCookies() const {
  std::lock_guard lock(state_->mutex);
  return state_->cookies;
}

std::vector<std::string> FakeDesktopServices::inhibitCalls() const {
  std::lock_guard lock(state_->mutex);
  return state_->inhibitCalls;
}

namespace {

// Every writing end closed: the reader sees the hang-up.
bool stillOpen(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0 || !(p.revents & POLLHUP);
}

}  // namespace

int FakeDesktopServices::openInhibitors() const {
  std::lock_guard lock(state_->mutex);
  int open = 0;
  for (int fd : state_->inhibitors)
    if (stillOpen(fd)) ++open;
  return open;
}

bool FakeDesktopServices::blocks(const std::string& what) const {
  std::lock_guard lock(state_->mutex);
  for (size_t i = 0; i < state_->inhibitors.size(); ++i) {
    const auto& words = state_->blocked[i];
    if (stillOpen(state_->inhibitors[i]) && std::find(words.begin(), words.end(), what) != words.end()) return true;
  }
  return false;
}

void FakeDesktopServices::setLockedHint(bool locked) {
  {
    std::lock_guard lock(state_->mutex);
    state_->lockedHint = locked;
  }
  auto signal = QDBusMessage::createSignal(sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
  signal << QString("org.freedesktop.login1.Session") << QVariantMap{{"LockedHint", locked}} << QStringList{};
  state_->system->send(signal);
}

void FakeDesktopServices::setLockedHintText(const std::string& value) {
  {
    std::lock_guard lock(state_->mutex);
    state_->lockedHint = value;
  }
  auto signal = QDBusMessage::createSignal(sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
  signal << QString("org.freedesktop.login1.Session") << QVariantMap{{"LockedHint", QString::fromStdString(value)}}
         << QStringList{};
  state_->system->send(signal);
}

void FakeDesktopServices::setHasSession(bool has) {
  std::lock_guard lock(state_->mutex);
  state_->hasSession = has;
}

}  // namespace tavrin::test
