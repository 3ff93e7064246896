#include "app/connect/qt_connect_view.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/connect/connect_code.h"
#include "app/look/qt_controls.h"
#include "app/look/qt_lined_text.h"
#include "app/look/qt_look.h"

namespace qel::app {

ConnectQR::ConnectQR(QImage qr, ConnectCardMeasures measures, QWidget* parent)
    : QWidget(parent), qr_(std::move(qr)), measures_(measures) {
  const int side = static_cast<int>(std::ceil(measures_.cardSide()));
  setFixedSize(side, side);
}

QSize ConnectQR::sizeHint() const {
  const int side = static_cast<int>(std::ceil(measures_.cardSide()));
  return {side, side};
}

void ConnectQR::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF card((width() - measures_.cardSide()) / 2, (height() - measures_.cardSide()) / 2, measures_.cardSide(),
                    measures_.cardSide());
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath shape;
  shape.addRoundedRect(card, measures_.radius, measures_.radius);
  painter.fillPath(shape, Qt::white);
  // Modules stay hard-edged squares: no smoothing, no blended edges.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const QRectF code(card.left() + measures_.quiet, card.top() + measures_.quiet, measures_.side, measures_.side);
  painter.drawImage(code, qr_);
}

std::optional<QImage> ConnectView::qrImage(std::string_view text) {
  const auto code = ConnectCode::make(text);
  if (!code) return std::nullopt;
  return qrImage(*code);
}

QImage ConnectView::qrImage(const ConnectCode& code) {
  const int side = code.pictureSide();
  const auto pixels = code.picture();
  QImage image(side, side, QImage::Format_Grayscale8);
  for (int y = 0; y < side; ++y)
    std::copy_n(pixels.begin() + static_cast<ptrdiff_t>(y) * side, side, image.scanLine(y));
  return image;
}

ConnectView::ConnectView(QImage qr, std::function<void()> copy, QWidget* parent)
    : QWidget(parent), model_(std::move(copy)) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(ConnectViewModel::padding, ConnectViewModel::padding, ConnectViewModel::padding,
                            ConnectViewModel::padding);
  stack->setSpacing(ConnectViewModel::spacing);
  stack->addWidget(new ConnectQR(std::move(qr), ConnectViewModel::card, this), 0, Qt::AlignHCenter);

  instructions_ = new QLabel(this);
  instructions_->setTextFormat(Qt::PlainText);
  instructions_->setText(QString::fromUtf8(ConnectViewModel::instructions));
  // Broken where a phrase starts ("読み取れない", "貼り付けます" stay whole).
  breakWhole(*instructions_);
  instructions_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  instructions_->setFont(viewFont(12));
  paintText(*instructions_, ColourRole::secondary);
  stack->addWidget(instructions_);

  button_ = new QPushButton(QString::fromStdString(model_.buttonTitle()), this);
  button_->setFont(viewFont(13));
  stack->addWidget(button_, 0, Qt::AlignHCenter);
  connect(button_, &QPushButton::clicked, this, [this] {
    model_.press();
    button_->setText(QString::fromStdString(model_.buttonTitle()));
  });

  setFixedWidth(ConnectViewModel::width);
  resize(ConnectViewModel::width, heightForWidth(ConnectViewModel::width));
}

}  // namespace qel::app
