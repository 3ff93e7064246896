#include "app/connect/qt_connect_window.h"

#include <QVBoxLayout>
#include <QWidget>

#include "app/connect/qt_connect_view.h"
#include "app/look/qt_look.h"

namespace qel::app {

QtConnectWindow::QtConnectWindow() : window_(new QWidget(nullptr, Qt::Window)) {
  window_->setWindowTitle(QString::fromUtf8(title));
  // Titled and closable, nothing more.
  window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(window_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

std::unique_ptr<ConnectWindow> QtConnectWindow::make() { return std::unique_ptr<ConnectWindow>(new QtConnectWindow()); }

QtConnectWindow::~QtConnectWindow() { delete window_; }

bool QtConnectWindow::setContent(const std::string& code, std::function<void()> copy) {
  auto image = ConnectView::qrImage(code);
  if (!image) return false;
  auto* view = new ConnectView(std::move(*image), std::move(copy), window_);
  if (view_) {
    // The layout hands back the old view's item, which is ours to delete.
    delete window_->layout()->replaceWidget(view_, view);
    // The old view may be the one whose button is being pressed.
    view_->hide();
    view_->deleteLater();
  } else {
    window_->layout()->addWidget(view);
  }
  view_ = view;
  // Shown now, not at the loop's next turn, when the window already is.
  if (window_->isVisible()) view->show();
  window_->adjustSize();
  return true;
}

uint32_t QtConnectWindow::windowNumber() { return static_cast<uint32_t>(window_->winId()); }

void QtConnectWindow::centre() {
  window_->adjustSize();
  centreOnScreen(*window_);
}

void QtConnectWindow::present() {
  window_->show();
  window_->raise();
  window_->activateWindow();
}

bool QtConnectWindow::visible() const { return window_->isVisible(); }

}  // namespace qel::app
