#include "app/shelf_window/qt_shelf_widgets.h"

#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "app/look/qt_controls.h"
#include "app/look/qt_lined_text.h"
#include "app/look/qt_look.h"
#include "app/look/text_lines.h"
#include "core/localized.h"

namespace qel::app {

QColor roleColour(const QWidget& widget, ColourRole role, double factor) {
  return qtColour(lookColours(widget.palette()).role(role).at(factor));
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

QString plainToolTip(const std::string& text) {
  // Rich text forced, with every markup character escaped: Qt would
  // otherwise guess and render a title such as "<b>x</b>".
  return "<qt>" + QString::fromStdString(text).toHtmlEscaped().replace('\n', "<br>") + "</qt>";
}

QImage fileTypeIcon(const std::string& type, int pixels) {
  QIcon icon = QIcon::fromTheme(QString::fromStdString(type).replace('/', '-'));
  if (icon.isNull()) icon = QIcon::fromTheme(QString::fromStdString(type.substr(0, type.find('/')) + "-x-generic"));
  return icon.isNull() ? QImage() : icon.pixmap(pixels, pixels).toImage();
}

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

void ElidedLabel::setRole(ColourRole role) {
  role_ = role;
  update();
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text_), metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const { return {0, QFontMetrics(font()).height()}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(textColour(*this, role_));
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown(width()));
}

QString ElidedLabel::shown(int width) const { return QFontMetrics(font()).elidedText(text_, mode_, width); }

RoleLabel::RoleLabel(ColourRole role, QWidget* parent) : QLabel(parent), role_(role) {
  setTextFormat(Qt::PlainText);
  follow();
}

void RoleLabel::setRole(ColourRole role) {
  role_ = role;
  follow();
}

void RoleLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) follow();
}

void RoleLabel::showEvent(QShowEvent* event) {
  // Its ground is known once it lies in its window (a panel's shade under it).
  follow();
  QLabel::showEvent(event);
}

void RoleLabel::follow() {
  if (following_) return;
  following_ = true;
  // Read from the window around (textColour), not from the colour set here
  // last.
  QPalette palette = this->palette();
  const QColor colour = textColour(*this, role_);
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    palette.setColor(group, QPalette::WindowText, colour);
  setPalette(palette);
  following_ = false;
}

SymbolLabel::SymbolLabel(std::string symbol, int pixels, ColourRole role, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), pixels_(pixels), role_(role) {
  setFixedSize(pixels, pixels);
}

void SymbolLabel::setSymbol(std::string symbol, ColourRole role) {
  symbol_ = std::move(symbol);
  role_ = role;
  update();
}

void SymbolLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int dpr = static_cast<int>(std::ceil(devicePixelRatioF()));
  QImage image = symbolImage(symbol_, pixels_ * dpr, symbolColour(*this, role_, pixels_));
  image.setDevicePixelRatio(dpr);
  painter.drawImage(QPoint(0, 0), image);
}

ThumbBox::ThumbBox(QWidget* parent) : QWidget(parent) {
  setFixedSize(side, side);
  setGroundTint(*this, GroundTint{ColourRole::primary, boxOpacity});
}

void ThumbBox::showThumbnail(QImage picture) {
  shows_ = Shows::thumbnail;
  picture_ = std::move(picture);
  update();
}

void ThumbBox::showIcon(QImage icon) {
  shows_ = Shows::icon;
  picture_ = std::move(icon);
  update();
}

void ThumbBox::showSymbol(const std::string& name, ColourRole role) {
  shows_ = Shows::symbol;
  symbol_ = name;
  role_ = role;
  picture_ = {};
  update();
}

void ThumbBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // A faded row's box and pictures fade with it; its symbol keeps its
  // contrast (symbolColour).
  painter.setOpacity(fadeOf(*this));
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()), 5, 5);
  painter.fillPath(box, roleColour(*this, ColourRole::primary, boxOpacity));
  painter.setClipPath(box);
  switch (shows_) {
    case Shows::thumbnail: {
      if (picture_.isNull()) break;
      // Filling the box: the picture's middle, cut to a square.
      const QSize filled = picture_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
      const QRect target((width() - filled.width()) / 2, (height() - filled.height()) / 2, filled.width(),
                         filled.height());
      painter.drawImage(target, picture_);
      break;
    }
    case Shows::icon: {
      if (picture_.isNull()) break;
      const QRect inner = rect().adjusted(2, 2, -2, -2);
      const QSize fitted = picture_.size().scaled(inner.size(), Qt::KeepAspectRatio);
      painter.drawImage(QRect(inner.center() - QPoint(fitted.width() / 2, fitted.height() / 2), fitted), picture_);
      break;
    }
    case Shows::symbol: {
      const int pixels = 18;
      painter.setOpacity(1);
      painter.drawImage(QPoint((width() - pixels) / 2, (height() - pixels) / 2),
                        symbolImage(symbol_, pixels, symbolColour(*this, role_)));
      break;
    }
  }
}

DropGuide::DropGuide(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 6, 0, 6);
  layout->setSpacing(8);
  layout->addStretch();
  auto* symbol = new SymbolLabel("square.and.arrow.down", 34, ColourRole::accent);
  layout->addWidget(symbol, 0, Qt::AlignHCenter);
  auto* title = new LinedText(ColourRole::primary);
  title->setText(QString::fromStdString(tavrin::localized("ここにドロップして追加")));
  title->setFont(viewFont(TextStyle::title3, QFont::DemiBold));
  auto* line = new LinedText(ColourRole::secondary);
  line->setText(
      QString::fromStdString(tavrin::localized("ファイルは「ファイル」に並び、7 日のあいだ iPhone などから取れます")));
  line->setFont(viewFont(TextStyle::callout));
  for (LinedText* text : {title, line}) {
    // Inside the dashed frame, which stands 6 in from the guide's edges.
    text->setMargin(6 + TextLines::margin);
    text->setAlignment(Qt::AlignHCenter);
    layout->addWidget(text);
  }
  layout->addStretch();
}

void DropGuide::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF frame = QRectF(rect()).adjusted(6, 6, -6, -6);
  // Opaque: the empty text and the rows under it never show through.
  painter.fillRect(rect(), roleColour(*this, ColourRole::windowBackground));
  QPainterPath shape;
  shape.addRoundedRect(frame, 8, 8);
  painter.fillPath(shape, roleColour(*this, ColourRole::windowBackground, 0.9));
  // Stroked inside the border: the pen's middle runs 1 pixel in.
  QPen dashes(roleColour(*this, ColourRole::accent), 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
  dashes.setDashPattern({7.0 / 2, 5.0 / 2});
  dashes.setMiterLimit(10);
  painter.setPen(dashes);
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), 7, 7);
}

}  // namespace qel::app
