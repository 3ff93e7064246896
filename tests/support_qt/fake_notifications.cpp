#include "tests/support_qt/fake_notifications.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QVariantMap>
#include <mutex>

namespace tavrin::test {

struct FakeNotifications::State {
  mutable std::mutex mutex;
  QStringList capabilities;
  std::vector<Notify> notified;
  std::vector<std::vector<std::string>> shownItems;
  uint32_t nextId = 7;
  std::optional<QDBusConnection> connection;
  QString name;
  std::vector<std::unique_ptr<QDBusVirtualObject>> objects;
};

namespace {

using State = FakeNotifications::State;

std::vector<std::string> words(const QStringList& list) {
  std::vector<std::string> out;
  for (const auto& each : list) out.push_back(each.toStdString());
  return out;
}

class Server final : public QDBusVirtualObject {
 public:
  explicit Server(std::shared_ptr<State> state) : state_(std::move(state)) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.freedesktop.Notifications") return false;
    const auto arguments = message.arguments();
    std::lock_guard lock(state_->mutex);
    if (message.member() == "GetCapabilities") {
      connection.send(message.createReply(QVariantList{state_->capabilities}));
      return true;
    }
    if (message.member() != "Notify" || arguments.size() != 8) return false;
    FakeNotifications::Notify notify;
    notify.application = arguments[0].toString().toStdString();
    notify.replaces = arguments[1].toUInt();
    notify.summary = arguments[3].toString().toStdString();
    notify.body = arguments[4].toString().toStdString();
    notify.actions = words(arguments[5].toStringList());
    QVariantMap hints;
    arguments[6].value<QDBusArgument>() >> hints;
    for (auto at = hints.cbegin(); at != hints.cend(); ++at)
      notify.hints[at.key().toStdString()] = at.value().toString().toStdString();
    notify.id = notify.replaces != 0 ? notify.replaces : state_->nextId++;
    state_->notified.push_back(notify);
    connection.send(message.createReply(QVariantList{QVariant::fromValue<uint>(notify.id)}));
    return true;
  }

 private:
  std::shared_ptr<State> state_;
};

class FileManager final : public QDBusVirtualObject {
 public:
  explicit FileManager(std::shared_ptr<State> state) : state_(std::move(state)) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const auto arguments = message.arguments();
    if (message.interface() != "org.freedesktop.FileManager1" || message.member() != "ShowItems" ||
        arguments.size() != 2)
      return false;
    std::lock_guard lock(state_->mutex);
    state_->shownItems.push_back(words(arguments[0].toStringList()));
    connection.send(message.createReply());
    return true;
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace

FakeNotifications::FakeNotifications(const PrivateBus& session, QStringList capabilities, bool fileManager)
    : state_(std::make_shared<State>()) {
  static int serial = 0;
  state_->capabilities = std::move(capabilities);
  state_->name = QString("fake-notifications-%1").arg(++serial);
  state_->connection = session.connect(state_->name);
  thread_.start();
  auto serve = [&](const char* name, const char* path, std::unique_ptr<QDBusVirtualObject> object) {
    object->moveToThread(&thread_);
    state_->connection->registerVirtualObject(path, object.get(), QDBusConnection::SingleNode);
    state_->connection->registerService(name);
    state_->objects.push_back(std::move(object));
  };
  serve("org.freedesktop.Notifications", "/org/freedesktop/Notifications", std::make_unique<Server>(state_));
  if (fileManager)
    serve("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", std::make_unique<FileManager>(state_));
}

FakeNotifications::~FakeNotifications() {
  state_->connection->unregisterObject("/org/freedesktop/Notifications");
  state_->connection->unregisterObject("/org/freedesktop/FileManager1");
  QDBusConnection::disconnectFromBus(state_->name);
  thread_.quit();
  thread_.wait();
  state_->objects.clear();
}

std::vector<FakeNotifications::Notify> FakeNotifications::notified() const {
  std::lock_guard lock(state_->mutex);
  return state_->notified;
}

std::vector<std::vector<std::string>> FakeNotifications::shownItems() const {
  std::lock_guard lock(state_->mutex);
  return state_->shownItems;
}

void FakeNotifications::invokeAction(uint32_t id, const std::string& key) {
  auto signal =
      QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
  signal << uint(id) << QString::fromStdString(key);
  state_->connection->send(signal);
}

void FakeNotifications::close(uint32_t id) {
  auto signal = QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                           "NotificationClosed");
  signal << uint(id) << uint(2);
  state_->connection->send(signal);
}

}  // namespace tavrin::test
