#include "app/settings/qt_hot_key_recorder.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/look/qt_controls.h"
#include "app/look/qt_look.h"

namespace qel::app {

namespace {

// The look's face, with its digits from a face whose figures all have one
// width, so a combination's digits do not make the button jump.
QFont tabularFont(int pixels) {
  QFont font = viewFont(pixels);
  auto families = font.families();
  families.prepend(QStringLiteral("DejaVu Sans"));
  font.setFamilies(families);
  return font;
}

}  // namespace

QtHotKeyRecorder::QtHotKeyRecorder(std::shared_ptr<HotKeyRecorder> recorder, QWidget* parent)
    : QWidget(parent), recorder_(std::move(recorder)) {
  // The reminder goes under the buttons: beside them it would squeeze the
  // row's title and description into a narrow column.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  column->addLayout(row);

  hint_ = new QLabel(this);
  hint_->setTextFormat(Qt::PlainText);
  hint_->setFont(viewFont(11));
  paintText(*hint_, ColourRole::secondary);
  hint_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  column->addWidget(hint_, 0, Qt::AlignRight);

  main_ = new QPushButton(this);
  main_->setFont(tabularFont(13));
  main_->setMinimumWidth(HotKeyRecorder::minimumButtonWidth);
  row->addWidget(main_, 0, Qt::AlignVCenter);

  clear_ = new QToolButton(this);
  clear_->setAutoRaise(true);
  clear_->setFocusPolicy(Qt::TabFocus);
  clear_->setToolTip(QString::fromUtf8(HotKeyRecorder::clearTooltip).toHtmlEscaped());
  clear_->setAccessibleName(QString::fromUtf8(HotKeyRecorder::clearAccessibleName));
  row->addWidget(clear_, 0, Qt::AlignVCenter);

  connect(main_, &QPushButton::clicked, this, [this] { recorder_->clickMain(); });
  connect(clear_, &QToolButton::clicked, this, [this] { recorder_->clickClear(); });
  listening_ = recorder_->listen([this] { refresh(); });
  refresh();
}

QtHotKeyRecorder::~QtHotKeyRecorder() {
  listening_.reset();
  recorder_->hidden();
}

void QtHotKeyRecorder::hideEvent(QHideEvent* event) {
  recorder_->hidden();
  QWidget::hideEvent(event);
}

void QtHotKeyRecorder::changeEvent(QEvent* event) {
  // The clear symbol follows the palette (light or dark).
  if (event->type() == QEvent::PaletteChange) refresh();
  QWidget::changeEvent(event);
}

void QtHotKeyRecorder::refresh() {
  main_->setText(QString::fromStdString(recorder_->buttonTitle()));
  const auto hint = recorder_->shownHint();
  hint_->setText(hint ? QString::fromStdString(*hint) : QString());
  hint_->setVisible(hint.has_value());
  clear_->setIcon(symbolIcon(HotKeyRecorder::clearSymbol, 16, symbolColour(*clear_, ColourRole::secondary)));
  clear_->setVisible(recorder_->showsClear());
}

}  // namespace qel::app
