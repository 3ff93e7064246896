#include "platform/qt/dbus_notifier.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

namespace platform::qt {

namespace {

constexpr const char* service = "org.freedesktop.Notifications";
constexpr const char* path = "/org/freedesktop/Notifications";
constexpr const char* interface = "org.freedesktop.Notifications";

// The server reads a subset of HTML in the body where it says
// "body-markup": a device's file name must show as it is written.
QString escaped(const QString& body) {
  QString out;
  out.reserve(body.size());
  for (const QChar c : body) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// One call's answer: the server's reply, or the error of the server, the
// bus or the time-out. Qt hands it over from the bus's thread as it does
// the server's signals, so the owner sees them in the order the server sent
// them (a watcher of a pending call made after its reply had come passes
// the reply on a turn of the loop late, behind a NotificationClosed the
// server sent after it). Made for one call; gone once answered, or with the
// notifier.
class PendingAnswer : public QObject {
  Q_OBJECT
 public:
  PendingAnswer(QObject* parent, std::function<void(const QDBusMessage&)> then)
      : QObject(parent), then_(std::move(then)) {}

  void answer(const QDBusMessage& message) {
    if (!then_) return;
    auto then = std::move(then_);
    then_ = nullptr;
    deleteLater();
    then(message);
  }

 public slots:
  void replied(const QDBusMessage& message) { answer(message); }
  void failed(const QDBusError& error) { answer(QDBusMessage::createError(error)); }

 private:
  std::function<void(const QDBusMessage&)> then_;
};

// The server's signals, for their owner.
class NotificationSignals : public QObject {
  Q_OBJECT
 public:
  explicit NotificationSignals(DBusNotifier* owner) : owner_(owner) {}

 public slots:
  void actionInvoked(uint id, const QString& key) { owner_->actionInvoked(id, key); }
  void closed(uint id, uint) { owner_->closed(id); }

 private:
  DBusNotifier* owner_;
};

DBusNotifier::DBusNotifier(QDBusConnection session, int timeoutMs)
    : session_(std::move(session)), timeoutMs_(timeoutMs), receiver_(std::make_unique<NotificationSignals>(this)) {
  session_.connect(service, path, interface, "ActionInvoked", receiver_.get(), SLOT(actionInvoked(uint, QString)));
  session_.connect(service, path, interface, "NotificationClosed", receiver_.get(), SLOT(closed(uint, uint)));
}

DBusNotifier::~DBusNotifier() {
  session_.disconnect(service, path, interface, "ActionInvoked", receiver_.get(), SLOT(actionInvoked(uint, QString)));
  session_.disconnect(service, path, interface, "NotificationClosed", receiver_.get(), SLOT(closed(uint, uint)));
}

void DBusNotifier::call(const QDBusMessage& message, std::function<void(const QDBusMessage&)> then) {
  auto* pending = new PendingAnswer(receiver_.get(), std::move(then));
  if (session_.callWithCallback(message, pending, SLOT(replied(QDBusMessage)), SLOT(failed(QDBusError)), timeoutMs_))
    return;
  // Not sent: answered on a later turn of the loop all the same, as the
  // caller never hears back from inside its own call.
  QMetaObject::invokeMethod(
      pending, [pending, error = session_.lastError()] { pending->failed(error); }, Qt::QueuedConnection);
}

void DBusNotifier::askCapabilities(std::function<void(bool)> then) {
  call(QDBusMessage::createMethodCall(service, path, interface, "GetCapabilities"),
       [this, then = std::move(then)](const QDBusMessage& reply) {
         if (reply.type() != QDBusMessage::ReplyMessage || !reply.signature().startsWith("as")) {
           capabilities_.clear();
           then(false);
           return;
         }
         const auto offered = reply.arguments().constFirst().toStringList();
         capabilities_ = std::set<QString>(offered.begin(), offered.end());
         then(true);
       });
}

void DBusNotifier::canShow(std::function<void(bool)> answer) { askCapabilities(std::move(answer)); }

void DBusNotifier::post(const NotificationRequest& request, Posted posted) {
  // What the server offers decides the actions and the body's escaping.
  askCapabilities([this, request, posted = std::move(posted)](bool answered) {
    if (!answered) {
      if (posted) posted("no notification server");
      return;
    }
    notify(request, posted);
  });
}

void DBusNotifier::notify(const NotificationRequest& request, Posted posted) {
  QStringList actions;
  if (capabilities_.contains("actions")) {
    // The default action has no button: a click on the notification.
    actions << NotificationResponse::defaultAction << QString();
    for (const auto& action : request.actions)
      actions << QString::fromStdString(action.key) << QString::fromStdString(action.label);
  }
  QVariantMap hints;
  if (request.image)
    hints["image-path"] = QUrl::fromLocalFile(QString::fromStdString(request.image->string())).toString();
  if (request.sound) hints["sound-name"] = QString("message-new-instant");
  const auto earlier = ids_.find(request.identifier);
  const uint replaces = earlier == ids_.end() ? 0 : earlier->second;
  QString body = QString::fromStdString(request.body);
  if (capabilities_.contains("body-markup")) body = escaped(body);
  auto message = QDBusMessage::createMethodCall(service, path, interface, "Notify");
  message << QString(application) << replaces << QString() << QString::fromStdString(request.title) << body << actions
          << hints << int(-1);
  call(message, [this, identifier = request.identifier, info = request.userInfo, replaces,
                 posted = std::move(posted)](const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage) {
      if (posted) posted(reply.errorMessage().toStdString());
      return;
    }
    if (!reply.signature().startsWith("u")) {
      if (posted) posted("the server answered no notification id");
      return;
    }
    const uint32_t id = reply.arguments().constFirst().toUInt();
    if (replaces != 0 && replaces != id) shown_.erase(replaces);
    shown_[id] = {identifier, info};
    ids_[identifier] = id;
    if (posted) posted(std::nullopt);
  });
}

void DBusNotifier::actionInvoked(uint id, const QString& key) {
  const auto found = shown_.find(id);
  // Another program's notification, or one already closed.
  if (found == shown_.end() || !responded_) return;
  responded_({found->second.identifier, key.toStdString(), found->second.userInfo});
}

void DBusNotifier::closed(uint id) {
  const auto found = shown_.find(id);
  if (found == shown_.end()) return;
  if (const auto current = ids_.find(found->second.identifier); current != ids_.end() && current->second == id)
    ids_.erase(current);
  shown_.erase(found);
}

}  // namespace platform::qt

#include "dbus_notifier.moc"
