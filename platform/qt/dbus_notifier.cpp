#include "platform/qt/dbus_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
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

void DBusNotifier::askCapabilities(std::function<void(bool)> then) {
  const auto call = QDBusMessage::createMethodCall(service, path, interface, "GetCapabilities");
  auto* watcher = new QDBusPendingCallWatcher(session_.asyncCall(call, timeoutMs_), receiver_.get());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver_.get(),
                   [this, then = std::move(then)](QDBusPendingCallWatcher* w) {
                     w->deleteLater();
                     const QDBusPendingReply<QStringList> reply = *w;
                     if (reply.isError()) {
                       capabilities_.clear();
                       then(false);
                       return;
                     }
                     const auto offered = reply.value();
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
  auto call = QDBusMessage::createMethodCall(service, path, interface, "Notify");
  call << QString(application) << replaces << QString() << QString::fromStdString(request.title) << body << actions
       << hints << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(session_.asyncCall(call, timeoutMs_), receiver_.get());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver_.get(),
                   [this, identifier = request.identifier, info = request.userInfo, replaces,
                    posted = std::move(posted)](QDBusPendingCallWatcher* w) {
                     w->deleteLater();
                     const QDBusPendingReply<uint> reply = *w;
                     if (reply.isError()) {
                       if (posted) posted(reply.error().message().toStdString());
                       return;
                     }
                     const uint32_t id = reply.value();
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
