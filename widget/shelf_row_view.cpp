#include "widget/shelf_row_view.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "core/unicode.h"

namespace widget {

using tavrin::WidgetSnapshot;

namespace {

constexpr int kGap = 8;
constexpr int kLineGap = 1;
constexpr qreal kCorner = 5;
constexpr int kSymbolPixels = 15;

// The kind's symbol, drawn in a square of kSymbolPixels centred on `centre`.
void drawSymbol(QPainter& p, WidgetSnapshot::Row::Kind kind, QPointF centre, const QColor& colour) {
  const qreal s = kSymbolPixels;
  const QRectF box(centre.x() - s / 2, centre.y() - s / 2, s, s);
  QPen pen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (kind) {
    case WidgetSnapshot::Row::Kind::text: {
      // Lines of text flush left, of differing lengths.
      const qreal widths[] = {1.0, 0.6, 0.85, 0.5};
      for (int i = 0; i < 4; ++i) {
        const qreal y = box.top() + 2 + i * (s - 4) / 3;
        p.drawLine(QPointF(box.left() + 1, y), QPointF(box.left() + 1 + (s - 2) * widths[i], y));
      }
      break;
    }
    case WidgetSnapshot::Row::Kind::image: {
      // A frame with a hill and a sun.
      const QRectF frame = box.adjusted(0.5, 2, -0.5, -2);
      p.drawRoundedRect(frame, 2, 2);
      QPainterPath hill;
      hill.moveTo(frame.left() + 1, frame.bottom() - 1);
      hill.lineTo(frame.left() + s * 0.38, frame.top() + frame.height() * 0.45);
      hill.lineTo(frame.left() + s * 0.6, frame.bottom() - 3);
      hill.lineTo(frame.left() + s * 0.75, frame.top() + frame.height() * 0.6);
      hill.lineTo(frame.right() - 1, frame.bottom() - 1);
      p.drawPath(hill);
      p.setBrush(colour);
      p.drawEllipse(QPointF(frame.right() - 4, frame.top() + 3.5), 1.3, 1.3);
      break;
    }
    case WidgetSnapshot::Row::Kind::file: {
      // A page with its top right corner folded.
      const QRectF page = box.adjusted(2.5, 0.5, -2.5, -0.5);
      const qreal fold = 4;
      QPainterPath outline;
      outline.moveTo(page.left(), page.top());
      outline.lineTo(page.right() - fold, page.top());
      outline.lineTo(page.right(), page.top() + fold);
      outline.lineTo(page.right(), page.bottom());
      outline.lineTo(page.left(), page.bottom());
      outline.closeSubpath();
      p.drawPath(outline);
      p.drawPolyline(
          QPolygonF({QPointF(page.right() - fold, page.top()), QPointF(page.right() - fold, page.top() + fold),
                     QPointF(page.right(), page.top() + fold)}));
      break;
    }
  }
}

}  // namespace

ShelfRowView::ShelfRowView(WidgetSnapshot::Row row, QImage thumb, double now, int height, Look look, Opener opener,
                           QWidget* parent)
    : QWidget(parent),
      row_(std::move(row)),
      thumb_(std::move(thumb)),
      now_(now),
      look_(std::move(look)),
      opener_(std::move(opener)) {
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
}

const char* ShelfRowView::symbolName(WidgetSnapshot::Row::Kind kind) {
  switch (kind) {
    case WidgetSnapshot::Row::Kind::image:
      return "photo";
    case WidgetSnapshot::Row::Kind::file:
      return "doc";
    case WidgetSnapshot::Row::Kind::text:
      break;
  }
  return "text.alignleft";
}

QRect ShelfRowView::iconRect() const {
  const int side = height() - 6;
  return {0, (height() - side) / 2, side, side};
}

QRect ShelfRowView::textRect() const {
  const int left = iconRect().right() + 1 + kGap;
  return {left, 0, std::max(0, width() - left), height()};
}

QString ShelfRowView::shownTitle() const {
  // Plain text, one line: a line break in a title would show as a box.
  QString title = QString::fromStdString(row_.title);
  title.replace(QChar('\n'), QChar(' '));
  return QFontMetrics(Look::font(Look::callout)).elidedText(title, Qt::ElideRight, textRect().width());
}

QString ShelfRowView::secondLine() const {
  // The sender's own name: kept from breaking the line or turning it around.
  return QString::fromStdString(tavrin::unicode::shownName(row_.from) + " · " + WidgetSnapshot::age(row_.at, now_));
}

void ShelfRowView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect icon = iconRect();
  QPainterPath rounded;
  rounded.addRoundedRect(QRectF(icon), kCorner, kCorner);
  if (showsPicture()) {
    // Scaled to fill the square, the overflow cut away.
    const QImage filled = thumb_.scaled(icon.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRect source((filled.width() - icon.width()) / 2, (filled.height() - icon.height()) / 2, icon.width(),
                       icon.height());
    p.save();
    p.setClipPath(rounded);
    p.drawImage(icon, filled, source);
    p.restore();
  } else {
    p.fillPath(rounded, look_.quaternary);
    drawSymbol(p, row_.kind, QRectF(icon).center(), look_.secondary);
  }

  p.setFont(Look::font(Look::callout));
  p.setPen(look_.primary);
  p.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter, shownTitle());
  const QFont lineFont = Look::font(Look::caption);
  p.setFont(lineFont);
  p.setPen(look_.secondary);
  const QRect line = secondLineRect();
  p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(lineFont).elidedText(secondLine(), Qt::ElideRight, line.width()));
}

QRect ShelfRowView::titleRect() const {
  const int titleHeight = QFontMetrics(Look::font(Look::callout)).height();
  const int block = titleHeight + kLineGap + QFontMetrics(Look::font(Look::caption)).height();
  const QRect text = textRect();
  return {text.left(), (height() - block) / 2, text.width(), titleHeight};
}

QRect ShelfRowView::secondLineRect() const {
  const QRect title = titleRect();
  return {title.left(), title.bottom() + 1 + kLineGap, title.width(), QFontMetrics(Look::font(Look::caption)).height()};
}

void ShelfRowView::mousePressEvent(QMouseEvent* event) {
  // Taken here, so the release comes here too and does not start a drag of
  // the window.
  event->accept();
}

void ShelfRowView::mouseReleaseEvent(QMouseEvent* event) {
  // Anywhere in the row, as long as the button comes up inside it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && opener_) {
    opener_(WidgetSnapshot::copyURL(row_.id));
  }
}

}  // namespace widget
