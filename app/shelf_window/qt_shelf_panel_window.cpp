#include "app/shelf_window/qt_shelf_panel_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/look/qt_look.h"
#include "app/shelf_window/qt_shelf_panel_view.h"
#include "core/localized.h"

namespace qel::app {

namespace {

QString localText(std::string_view key) { return QString::fromStdString(tavrin::localized(key)); }

}  // namespace

// The top-level widget: its close only hides it, and its moves and resizes
// by the user are told once they rest.
class QtShelfPanelWindow::Frame final : public QWidget {
 public:
  explicit Frame(QtShelfPanelWindow& owner) : owner_(owner) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->accept();
    hide();
    if (owner_.events_.closed) owner_.events_.closed();
  }
  bool event(QEvent* event) override {
    // The window manager frames the window as it maps it, and tells no one:
    // a place asked for before is taken again once the frame shows, at the
    // first of these events that follow it.
    switch (event->type()) {
      case QEvent::Paint:
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::WindowActivate:
        if (owner_.placing_ && owner_.framed()) owner_.place(*owner_.placing_);
        break;
      default:
        break;
    }
    return QWidget::event(event);
  }
  void moveEvent(QMoveEvent* event) override {
    QWidget::moveEvent(event);
    if (isVisible()) owner_.settle_->start();
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (isVisible()) owner_.settle_->start();
  }

 private:
  QtShelfPanelWindow& owner_;
};

ShelfPanelWindowFactory QtShelfPanelWindow::factory() {
  return [](std::shared_ptr<ShelfPanelModel> model, ShelfPanelActions actions, ShelfPanelWindowEvents events) {
    return std::unique_ptr<ShelfPanelWindow>(
        std::make_unique<QtShelfPanelWindow>(std::move(model), std::move(actions), std::move(events)));
  };
}

QtShelfPanelWindow::QtShelfPanelWindow(std::shared_ptr<ShelfPanelModel> model, ShelfPanelActions actions,
                                       ShelfPanelWindowEvents events)
    : events_(std::move(events)), frame_(std::make_unique<Frame>(*this)) {
  auto& frame = *frame_;
  frame.setWindowFlags(Qt::Window);
  frame.setMinimumSize(QtShelfPanelView::minimumSize);
  frame.resize(QtShelfPanelView::idealSize);
  auto* layout = new QVBoxLayout(&frame);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new QtShelfPanelView(std::move(model), std::move(actions), &frame);
  layout->addWidget(view_);
  frame.setFocusProxy(view_);

  pin_ = new QToolButton;
  pin_->setAutoRaise(true);
  pin_->setCheckable(true);
  pin_->setFocusPolicy(Qt::NoFocus);
  pin_->setFixedSize(30, 22);
  pin_->setIconSize(QSize(14, 14));
  pin_->setAccessibleName(localText("手前に固定"));
  QObject::connect(pin_, &QToolButton::clicked, pin_, [this] {
    // The host decides; until it answers, the button shows what is.
    pin_->setChecked(pinned_);
    if (events_.pinPressed) events_.pinPressed();
  });
  view_->addHeaderAccessory(pin_);
  // Drawn again whenever the desktop turns light or dark.
  followAppearance(*pin_, [this] { paintPin(); });

  settle_ = new QTimer(&frame);
  settle_->setSingleShot(true);
  settle_->setInterval(movedSettleMs);
  QObject::connect(settle_, &QTimer::timeout, &frame, [this] {
    if (events_.moved && frame_->isVisible()) events_.moved(this->frame());
  });
}

QtShelfPanelWindow::~QtShelfPanelWindow() = default;

QWidget& QtShelfPanelWindow::widget() const { return *frame_; }

void QtShelfPanelWindow::setTitle(const std::string& title) { frame_->setWindowTitle(QString::fromStdString(title)); }

