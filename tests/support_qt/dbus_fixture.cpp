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

namespace {

constexpr int addressSeconds = 10;

std::string readLine(int fd, int seconds) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (text.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return {};
    text.append(buffer, static_cast<size_t>(n));
  }
  return text.substr(0, text.find('\n'));
}

}  // namespace

std::unique_ptr<PrivateBus> PrivateBus::start(std::string* error) {
  auto fail = [error](const std::string& why) -> std::unique_ptr<PrivateBus> {
    if (error) *error = why;
    return nullptr;
  };
  auto folder = std::make_unique<TempHome>();
  const auto config = folder->root() / "bus.conf";
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
                        << (folder->root() / "bus").string()
                        << "</listen>\n  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return fail("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], 3);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string configArgument = "--config-file=" + config.string();
  char* argv[] = {const_cast<char*>("dbus-daemon"),       configArgument.data(),
                  const_cast<char*>("--nofork"),          const_cast<char*>("--nopidfile"),
                  const_cast<char*>("--print-address=3"), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  if (spawned != 0) {
    ::close(pipe[0]);
    return fail("dbus-daemon could not be started (is the dbus-daemon package installed?)");
  }
  const auto address = readLine(pipe[0], addressSeconds);
  ::close(pipe[0]);
  if (address.empty()) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return fail("dbus-daemon gave no address");
  }
  return std::unique_ptr<PrivateBus>(new PrivateBus(pid, address, std::move(folder)));
}

PrivateBus::~PrivateBus() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

QDBusConnection PrivateBus::connect(const QString& name) const {
  return QDBusConnection::connectToBus(QString::fromStdString(address_), name);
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
