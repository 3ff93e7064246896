#include "app/guide/qt_guide_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QWindow>

#include "app/guide/qt_first_run_guide_view.h"
#include "app/guide/qt_guide_controls.h"
#include "app/look/qt_look.h"

namespace qel::app {

class QtGuideWindow::Window final : public QWidget {
 public:
  Window(std::shared_ptr<FirstRunGuideModel> model, Handlers handlers, tavrin::ClockPtr clock)
      : handlers_(std::move(handlers)) {
    setWindowTitle("Tavrin Veru");
    const AppearanceMatch match = guideMatchOf(QApplication::palette());
    view_ = new FirstRunGuideView(std::move(model), match, std::move(clock), false, this);
    appearanceWatch_ = view_->listenAppearance([this](AppearanceMatch now) { followAppearance(now); });
    setFixedSize(view_->size());
    paintGround(match);
    setAutoFillBackground(true);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint |
                   Qt::MSWindowsFixedSizeDialogHint);
  }
  FirstRunGuideView* view() const { return view_; }
  // Set while the window runs its close: it is deleted later, not at once.
  bool closing = false;
  bool byProgram = false;

 protected:
  void closeEvent(QCloseEvent* event) override {
    QWidget::closeEvent(event);
    if (!event->isAccepted()) return;
    closing = true;
    auto handlers = handlers_;
    // Only the window system's close (its close button) and the person's
    // Ctrl+W are the person's: the application closes its windows itself
    // when it quits.
    const bool byPerson = event->spontaneous() || property(closingByKeyProperty).toBool();
    if (handlers.closing) handlers.closing(byPerson && !byProgram);
  }
  // Qt tells the desktop's switch to windows only.
  bool event(QEvent* event) override {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)
      view_->desktopChanged();
    return handled;
  }
  // A press on the background (no control took it) moves the window.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
      event->accept();
      return;
    }
    QWidget::mousePressEvent(event);
  }

 private:
  void paintGround(AppearanceMatch match) {
    QPalette ground = palette();
    ground.setColor(QPalette::Window, guideColour(GuideColor::Role::ground, match));
    setPalette(ground);
  }

 public:
  // The view saw the desktop switch between light and dark.
  void followAppearance(AppearanceMatch match) { paintGround(match); }

 private:
  Handlers handlers_;
  FirstRunGuideView* view_;
  std::shared_ptr<FirstRunGuideView::AppearanceListener> appearanceWatch_;
};

GuideWindowMaker QtGuideWindow::maker(Capture capture, tavrin::ClockPtr clock) {
  return [capture, clock](std::shared_ptr<FirstRunGuideModel> model, Handlers handlers) {
    return std::make_shared<QtGuideWindow>(std::move(model), std::move(handlers), capture, clock);
  };
}

QtGuideWindow::QtGuideWindow(std::shared_ptr<FirstRunGuideModel> model, Handlers handlers, Capture capture,
                             tavrin::ClockPtr clock)
    : showing_(std::make_shared<Showing>()), capture_(std::move(capture)) {
  // The capture may see the number again once the window has closed.
  auto closing = [weak = std::weak_ptr<Showing>(showing_), forget = capture_.forget,
                  then = std::move(handlers.closing)](bool byPerson) {
    if (auto showing = weak.lock(); showing && !showing->forgotten) {
      showing->forgotten = true;
      if (forget) forget(showing->number);
    }
    if (then) then(byPerson);
  };
  showing_->window = new Window(std::move(model), {std::move(closing)}, std::move(clock));
  // The native window exists before it shows, so the capture leaves it out
  // before its first frame.
  number_ = static_cast<uint32_t>(showing_->window->winId());
  showing_->number = number_;
  if (!capture_.hide) {
    showing_->leftOut = true;
    return;
  }
  capture_.hide(number_, [weak = std::weak_ptr<Showing>(showing_)] {
    auto showing = weak.lock();
    if (!showing) return;
    showing->leftOut = true;
    showing->showIfReady();
  });
}

void QtGuideWindow::Showing::showIfReady() {
  if (!window || !leftOut || !wanted) return;
  // Centred on the screen the first time; where the person left it after.
  if (!window->isVisible() && !placed) {
    placed = true;
    centreOnScreen(*window);
  }
  window->show();
  window->raise();
  window->activateWindow();
  window->view()->setFocus();
}

FirstRunGuideView* QtGuideWindow::view() const { return showing_->window ? showing_->window->view() : nullptr; }

QWidget* QtGuideWindow::widget() const { return showing_->window; }

void QtGuideWindow::bringToFront() {
  showing_->wanted = true;
  showing_->showIfReady();
}

void QtGuideWindow::close() {
  auto& window = showing_->window;
  if (!window) return;
  window->byProgram = true;
  window->close();
  if (window) window->byProgram = false;
}

QtGuideWindow::~QtGuideWindow() {
  if (capture_.forget && !showing_->forgotten) capture_.forget(number_);
  auto& window = showing_->window;
  if (!window) return;
  if (window->closing) {
    window->hide();
    window->deleteLater();
  } else {
    delete window.data();
  }
}

}  // namespace qel::app
