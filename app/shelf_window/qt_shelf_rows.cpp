#include "app/shelf_window/qt_shelf_rows.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/look/qt_controls.h"
#include "app/look/qt_look.h"
#include "app/shelf_window/qt_shelf_widgets.h"
#include "core/localized.h"

namespace qel::app {

namespace {

void setOpacity(QWidget& widget, double opacity) {
  if (opacity >= 1.0) {
    widget.setGraphicsEffect(nullptr);
    return;
  }
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(&widget);
    widget.setGraphicsEffect(effect);
  }
  effect->setOpacity(opacity);
}

void showThumb(ThumbBox& box, const ThumbChoice& choice, const RowPictures& pictures) {
  switch (choice.kind) {
    case ThumbChoice::Kind::thumbnail:
      box.showThumbnail(pictures.thumbnail);
      break;
    case ThumbChoice::Kind::fileIcon:
      if (!pictures.icon.isNull()) {
        box.showIcon(pictures.icon);
      } else {
        box.showSymbol("doc", ColourRole::secondary);
      }
      break;
    case ThumbChoice::Kind::symbol:
      box.showSymbol(choice.symbol, choice.colour);
      break;
  }
}

// The layout every row shares: padding 8 × 6, spacing 10.
QHBoxLayout* rowLayout(QWidget* row) {
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->setSpacing(10);
  return layout;
}

}  // namespace

RowGround::RowGround(QWidget* parent) : QWidget(parent) {
  fade_.setDuration(600);
  fade_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    shown_ = value.value<QColor>();
    update();
  });
}

QColor RowGround::colourOf(const std::optional<RowFill>& fill) const {
  if (!fill) return QColor(0, 0, 0, 0);
  return roleColour(*this, fill->role, fill->opacity);
}

void RowGround::setFill(std::optional<RowFill> fill, bool fade) {
  if (fill == fill_ && fade_.state() != QAbstractAnimation::Running) {
    shown_ = colourOf(fill_);
    return;
  }
  const QColor from = shown_;
  fill_ = fill;
  // The texts on the row read against the fill it ends at.
  setGroundTint(*this, fill ? std::optional<GroundTint>({fill->role, fill->opacity}) : std::nullopt);
  const QColor to = colourOf(fill_);
  fade_.stop();
  if (fade && from != to) {
    // From the same hue when one end is clear, so the glow fades rather than greys.
    fade_.setStartValue(from.alpha() ? from : QColor(to.red(), to.green(), to.blue(), 0));
    fade_.setEndValue(to.alpha() ? to : QColor(from.red(), from.green(), from.blue(), 0));
    fade_.start();
  } else {
    shown_ = to;
  }
  update();
}

void RowGround::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && fade_.state() != QAbstractAnimation::Running) {
    shown_ = colourOf(fill_);
    update();
  }
}

