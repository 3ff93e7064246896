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
  std::function<void()> closed;

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Kept for the next opening; only hidden.
    QWidget::closeEvent(event);
    if (closed) closed();
  }
};

LinkSettingsWindow::LinkSettingsWindow(LinkSettingsView::Setup setup) : window_(new Frame()) {
  window_->setWindowTitle(qtText(tavrin::localized(LinkSettingsTexts::windowTitle)));
  auto* layout = new QVBoxLayout(window_);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new LinkSettingsView(std::move(setup), window_);
  layout->addWidget(view_);
  window_->setMinimumSize(view_->minimumSize());
  window_->resize(width, height);
  window_->closed = [this] {
    if (closed) closed();
  };
}

std::unique_ptr<LinkSettingsWindow> LinkSettingsWindow::make(LinkSettingsView::Setup setup) {
  return std::unique_ptr<LinkSettingsWindow>(new LinkSettingsWindow(std::move(setup)));
}

LinkSettingsWindow::~LinkSettingsWindow() {
  window_->closed = nullptr;
  delete window_;
}

SettingsWindowKit LinkSettingsWindow::kit() {
  return {[](std::shared_ptr<LinkSettingsModel> model, tavrin::QueuePtr main, SettingsBuildFacts build,
             HotKeyRecorder::Services keys) -> std::unique_ptr<SettingsWindow> {
            return make({std::move(model), std::move(main), std::move(build), std::move(keys)});
          },
          [] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier); }};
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
