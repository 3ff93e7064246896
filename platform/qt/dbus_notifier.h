#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/notifier.h"

namespace platform::qt {

// Notifications through the desktop's notification server on the session
// bus (org.freedesktop.Notifications). Showing is allowed while a server
// owns the name; there is no prompt to ask. The actions go as key and label
// pairs, with "default" for a click where the server offers actions at all;
// the picture as the hint "image-path", the sound as "sound-name"; a request
// whose identifier is still shown replaces that notification. The body is
// escaped where the server reads markup. ActionInvoked comes back as a
// response with the request's user information; NotificationClosed forgets
// the notification. Main thread; no call waits for the server.
class DBusNotifier final : public platform::Notifier {
 public:
  explicit DBusNotifier(QDBusConnection session, int timeoutMs = 5000);
  ~DBusNotifier() override;
  DBusNotifier(const DBusNotifier&) = delete;
  DBusNotifier& operator=(const DBusNotifier&) = delete;

  void canShow(std::function<void(bool)> answer) override;
  void post(const NotificationRequest& request, Posted posted) override;
  void setOnResponse(std::function<void(const NotificationResponse&)> responded) override {
    responded_ = std::move(responded);
  }

  // Who sends the notifications, as the server shows it.
  static constexpr const char* application = "Tavrin Veru";

 private:
  friend class NotificationSignals;
  void actionInvoked(uint id, const QString& key);
  void closed(uint id);

  struct Shown {
    std::string identifier;
    std::map<std::string, NotificationValue> userInfo;
  };
  // Calls the server; `then` gets its reply or the error, in the order of
  // the server's signals.
  void call(const QDBusMessage& message, std::function<void(const QDBusMessage&)> then);
  // Asks the server what it offers; `then` gets whether it answered.
  void askCapabilities(std::function<void(bool)> then);
  void notify(const NotificationRequest& request, Posted posted);

  QDBusConnection session_;
  int timeoutMs_;
  // Receives the server's signals and the answers to calls; answers that
  // come after this object went are dropped with it.
  std::unique_ptr<QObject> receiver_;
  std::set<QString> capabilities_;
  std::map<uint32_t, Shown> shown_;
  std::map<std::string, uint32_t> ids_;
  std::function<void(const NotificationResponse&)> responded_;
};

}  // namespace platform::qt