void QtShelfPanelWindow::paintPin() {
  const auto colours = lookColours(pin_->palette());
  const auto tint = qtColour(colours.role(pinned_ ? ColourRole::accent : ColourRole::secondary));
  pin_->setIcon(symbolIcon(pinned_ ? "pin.fill" : "pin", 14, tint));
  pin_->setChecked(pinned_);
  pin_->setToolTip(localText(pinned_ ? "手前に固定をやめる" : "手前に固定"));
}

void QtShelfPanelWindow::setPinned(bool pinned) {
  pinned_ = pinned;
  paintPin();
  applyFlags();
}

void QtShelfPanelWindow::applyFlags() {
  auto& frame = *frame_;
  const bool above = pinned_ || overFullScreen_;
  if (frame.testAttribute(Qt::WA_WState_Created) && frame.windowFlags().testFlag(Qt::WindowStaysOnTopHint) == above)
    return;
  const bool shown = frame.isVisible();
  const QRect geometry = frame.geometry();
  frame.setWindowFlag(Qt::WindowStaysOnTopHint, above);
  // Changing the flags takes the window off the screen.
  if (shown) {
    frame.setGeometry(geometry);
    frame.show();
  }
}

bool QtShelfPanelWindow::framed() const { return frame_->frameGeometry() != frame_->geometry(); }

void QtShelfPanelWindow::setFrame(const tavrin::Rect& frame) {
  placingContent_ = false;
  place(QRect(static_cast<int>(frame.x), static_cast<int>(frame.y), static_cast<int>(frame.width),
              static_cast<int>(frame.height)));
}

void QtShelfPanelWindow::setContentFrame(const tavrin::Rect& content) {
  placingContent_ = true;
  place(QRect(static_cast<int>(content.x), static_cast<int>(content.y), static_cast<int>(content.width),
              static_cast<int>(content.height)));
}

void QtShelfPanelWindow::place(QRect outer) {
  // The content goes inside the window manager's frame (its title bar and
  // borders), so that the frame itself stands where it was asked. Before
  // the window is first framed its frame is not known: the content takes
  // the whole place until then, and the place is taken again once it is.
  const QRect geometry = frame_->geometry();
  const QRect whole = frame_->frameGeometry();
  const QMargins margins(geometry.left() - whole.left(), geometry.top() - whole.top(), whole.right() - geometry.right(),
                         whole.bottom() - geometry.bottom());
  QRect wanted = outer;
  if (placingContent_) wanted.adjust(0, 0, margins.left() + margins.right(), margins.top() + margins.bottom());
  placing_ = framed() ? std::nullopt : std::optional(outer);
  if (framed()) placingContent_ = false;
  frame_->setGeometry(wanted.marginsRemoved(margins));
}

tavrin::Rect QtShelfPanelWindow::frame() const {
  const QRect geometry = frame_->frameGeometry();
  return {double(geometry.x()), double(geometry.y()), double(geometry.width()), double(geometry.height())};
}

std::optional<tavrin::Rect> QtShelfPanelWindow::availableArea(std::optional<tavrin::Point> point) const {
  QScreen* screen = point ? QGuiApplication::screenAt(QPoint(int(point->x), int(point->y))) : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  const QRect area = screen->availableGeometry();
  return tavrin::Rect{double(area.x()), double(area.y()), double(area.width()), double(area.height())};
}

void QtShelfPanelWindow::show(bool activate, bool overFullScreen) {
  overFullScreen_ = overFullScreen;
  applyFlags();
  auto& frame = *frame_;
  frame.setAttribute(Qt::WA_ShowWithoutActivating, !activate);
  // A window the user minimised comes back as it was.
  if (frame.isMinimized()) frame.setWindowState(frame.windowState() & ~Qt::WindowMinimized);
  frame.show();
  frame.raise();
  if (activate) frame.activateWindow();
}

void QtShelfPanelWindow::close() { frame_->close(); }

bool QtShelfPanelWindow::visible() const { return frame_->isVisible(); }

bool QtShelfPanelWindow::isKey() const { return frame_->isActiveWindow(); }

uint64_t QtShelfPanelWindow::windowNumber() const { return static_cast<uint64_t>(frame_->internalWinId()); }

}  // namespace qel::app
