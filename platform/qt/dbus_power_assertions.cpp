#include "platform/qt/dbus_power_assertions.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QVariant>

#include "core/enum_words.h"
#include "core/log.h"

namespace platform::qt {

using tavrin::Log;

namespace {

// The reply's one argument, or nothing after an error (logged).
std::optional<QVariant> onlyAnswer(const QDBusMessage& reply, const char* what) {
  if (reply.type() != QDBusMessage::ReplyMessage) {
    Log::info(std::string("power: ") + what + " failed: " + reply.errorName().toStdString());
    return std::nullopt;
  }
  if (reply.arguments().size() != 1) {
    Log::info(std::string("power: ") + what + " gave an answer of the wrong type");
    return std::nullopt;
  }
  return reply.arguments().front();
}

}  // namespace

DBusPowerAssertions::DBusPowerAssertions(QDBusConnection session, QDBusConnection system, int timeoutMs)
    : session_(std::move(session)), system_(std::move(system)), timeoutMs_(timeoutMs) {}

DBusPowerAssertions::~DBusPowerAssertions() {
  while (!held_.empty()) release(held_.begin()->first);
}

uint32_t DBusPowerAssertions::inhibitDisplay(const std::string& name) {
  auto call = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                             "org.freedesktop.ScreenSaver", "Inhibit");
  call << QString(application) << QString::fromStdString(name);
  const auto answer = onlyAnswer(session_.call(call, QDBus::Block, timeoutMs_), "the screen saver's Inhibit");
  if (!answer) return 0;
  if (answer->metaType() != QMetaType::fromType<uint>()) {
    Log::info("power: the screen saver's Inhibit gave an answer of the wrong type");
    return 0;
  }
  return answer->toUInt();
}

int DBusPowerAssertions::inhibitSleep(const std::string& name) {
  auto call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                             "org.freedesktop.login1.Manager", "Inhibit");
  // Idle only: a "sleep" block would also refuse a suspend the user asks for.
  call << QString("idle") << QString(application) << QString::fromStdString(name) << QString("block");
  const auto answer = onlyAnswer(system_.call(call, QDBus::Block, timeoutMs_), "logind's Inhibit");
  if (!answer) return -1;
  if (answer->metaType() != QMetaType::fromType<QDBusUnixFileDescriptor>()) {
    Log::info("power: logind's Inhibit gave an answer of the wrong type");
    return -1;
  }
  const auto descriptor = answer->value<QDBusUnixFileDescriptor>();
  // The message's copy closes with it: keep one of our own.
  const int own = descriptor.isValid() ? ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
  if (own < 0) Log::info("power: logind's Inhibit gave no usable descriptor");
  return own;
}

uint32_t DBusPowerAssertions::create(PowerAssertionKind kind, const std::string& name) {
  Held held{kind};
  if (kind == PowerAssertionKind::preventUserIdleDisplaySleep) {
    held.cookie = inhibitDisplay(name);
    if (held.cookie == 0) return 0;
  } else {
    held.descriptor = inhibitSleep(name);
    if (held.descriptor < 0) return 0;
  }
  if (++last_ == 0) ++last_;
  held_[last_] = held;
  Log::info("power: " + std::string(tavrin::rawValue(kind)) + " taken");
  return last_;
}

void DBusPowerAssertions::release(uint32_t id) {
  const auto found = held_.find(id);
  if (found == held_.end()) return;
  const Held held = found->second;
  held_.erase(found);
  if (held.descriptor >= 0) {
    ::close(held.descriptor);
  } else {
    auto call = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                               "org.freedesktop.ScreenSaver", "UnInhibit");
    call << held.cookie;
    const auto reply = session_.call(call, QDBus::Block, timeoutMs_);
    if (reply.type() != QDBusMessage::ReplyMessage)
      Log::info("power: the screen saver's UnInhibit failed: " + reply.errorName().toStdString());
  }
  Log::info("power: " + std::string(tavrin::rawValue(held.kind)) + " given back");
}

}  // namespace platform::qt
