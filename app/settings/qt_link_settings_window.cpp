#include "app/settings/qt_link_settings_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "app/look/qt_look.h"
#include "app/settings/link_settings_texts.h"
#include "app/settings/qt_settings_form.h"
#include "core/localized.h"

namespace qel::app {

class LinkSettingsWindow::Frame final : public QWidget {
 public:
  explicit Frame(std::function<void()> closed) : closed_(std::move(closed)) {}
  // The window goes without telling.
  void forget() { closed_ = nullptr; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Kept for the next opening; only hidden.
    QWidget::closeEvent(event);
    if (closed_) closed_();
  }

 private:
  std::function<void()> closed_;
};

LinkSettingsWindow::LinkSettingsWindow(LinkSettingsView::Setup setup, std::function<void()> closed)
    : window_(new Frame(std::move(closed))) {
  window_->setWindowTitle(qtText(tavrin::localized(LinkSettingsTexts::windowTitle)));
  window_->setProperty(closesOnEscapeProperty, true);
  auto* layout = new QVBoxLayout(window_);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new LinkSettingsView(std::move(setup), window_);
  layout->addWidget(view_);
  window_->setMinimumSize(view_->minimumSize());
  window_->resize(width, height);
}

std::unique_ptr<LinkSettingsWindow> LinkSettingsWindow::make(LinkSettingsView::Setup setup,
                                                             std::function<void()> closed) {
  return std::unique_ptr<LinkSettingsWindow>(new LinkSettingsWindow(std::move(setup), std::move(closed)));
}

LinkSettingsWindow::~LinkSettingsWindow() {
  window_->forget();
  delete window_;
}

SettingsWindowKit LinkSettingsWindow::kit() {
  return {[](std::shared_ptr<LinkSettingsModel> model, tavrin::QueuePtr main, SettingsBuildFacts build,
             HotKeyRecorder::Services keys, std::function<void()> closed) -> std::unique_ptr<SettingsWindow> {
            return make({std::move(model), std::move(main), std::move(build), std::move(keys)}, std::move(closed));
          },
          // Alt, or Shift where the window manager takes Alt+click and
          // pressing Alt closes the tray's menu (Openbox): Shift is left
          // alone by both.
          [] { return bool(QGuiApplication::queryKeyboardModifiers() & (Qt::AltModifier | Qt::ShiftModifier)); }};
}

QWidget& LinkSettingsWindow::widget() const { return *window_; }

void LinkSettingsWindow::present() {
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void LinkSettingsWindow::centre() { centreOnScreen(*window_); }

uint64_t LinkSettingsWindow::windowNumber() const { return window_->isVisible() ? window_->winId() : 0; }

std::string LinkSettingsWindow::frame() const { return window_->saveGeometry().toBase64().toStdString(); }

bool LinkSettingsWindow::restoreFrame(const std::string& frame) {
  const auto bytes = QByteArray::fromBase64(QByteArray::fromStdString(frame), QByteArray::AbortOnBase64DecodingErrors);
  if (bytes.isEmpty()) return false;
  return window_->restoreGeometry(bytes);
}

}  // namespace qel::app
