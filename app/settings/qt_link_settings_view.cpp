#include "app/settings/qt_link_settings_view.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWindow>

#include "app/look/qt_look.h"
#include "app/settings/qt_settings_palette.h"
#include "app/settings/settings_look.h"
#include "core/localized.h"

namespace qel::app {

SidebarRow::SidebarRow(LinkSettingsPage page, QWidget* parent) : QAbstractButton(parent), page_(page) {
  setFixedHeight(30);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setCheckable(true);
  setText(qtText(tavrin::localized(facts(page).title)));
  setAccessibleName(text());
}

void SidebarRow::setSelected(bool selected) {
  selected_ = selected;
  // Checked is how assistive tools learn which row is open; a click may
  // have turned it over already.
  setChecked(selected);
  update();
}

SidebarRow::Colours SidebarRow::colours(bool selected, bool active, const QPalette& palette) {
  const QColor primary = palette.color(QPalette::Active, QPalette::WindowText);
  if (!selected) return {std::nullopt, primary};
  if (active) {
    // The title stays white; the selection colour under it darkens just
    // enough for the title to read (a desktop's light blue would not).
    const Colour white{255, 255, 255};
    return {qtColour(fillUnder(white, lookColour(palette.color(QPalette::Active, QPalette::Highlight)))),
            qtColour(white)};
  }
  QColor faint = primary;
  faint.setAlphaF(0.1f);
  return {faint, primary};
}

void SidebarRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto look = colours();
  if (look.fill) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(*look.fill);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
  }
  // The tile: 22 × 22, radius 6, a gradient of the page's colour.
  const QRectF tile(6, (height() - 22) / 2.0, 22, 22);
  const QColor base = qtColour(tileColour(facts(page_).tile));
  QLinearGradient gradient(tile.topLeft(), tile.bottomLeft());
  gradient.setColorAt(0, base.lighter(118));
  gradient.setColorAt(1, base);
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawRoundedRect(tile, 6, 6);
  const auto symbol = symbolIcon(facts(page_).symbol, 14, Qt::white);
  symbol.paint(&painter, tile.adjusted(4, 4, -4, -4).toRect());
  // The title at 13, one line.
  painter.setFont(viewFont(13));
  painter.setPen(look.title);
  const QRect titleRect(int(tile.right()) + 8, 0, width() - int(tile.right()) - 8 - 6, height());
  painter.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   painter.fontMetrics().elidedText(text(), Qt::ElideRight, titleRect.width()));
}

SettingsPageHeader::SettingsPageHeader(QWidget* parent) : QWidget(parent), title_(plainLabel({}, this)) {
  setFixedHeight(LinkSettingsView::headerHeight);
  title_->setFont(viewFont(15, QFont::DemiBold));
  title_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(20, 0, 20, 0);
  layout->addWidget(title_);
}

void SettingsPageHeader::setTitle(const QString& title) { title_->setText(title); }
QString SettingsPageHeader::title() const { return title_->text(); }

// The window manager moves the window once the press turns into a drag:
// handed over at the press, the manager would keep the second click of a
// double click too.
void SettingsPageHeader::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressedAt_ = event->position();
  event->accept();
}

void SettingsPageHeader::mouseMoveEvent(QMouseEvent* event) {
  if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
  if ((event->position() - *pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
  pressedAt_.reset();
  if (auto* handle = window()->windowHandle()) handle->startSystemMove();
  event->accept();
}

void SettingsPageHeader::mouseReleaseEvent(QMouseEvent* event) {
  pressedAt_.reset();
  QWidget::mouseReleaseEvent(event);
}

void SettingsPageHeader::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  auto* top = window();
  if (top->isMaximized()) {
    top->showNormal();
  } else {
    top->showMaximized();
  }
  event->accept();
}

LinkSettingsView::LinkSettingsView(Setup setup, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)), note_(LocalNetworkNote::make()) {
  setMinimumSize(700, 460);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  sidebar_ = new QWidget(this);
  sidebar_->setFixedWidth(sidebarWidth);
  sidebar_->setAutoFillBackground(true);
  sidebar_->setBackgroundRole(QPalette::AlternateBase);
  sidebarRows_ = new QVBoxLayout(sidebar_);
  // The window manager draws the title bar above: the rows start at the top.
  sidebarRows_->setContentsMargins(10, 10, 10, 10);
  sidebarRows_->setSpacing(2);
  sidebarRows_->addStretch(1);
  layout->addWidget(sidebar_);

  layout->addWidget(hairline(Qt::Vertical, this));

  auto* detail = new QWidget(this);
  detail->setAutoFillBackground(true);
  detail->setBackgroundRole(QPalette::Window);
  detail_ = new QVBoxLayout(detail);
  detail_->setContentsMargins(0, 0, 0, 0);
  detail_->setSpacing(0);
  header_ = new SettingsPageHeader(detail);
  detail_->addWidget(header_);
  detail_->addWidget(hairline(Qt::Horizontal, detail));
  layout->addWidget(detail, 1);

  listening_ = setup_.model->listen([this] { follow(); });
  noting_ = note_->listen([this] {
    if (form_) form_->refresh();
  });
  follow();
}

LinkSettingsView::~LinkSettingsView() { ticking_.cancel(); }

void LinkSettingsView::follow() {
  buildSidebar();
  const auto& model = *setup_.model;
  for (auto* row : rows_) row->setSelected(row->page() == model.page());
  header_->setTitle(qtText(tavrin::localized(facts(model.page()).title)));
  if (!form_ || settingsPageShape(model.page(), model) != shape_) {
    buildPage();
  } else {
    form_->refresh();
  }
}

void LinkSettingsView::buildSidebar() {
  const auto pages = setup_.model->pages();
  if (pages == listed_ && !rows_.empty()) return;
  listed_ = pages;
  for (auto* row : rows_) {
    row->hide();
    row->deleteLater();
  }
  rows_.clear();
  for (const auto page : pages) {
    auto* row = new SidebarRow(page, sidebar_);
    connect(row, &QAbstractButton::clicked, row, [weak = std::weak_ptr<LinkSettingsModel>(setup_.model), page] {
      if (auto model = weak.lock()) model->setPage(page);
    });
    // Above the closing stretch.
    sidebarRows_->insertWidget(sidebarRows_->count() - 1, row);
    rows_.push_back(row);
  }
}

void LinkSettingsView::buildPage() {
  // The old form may be where the press that changed the page came from:
  // it goes once that press is over.
  if (form_) {
    form_->hide();
    detail_->removeWidget(form_);
    form_->deleteLater();
  }
  form_ = new SettingsForm(detail_->parentWidget());
  const auto& model = *setup_.model;
  shape_ = settingsPageShape(model.page(), model);
  buildSettingsPage(model.page(), *form_, {setup_.model, setup_.build, note_, setup_.keys});
  detail_->addWidget(form_, 1);
}

void LinkSettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  setup_.model->reload();
  if (setup_.main && !ticking_.valid()) {
    ticking_ = setup_.main->every(tick, [weak = std::weak_ptr<LinkSettingsModel>(setup_.model)] {
      if (auto model = weak.lock()) model->reload();
    });
  }
}

void LinkSettingsView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  ticking_.cancel();
  ticking_ = {};
}

void LinkSettingsView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange || event->type() == QEvent::PaletteChange)
    for (auto* row : rows_) row->update();
}

// A widget inside a window hears of the window's activation as these two
// events (only the window itself gets ActivationChange): the chosen row
// takes the accent and gives it back with them.
bool LinkSettingsView::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
    for (auto* row : rows_) row->update();
  return handled;
}

}  // namespace qel::app
