#include "platform/qt/clipboard_hand_over.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>

#include "platform/qt/xcb_reply.h"

namespace platform::qt {

namespace {

// Takes the manager's answer to our window from Qt's events.
class AnswerFilter final : public QAbstractNativeEventFilter {
 public:
  explicit AnswerFilter(xcb_window_t window) : window_(window) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~AnswerFilter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
    if (reinterpret_cast<const xcb_selection_notify_event_t*>(event)->requestor != window_) return false;
    answered = true;
    return true;
  }

  bool answered = false;

 private:
  xcb_window_t window_;
};

}  // namespace

ClipboardHandOver handClipboardOver(double seconds) {
  auto* clipboard = QGuiApplication::clipboard();
  const bool ownsClipboard = clipboard->ownsClipboard();
  const bool ownsSelection = clipboard->supportsSelection() && clipboard->ownsSelection();
  if (!ownsClipboard && !ownsSelection) return ClipboardHandOver::nothingOwned;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  auto* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return ClipboardHandOver::noManager;
  const auto manager = internAtom(connection, "CLIPBOARD_MANAGER");
  if (manager == XCB_ATOM_NONE) return ClipboardHandOver::noManager;
  {
    XcbReply owner{xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, manager), nullptr)};
    if (!owner || owner->owner == XCB_WINDOW_NONE) return ClipboardHandOver::noManager;
  }
  // The manager answers the window that asked; it fetches the copies from
  // their owner, Qt's window, whose requests the loop below answers.
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_window_t window = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_convert_selection(connection, window, manager, internAtom(connection, "SAVE_TARGETS"),
                        internAtom(connection, "TAVRIN_CLIPBOARD_SAVED"), XCB_CURRENT_TIME);
  xcb_flush(connection);
  AnswerFilter filter(window);
  // Each turn waits for the next event; the timer's come often enough to
  // end the wait on time (a single one may come early, and none after it).
  const int milliseconds = static_cast<int>(seconds * 1000);
  QTimer ticks;
  ticks.start(std::min(milliseconds, 50));
  QElapsedTimer elapsed;
  elapsed.start();
  QEventLoop loop;
  while (!filter.answered && elapsed.elapsed() < milliseconds) loop.processEvents(QEventLoop::WaitForMoreEvents);
  xcb_destroy_window(connection, window);
  xcb_flush(connection);
  if (filter.answered) return ClipboardHandOver::answered;
  // Given up, Qt has nothing left to hand over as the application object goes.
  if (ownsClipboard) clipboard->clear(QClipboard::Clipboard);
  if (ownsSelection) clipboard->clear(QClipboard::Selection);
  return ClipboardHandOver::noAnswer;
}

}  // namespace platform::qt