void RowGround::paintEvent(QPaintEvent*) {
  if (!shown_.alpha()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(fadeOf(*this));
  QPainterPath ground;
  ground.addRoundedRect(QRectF(rect()), 6, 6);
  painter.fillPath(ground, shown_);
}

ItemRowWidget::ItemRowWidget(Handlers handlers, QWidget* parent) : RowGround(parent), handlers_(std::move(handlers)) {
  setAttribute(Qt::WA_Hover);
  auto* layout = rowLayout(this);
  thumb_ = new ThumbBox;
  layout->addWidget(thumb_);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = new ElidedLabel(Qt::ElideRight);
  title_->setFont(viewFont(TextStyle::body));
  auto* second = secondLine_ = new QHBoxLayout;
  second->setSpacing(0);
  second_ = new ElidedLabel(Qt::ElideMiddle);
  second_->setFont(viewFont(TextStyle::caption));
  tail_ = new ElidedLabel(Qt::ElideMiddle);
  tail_->setFont(viewFont(TextStyle::caption));
  tail_->setRole(ColourRole::secondary);
  second->addWidget(second_, 1);
  second->addWidget(tail_, 1);
  texts->addWidget(title_);
  texts->addLayout(second);
  layout->addLayout(texts, 1);
  reveal_ = new QToolButton;
  reveal_->setAutoRaise(true);
  reveal_->setFocusPolicy(Qt::NoFocus);
  reveal_->setIconSize(QSize(13, 13));
  connect(reveal_, &QToolButton::clicked, this, [this] {
    if (handlers_.reveal) handlers_.reveal();
  });
  save_ = new QPushButton;
  save_->setFocusPolicy(Qt::NoFocus);
  save_->setFont(viewFont(TextStyle::caption));
  save_->setMaximumHeight(22);
  connect(save_, &QPushButton::clicked, this, [this] {
    if (handlers_.save) handlers_.save();
  });
  savedMark_ = new SymbolLabel("arrow.down.circle.fill", 10, ColourRole::secondary);
  savedMark_->setToolTip(qs(tavrin::localized("保存済み")));
  savedMark_->setAccessibleName(qs(tavrin::localized("保存済み")));
  pinMark_ = new SymbolLabel("pin.fill", 10, ColourRole::secondary);
  pinMark_->setAccessibleName(qs(tavrin::localized("固定")));
  for (QWidget* end : std::initializer_list<QWidget*>{reveal_, save_, savedMark_, pinMark_}) {
    end->hide();
    layout->addWidget(end);
  }
}

void ItemRowWidget::show(const ItemRowLook& look, const RowPictures& pictures) {
  const bool litChanged = look_.id == look.id && look_.fill != look.fill &&
                          (look_.fill.value_or(RowFill{}).role == ColourRole::yamabuki ||
                           look.fill.value_or(RowFill{}).role == ColourRole::yamabuki);
  look_ = look;
  showThumb(*thumb_, look.thumb, pictures);
  title_->setText(qs(look.title));
  title_->setRole(look.titleCopied ? ColourRole::green : ColourRole::primary);
  second_->setText(qs(look.secondLine));
  second_->setElideMode(look.secondLineRevealed ? Qt::ElideMiddle : Qt::ElideRight);
  if (look.secondLineRevealed) {
    QFont mono = viewFont(TextStyle::caption);
    mono.setFamilies({"Noto Sans Mono", "DejaVu Sans Mono", "monospace"});
    mono.setStyleHint(QFont::Monospace);
    second_->setFont(mono);
    second_->setRole(ColourRole::primary);
  } else {
    second_->setFont(viewFont(TextStyle::caption));
    second_->setRole(ColourRole::secondary);
  }
  tail_->setText(qs(look.secondLineTail));
  tail_->setVisible(look.secondLineRevealed);
  // A revealed text keeps its own width; what follows it takes the rest.
  second_->setSizePolicy(look.secondLineRevealed ? QSizePolicy::Preferred : QSizePolicy::Ignored, QSizePolicy::Fixed);
  secondLine_->setStretchFactor(second_, look.secondLineRevealed ? 0 : 1);
  second_->setMinimumWidth(look.secondLineRevealed
                               ? std::min(QFontMetrics(second_->font()).horizontalAdvance(second_->text()) + 2, 200)
                               : 0);
  if (look.reveal) {
    paintRevealIcon();
    reveal_->setToolTip(qs(look.reveal->help));
    reveal_->setAccessibleName(qs(look.reveal->accessibleName));
    reveal_->setEnabled(look.reveal->enabled);
  }
  reveal_->setVisible(look.reveal.has_value());
  if (look.save) {
    save_->setText(qs(look.save->label));
    save_->setToolTip(plainToolTip(look.save->help));
  }
  save_->setVisible(look.save.has_value());
  savedMark_->setVisible(look.savedMark);
  pinMark_->setVisible(look.pinMark);
  // A row that cannot be used is faded: its texts and symbols stay
  // readable, fainter; its buttons fade whole.
  setFaded(*this, look.opacity);
  for (QWidget* button : std::initializer_list<QWidget*>{reveal_, save_}) setOpacity(*button, look.opacity);
  setFill(look.fill, litChanged);
  setToolTip(plainToolTip(look.help));
  setAccessibleName(qs(look.title));
  setAccessibleDescription(qs(look.accessibleHint));
}

QMenu* ItemRowWidget::makeMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  if (!handlers_.menu) return menu;
  for (const auto& entry : handlers_.menu()) {
    if (entry.dividerBefore) menu->addSeparator();
    // Ampersands in a folder's name are shown, not taken as a mnemonic.
    QAction* action = menu->addAction(qs(entry.title).replace('&', "&&"));
    action->setEnabled(entry.enabled);
    action->setData(static_cast<int>(entry.action));
    const auto chosen = entry.action;
    connect(action, &QAction::triggered, this, [this, chosen] {
      if (handlers_.chosen) handlers_.chosen(chosen);
    });
  }
  return menu;
}

void ItemRowWidget::paintRevealIcon() {
  if (look_.reveal) reveal_->setIcon(symbolIcon(look_.reveal->symbol, 13, roleColour(*this, ColourRole::primary)));
}

void ItemRowWidget::changeEvent(QEvent* event) {
  RowGround::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) paintRevealIcon();
}

void ItemRowWidget::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (handlers_.hovered) handlers_.hovered(true);
}

void ItemRowWidget::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (handlers_.hovered) handlers_.hovered(false);
}

void ItemRowWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressedAt_ = event->position().toPoint();
  event->accept();
}

void ItemRowWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) return;
  if ((event->position().toPoint() - *pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
  pressedAt_.reset();
  // Moved far enough with the button held: a drag, not a click.
  QMimeData* data = handlers_.dragData ? handlers_.dragData() : nullptr;
  if (!data) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->setPixmap(grab().scaledToWidth(std::min(width(), 240), Qt::SmoothTransformation));
  drag->exec(Qt::CopyAction);
}

void ItemRowWidget::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressedAt_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressedAt_.reset();
  if (click && handlers_.clicked) handlers_.clicked();
}

void ItemRowWidget::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = makeMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

ConnectionRowWidget::ConnectionRowWidget(std::function<void()> use, QWidget* parent) : RowGround(parent) {
  auto* layout = rowLayout(this);
  layout->setAlignment(Qt::AlignTop);
  thumb_ = new ThumbBox;
  layout->addWidget(thumb_, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = new ElidedLabel(Qt::ElideMiddle);
  title_->setFont(viewFont(TextStyle::body));
  second_ = new ElidedLabel(Qt::ElideRight);
  second_->setFont(viewFont(TextStyle::caption));
  second_->setRole(ColourRole::secondary);
  button_ = new QPushButton;
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setFont(viewFont(TextStyle::caption));
  connect(button_, &QPushButton::clicked, this, [use = std::move(use)] {
    if (use) use();
  });
  texts->addWidget(title_);
  texts->addWidget(second_);
  texts->addSpacing(4);
  texts->addWidget(button_, 0, Qt::AlignLeft);
  layout->addLayout(texts, 1);
}

void ConnectionRowWidget::show(const ConnectionRowLook& look) {
  look_ = look;
  showThumb(*thumb_, look.thumb, {});
  title_->setText(qs(look.title));
  second_->setText(qs(look.secondLine));
  button_->setText(qs(look.button.label).replace('&', "&&"));
  button_->setEnabled(look.button.enabled);
  setFaded(*this, look.opacity);
  setOpacity(*button_, look.opacity);
  setFill(look.fill, false);
  setToolTip(plainToolTip(look.help));
  setAccessibleName(qs(look.title));
}

}  // namespace qel::app
