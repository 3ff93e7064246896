#include "app/curtain/qt_cover_windows.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <set>

#include "app/curtain/cover_look.h"
#include "app/look/qt_hand_mark.h"
#include "app/look/qt_look.h"
#include "platform/qt/window_stack.h"

namespace qel::app {

struct QtCoverWindows::Made {
  std::set<uint32_t> numbers;
};

namespace {

QRectF toQt(const tavrin::Rect& r) { return QRectF(r.x, r.y, r.width, r.height); }

QRect toPixels(const tavrin::Rect& r) {
  return QRect(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height));
}

tavrin::Rect fromPixels(const QRect& r) {
  return {static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()),
          static_cast<double>(r.height())};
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
    palette.setColor(QPalette::Window, qtColour(CoverLook::ground));
    setPalette(palette);
    setAutoFillBackground(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), qtColour(CoverLook::ground));
    const auto title = QString::fromUtf8(CoverLook::title);
    const auto note = QString::fromUtf8(CoverLook::note);
    const QFont titleFont = viewFont(CoverLook::titlePixels, QFont::DemiBold);
    const QFont noteFont = viewFont(CoverLook::notePixels);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF noteMetrics(noteFont);
    const auto placed = CoverLook::place(tavrin::Size{static_cast<double>(width()), static_cast<double>(height())},
                                         tavrin::Size{titleMetrics.horizontalAdvance(title), titleMetrics.height()},
                                         tavrin::Size{noteMetrics.horizontalAdvance(note), noteMetrics.height()});
    const auto markPlace = toQt(placed.mark);
    const auto glyph = MarkShapes::fitGlyph(markPlace.width(), markPlace.height());
    painter.save();
    painter.translate(markPlace.x() + glyph.x, markPlace.y() + glyph.y);
    paintGlyph(painter, QSizeF(glyph.width, glyph.height), qtColour(CoverLook::ink));
    painter.restore();
    painter.setPen(qtColour(CoverLook::ink));
    painter.setFont(titleFont);
    painter.drawText(toQt(placed.title), Qt::AlignCenter, title);
    painter.setOpacity(CoverLook::noteOpacity);
    painter.setFont(noteFont);
    painter.drawText(toQt(placed.note), Qt::AlignCenter, note);
  }
};

class QtCover final : public platform::CoverWindow {
 public:
  QtCover(std::shared_ptr<platform::qt::WindowStack> stack, std::shared_ptr<QtCoverWindows::Made> made, QScreen* screen,
          const tavrin::Rect& frame)
      : stack_(std::move(stack)), made_(std::move(made)) {
    view_.winId();  // the native window, and so its number, from now on
    if (screen && view_.windowHandle()) view_.windowHandle()->setScreen(screen);
    view_.setGeometry(toPixels(frame));
    number_ = static_cast<uint32_t>(view_.winId());
    made_->numbers.insert(number_);
  }
  ~QtCover() override { made_->numbers.erase(number_); }

  uint32_t number() const override { return number_; }
  void setFrame(const tavrin::Rect& frame) override {
    if (view_.geometry() != toPixels(frame)) view_.setGeometry(toPixels(frame));
    // Moved by another program, Qt may still believe it where it was.
    if (auto standing = fromServer(); standing && !near(standing->frame, native(frame)))
      stack_->place(number_, native(frame));
  }
  void show() override {
    view_.show();
    // Unmapped by another program, Qt still counts it shown.
    if (auto standing = fromServer(); standing && !standing->viewable) stack_->map(number_);
  }
  void hide() override { view_.hide(); }
  void raise() override {
    if (!view_.isVisible()) return;
    view_.raise();
    stack_->raise(number_);
  }
  Standing standing() override {
    const auto wanted = fromPixels(view_.geometry());
    if (!stack_->available()) return {view_.isVisible(), wanted, true};
    // A window the server no longer knows stands nowhere.
    const auto standing = fromServer();
    if (!standing) return {};
    // Where Qt put it (in its own units) is where it was asked to be.
    const bool placed = near(standing->frame, native(wanted));
    return {standing->viewable, placed ? wanted : standing->frame, standing->uppermost, standing->overlaid};
  }

 private:
  std::optional<platform::qt::WindowStack::Standing> fromServer() {
    if (!stack_->available()) return std::nullopt;
    return stack_->standing(number_, made_->numbers);
  }

  // The frame in the server's pixels: a scaled screen (Qt's high-DPI
  // scaling) keeps its origin and multiplies its size.
  tavrin::Rect native(const tavrin::Rect& frame) const {
    const double ratio = view_.windowHandle() ? view_.windowHandle()->devicePixelRatio() : 1.0;
    return {frame.x, frame.y, std::round(frame.width * ratio), std::round(frame.height * ratio)};
  }
  // Rounding of a fractional scale may leave a pixel either way.
  static bool near(const tavrin::Rect& a, const tavrin::Rect& b) {
    return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1 && std::abs(a.width - b.width) <= 1 &&
           std::abs(a.height - b.height) <= 1;
  }

  std::shared_ptr<platform::qt::WindowStack> stack_;
  std::shared_ptr<QtCoverWindows::Made> made_;
  CoverView view_;
  uint32_t number_ = 0;
};

}  // namespace

QtCoverWindows::QtCoverWindows()
    : stack_(std::make_shared<platform::qt::WindowStack>()), made_(std::make_shared<Made>()) {}

QtCoverWindows::~QtCoverWindows() = default;

std::vector<platform::CoverWindows::Screen> QtCoverWindows::screens() {
  std::vector<Screen> screens;
  for (auto* screen : QGuiApplication::screens()) {
    auto [entry, added] = ids_.try_emplace(screen->name(), next_);
    if (added) ++next_;
    screens.push_back({entry->second, fromPixels(screen->geometry())});
  }
  return screens;
}

std::unique_ptr<platform::CoverWindow> QtCoverWindows::make(const Screen& screen) {
  QScreen* on = nullptr;
  for (auto* candidate : QGuiApplication::screens()) {
    auto found = ids_.find(candidate->name());
    if (found != ids_.end() && found->second == screen.display) on = candidate;
  }
  auto cover = std::make_unique<QtCover>(stack_, made_, on, screen.frame);
  if (cover->number() == 0) return nullptr;
  return cover;
}

namespace {

class StackWatch final : public platform::CoverWindows::Watch {
 public:
  explicit StackWatch(std::unique_ptr<platform::qt::WindowStack::Watch> watch) : watch_(std::move(watch)) {}

 private:
  std::unique_ptr<platform::qt::WindowStack::Watch> watch_;
};

}  // namespace

std::unique_ptr<platform::CoverWindows::Watch> QtCoverWindows::watch(std::function<void()> changed) {
  return std::make_unique<StackWatch>(stack_->watch(std::move(changed)));
}

}  // namespace qel::app
