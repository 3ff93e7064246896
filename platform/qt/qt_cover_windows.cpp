#include "platform/qt/qt_cover_windows.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <set>

#include "platform/cover_look.h"
#include "platform/qt/view_fonts.h"

namespace platform::qt {

namespace {

QColor colour(CoverLook::Colour c) { return QColor(c.red, c.green, c.blue); }

QRectF toQt(const tavrin::Rect& r) { return QRectF(r.x, r.y, r.width, r.height); }

QRect toPixels(const tavrin::Rect& r) {
  return QRect(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height));
}

// The cover's picture: the ground, the mark's place and the two texts.
class CoverView final : public QWidget {
 public:
  CoverView()
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                             Qt::WindowTransparentForInput) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    QPalette palette;
    palette.setColor(QPalette::Window, colour(CoverLook::ground));
    setPalette(palette);
    setAutoFillBackground(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), colour(CoverLook::ground));
    const auto title = QString::fromUtf8(CoverLook::title);
    const auto note = QString::fromUtf8(CoverLook::note);
    const QFont titleFont = viewFont(CoverLook::titlePixels, QFont::DemiBold);
    const QFont noteFont = viewFont(CoverLook::notePixels);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF noteMetrics(noteFont);
    const auto placed = CoverLook::place(tavrin::Size{static_cast<double>(width()), static_cast<double>(height())},
                                         tavrin::Size{titleMetrics.horizontalAdvance(title), titleMetrics.height()},
                                         tavrin::Size{noteMetrics.horizontalAdvance(note), noteMetrics.height()});
    // The mark's place stays empty until there is a mark to draw.
    painter.setPen(colour(CoverLook::ink));
    painter.setFont(titleFont);
    painter.drawText(toQt(placed.title), Qt::AlignCenter, title);
    painter.setOpacity(CoverLook::noteOpacity);
    painter.setFont(noteFont);
    painter.drawText(toQt(placed.note), Qt::AlignCenter, note);
  }
};

}  // namespace

// Keeps the shown covers on top: watches the root window for other windows
// being mapped or restacked and raises the covers again, once per turn of
// the event loop however many such events came.
class QtCoverWindows::Keeper final : public QAbstractNativeEventFilter {
 public:
  Keeper() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    connection_ = x11 ? x11->connection() : nullptr;
    if (!connection_) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    if (!screen) {
      connection_ = nullptr;
      return;
    }
    root_ = screen->root;
    // Added to what Qt already selects on the root.
    auto cookie = xcb_get_window_attributes(connection_, root_);
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (auto* reply = xcb_get_window_attributes_reply(connection_, cookie, nullptr)) {
      mask |= reply->your_event_mask;
      std::free(reply);
    }
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~Keeper() override {
    if (connection_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  }

  void made(uint32_t number) { ours_.insert(number); }
  void dropped(QWidget* view, uint32_t number) {
    ours_.erase(number);
    shown_.erase(view);
  }
  void shown(QWidget* view, bool isShown) {
    if (isShown) {
      shown_.insert(view);
    } else {
      shown_.erase(view);
    }
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || shown_.empty()) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    uint32_t window = 0;
    switch (event->response_type & 0x7f) {
      case XCB_MAP_NOTIFY:
        window = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
        break;
      case XCB_CONFIGURE_NOTIFY: {
        const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (configure->event != root_) return false;
        window = configure->window;
        break;
      }
      default:
        return false;
    }
    if (ours_.count(window)) return false;
    raiseSoon();
    return false;
  }

 private:
  void raiseSoon() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, &context_, [this] {
      pending_ = false;
      for (auto* view : shown_) view->raise();
    });
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  std::set<uint32_t> ours_;
  std::set<QWidget*> shown_;
  bool pending_ = false;
  QObject context_;
};

namespace {

class QtCover final : public CoverWindow {
 public:
  QtCover(std::shared_ptr<QtCoverWindows::Keeper> keeper, QScreen* screen, const tavrin::Rect& frame)
      : keeper_(std::move(keeper)) {
    view_.winId();  // the native window, and so its number, from now on
    if (screen && view_.windowHandle()) view_.windowHandle()->setScreen(screen);
    view_.setGeometry(toPixels(frame));
    number_ = static_cast<uint32_t>(view_.winId());
    keeper_->made(number_);
  }
  ~QtCover() override { keeper_->dropped(&view_, number_); }

  uint32_t number() const override { return number_; }
  void setFrame(const tavrin::Rect& frame) override {
    if (view_.geometry() != toPixels(frame)) view_.setGeometry(toPixels(frame));
  }
  void show() override {
    view_.show();
    keeper_->shown(&view_, true);
  }
  void hide() override {
    keeper_->shown(&view_, false);
    view_.hide();
  }
  void raise() override {
    if (view_.isVisible()) view_.raise();
  }

 private:
  std::shared_ptr<QtCoverWindows::Keeper> keeper_;
  CoverView view_;
  uint32_t number_ = 0;
};

}  // namespace

QtCoverWindows::QtCoverWindows() : keeper_(std::make_shared<Keeper>()) {}

QtCoverWindows::~QtCoverWindows() = default;

std::vector<CoverWindows::Screen> QtCoverWindows::screens() {
  std::vector<Screen> screens;
  for (auto* screen : QGuiApplication::screens()) {
    auto [entry, added] = ids_.try_emplace(screen->name(), next_);
    if (added) ++next_;
    const QRect frame = screen->geometry();
    screens.push_back(
        {entry->second, tavrin::Rect{static_cast<double>(frame.x()), static_cast<double>(frame.y()),
                                     static_cast<double>(frame.width()), static_cast<double>(frame.height())}});
  }
  return screens;
}

std::unique_ptr<CoverWindow> QtCoverWindows::make(const Screen& screen) {
  QScreen* on = nullptr;
  for (auto* candidate : QGuiApplication::screens()) {
    auto found = ids_.find(candidate->name());
    if (found != ids_.end() && found->second == screen.display) on = candidate;
  }
  auto cover = std::make_unique<QtCover>(keeper_, on, screen.frame);
  if (cover->number() == 0) return nullptr;
  return cover;
}

namespace {

class QtWatch final : public ScreenChanges::Watch {
 public:
  explicit QtWatch(std::function<void()> changed) : changed_(std::move(changed)) {
    auto* app = qGuiApp;
    if (!app) return;
    for (auto* screen : QGuiApplication::screens()) follow(screen);
    QObject::connect(app, &QGuiApplication::screenAdded, &context_, [this](QScreen* screen) {
      follow(screen);
      changed_();
    });
    QObject::connect(app, &QGuiApplication::screenRemoved, &context_, [this] { changed_(); });
  }

 private:
  void follow(QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, &context_, [this] { changed_(); });
  }
  std::function<void()> changed_;
  // Every connection ends with it.
  QObject context_;
};

}  // namespace

std::unique_ptr<ScreenChanges::Watch> QtScreenChanges::watch(std::function<void()> changed) {
  return std::make_unique<QtWatch>(std::move(changed));
}

}  // namespace platform::qt
