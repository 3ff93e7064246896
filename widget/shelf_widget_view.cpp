#include "widget/shelf_widget_view.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "core/text_lines.h"
#include "widget/picture_loader.h"

namespace widget {

namespace {

constexpr int kMargin = 16;
constexpr int kSpacing = 4;
// Room between a notice's last line and the row under it, beside the
// layout's spacing: the notice reads as apart from the rows.
constexpr int kNoticeGap = 8;

void paintLabel(QLabel& label, const QColor& colour) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, colour);
  label.setPalette(palette);
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Feed texts are never markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  paintLabel(*label, colour);
  return label;
}

}  // namespace

ShelfWidgetView::ShelfWidgetView(Family family, Look look, Opener opener, QWidget* parent)
    : QWidget(parent), family_(family), look_(std::move(look)) {
  // A row's click that could not copy says why, over the rows.
  if (opener)
    opener_ = [this, opener = std::move(opener)](const std::string& url) {
      auto failed = opener(url);
      if (failed) tell(QString::fromStdString(*failed));
      return failed;
    };
  setFixedSize(sizeOf(family_));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  layout_->setSpacing(kSpacing);
  header_ = plainLabel(QStringLiteral("クリップボード"), Look::font(Look::subheadline, QFont::DemiBold),
                       look_.secondary, this);
  layout_->addWidget(header_);
  notice_ = plainLabel(QString(), Look::font(Look::subheadline), look_.primary, this);
  // Laid out in lines by tell().
  notice_->setWordWrap(false);
  notice_->hide();
  layout_->addWidget(notice_);
  noticeTimer_.setSingleShot(true);
  QObject::connect(&noticeTimer_, &QTimer::timeout, this, [this] {
    notice_->hide();
    fitRows(false);
  });
  setEntry(ShelfEntry{});
}

void ShelfWidgetView::tell(const QString& words) {
  // Broken where a phrase starts (never inside a word), at the width the
  // widget gives it, and given the height of all its lines and a gap below:
  // the rows that no longer fit under it give way, the notice is never cut.
  const QFontMetricsF metrics(notice_->font());
  const auto lines = tavrin::TextLines::block(
      std::u16string_view(reinterpret_cast<const char16_t*>(words.utf16()), size_t(words.size())),
      width() - 2 * kMargin, [&metrics](std::u16string_view piece) {
        return metrics.horizontalAdvance(QString::fromUtf16(piece.data(), qsizetype(piece.size())));
      });
  QStringList shown;
  for (const auto& line : lines) shown.push_back(QString::fromStdU16String(line));
  notice_->setText(shown.join(QLatin1Char('\n')));
  notice_->setContentsMargins(0, 0, 0, kNoticeGap);
  notice_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  notice_->setFixedHeight(static_cast<int>(std::ceil(metrics.lineSpacing() * shown.size())) + 2 + kNoticeGap);
  // Rows give way first: showing the notice lays the widget out at once.
  fitRows(true);
  notice_->show();
  noticeTimer_.start(noticeSeconds * 1000);
}

void ShelfWidgetView::fitRows(bool withNotice) {
  // The rows keep their height; those the header and the notice leave no
  // room for are hidden until the notice goes.
  int room = height() - 2 * kMargin - header_->sizeHint().height();
  if (withNotice) room -= kSpacing + notice_->minimumHeight();
  for (auto* row : rows_) {
    room -= kSpacing + row->minimumHeight();
    row->setHidden(room < 0);
  }
}

void ShelfWidgetView::setLook(Look look) {
  if (look == look_) return;
  look_ = std::move(look);
  paintLabel(*header_, look_.secondary);
  paintLabel(*notice_, look_.primary);
  if (empty_) paintLabel(*empty_, look_.secondary);
  for (auto* row : rows_) row->setLook(look_);
  update();
}

void ShelfWidgetView::setEntry(const ShelfEntry& entry) {
  for (auto* item : content_) {
    layout_->removeItem(item);
    delete item->widget();
    delete item;
  }
  content_.clear();
  rows_.clear();
  empty_ = nullptr;

  auto add = [this](QWidget* widget) {
    layout_->addWidget(widget);
    content_.push_back(layout_->itemAt(layout_->count() - 1));
  };
  auto addStretch = [this] {
    layout_->addStretch(1);
    content_.push_back(layout_->itemAt(layout_->count() - 1));
  };

  const auto& rows = *entry.rows;
  if (rows.empty()) {
    addStretch();
    empty_ = plainLabel(QStringLiteral("まだ何もありません"), Look::font(Look::callout), look_.secondary, this);
    empty_->setAlignment(Qt::AlignCenter);
    add(empty_);
    addStretch();
    return;
  }
  const size_t shown = std::min(rows.size(), static_cast<size_t>(shownRows(family_)));
  for (size_t i = 0; i < shown; ++i) {
    const auto& row = rows[i];
    QImage thumb;
    if (auto found = entry.thumbs->find(row.id); found != entry.thumbs->end()) {
      if (const QImage* image = imageOf(found->second.get())) thumb = *image;
    }
    auto* view = new ShelfRowView(row, thumb, entry.date, rowHeight(family_), look_, opener_, this);
    rows_.push_back(view);
    add(view);
  }
  addStretch();
  fitRows(!notice_->isHidden());
}

void ShelfWidgetView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), look_.background); }

}  // namespace widget
