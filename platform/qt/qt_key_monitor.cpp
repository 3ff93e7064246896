#include "platform/qt/qt_key_monitor.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>

#include "platform/input_event.h"

namespace platform::qt {

class QtKeyMonitor::Filter final : public QObject {
 public:
  explicit Filter(QtKeyMonitor& owner) : owner_(owner) {}
  bool eventFilter(QObject*, QEvent* event) override { return owner_.filter(event); }

 private:
  QtKeyMonitor& owner_;
};

namespace {

constexpr uint16_t escapeKeyCode = 53;

bool modifierAlone(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
      return true;
    default:
      return false;
  }
}

}  // namespace

QtKeyMonitor::QtKeyMonitor(std::shared_ptr<platform::KeyLayout> layout) : layout_(std::move(layout)) {}

QtKeyMonitor::~QtKeyMonitor() {
  if (filter_ && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(filter_.get());
}

std::optional<KeyMonitor::Token> QtKeyMonitor::install(std::function<void(const KeyPress&)> handler) {
  auto* application = QCoreApplication::instance();
  if (!application || !handler) return std::nullopt;
  if (!filter_) {
    filter_ = std::make_unique<Filter>(*this);
    application->installEventFilter(filter_.get());
  }
  handlers_[++last_] = std::move(handler);
  return last_;
}

void QtKeyMonitor::remove(Token token) {
  handlers_.erase(token);
  if (handlers_.empty() && filter_) {
    if (auto* application = QCoreApplication::instance()) application->removeEventFilter(filter_.get());
    // Deleted later: this may run inside the filter's own call.
    filter_.release()->deleteLater();
  }
}

bool QtKeyMonitor::filter(QEvent* event) {
  if (handlers_.empty()) return false;
  if (event->type() == QEvent::ShortcutOverride) {
    // Accepted here, a shortcut does not fire, and the press itself comes
    // next, to be swallowed below.
    event->accept();
    return true;
  }
  if (event->type() != QEvent::KeyPress) return false;
  const auto press = pressOf(*static_cast<QKeyEvent*>(event), layout_.get());
  if (press) {
    const auto installed = handlers_;
    for (const auto& [token, handler] : installed)
      if (handlers_.contains(token)) handler(*press);
  }
  return true;
}

std::optional<KeyPress> QtKeyMonitor::pressOf(const QKeyEvent& event, platform::KeyLayout* layout) {
  const int key = event.key();
  if (modifierAlone(key)) return std::nullopt;
  KeyPress press;
  if (layout) press.keyCode = layout->keyCodeOf(event.nativeScanCode());
  if (!press.keyCode && key == Qt::Key_Escape) press.keyCode = escapeKeyCode;
  const auto modifiers = event.modifiers();
  if (modifiers & Qt::ControlModifier) press.flags |= flag::control;
  if (modifiers & Qt::AltModifier) press.flags |= flag::option;
  if (modifiers & Qt::MetaModifier) press.flags |= flag::command;
  if (modifiers & Qt::ShiftModifier) press.flags |= flag::shift;
  if (key != 0 && key != Qt::Key_unknown)
    press.characters = QKeySequence(key).toString(QKeySequence::PortableText).toLower().toStdString();
  return press;
}

}  // namespace platform::qt
