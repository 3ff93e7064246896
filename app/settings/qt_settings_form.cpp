#include "app/settings/qt_settings_form.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/look/qt_controls.h"
#include "app/look/qt_lined_text.h"
#include "app/look/qt_look.h"

namespace qel::app {

QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QWidget* hairline(Qt::Orientation orientation, QWidget* parent) {
  auto* line = new QWidget(parent);
  if (orientation == Qt::Horizontal) {
    line->setFixedHeight(1);
  } else {
    line->setFixedWidth(1);
  }
  line->setAutoFillBackground(true);
  line->setBackgroundRole(QPalette::Mid);
  return line;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(viewFont(13));
  return label;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
  auto* label = plainLabel(text, parent);
  label->setFont(viewFont(11));
  // Broken where phrases start, at whatever width the row leaves it.
  breakWhole(*label);
  paintText(*label, ColourRole::secondary);
  return label;
}

SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  // Turned on or off, the track stands out from the card it lies on.
  const auto colours = controlColours(*this);
  QColor fill = qtColour(isChecked() ? colours.chosen : colours.off);
  if (!isEnabled()) fill.setAlphaF(0.5);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const double knob = track.height() - 4;
  const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
  painter.setBrush(qtColour(colours.knob));
  painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

void SettingsRow::setDescription(const QString& text) const {
  if (!description) return;
  setWholeText(*description, text);
  description->setVisible(!text.isEmpty());
}

SettingsSection::SettingsSection(const QString& header, const QString& footer, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  if (!header.isEmpty()) {
    auto* title = plainLabel(header, this);
    title->setFont(viewFont(13, QFont::DemiBold));
    title->setContentsMargins(4, 0, 0, 0);
    layout->addWidget(title);
  }
  card_ = new QFrame(this);
  card_->setObjectName("settingsCard");
  card_->setAutoFillBackground(true);
  card_->setBackgroundRole(QPalette::Base);
  rows_ = new QVBoxLayout(card_);
  rows_->setContentsMargins(12, 2, 12, 2);
  rows_->setSpacing(0);
  layout->addWidget(card_);
  if (!footer.isEmpty()) {
    auto* note = secondaryLabel(footer, this);
    note->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(note);
  }
}

void SettingsSection::addLine(QWidget* line) {
  if (count_++ > 0) {
    rows_->addWidget(hairline(Qt::Horizontal, card_));
  }
  rows_->addWidget(line);
}

SettingsRow SettingsSection::addRow(const QString& title, const QString& description, QWidget* trailing) {
  SettingsRow made;
  made.row = new QWidget(card_);
  auto* layout = new QHBoxLayout(made.row);
  layout->setContentsMargins(0, 8, 0, 8);
  layout->setSpacing(12);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  made.title = plainLabel(title, made.row);
  breakWhole(*made.title);
  made.description = secondaryLabel(QString(), made.row);
  texts->addWidget(made.title);
  texts->addWidget(made.description);
  made.setDescription(description);
  layout->addLayout(texts, 1);
  if (trailing) {
    trailing->setParent(made.row);
    layout->addWidget(trailing, 0, Qt::AlignVCenter);
  }
  addLine(made.row);
  return made;
}

QLabel* SettingsSection::addNote(const QString& text) {
  auto* note = secondaryLabel(text, card_);
  note->setFont(viewFont(13));
  note->setContentsMargins(0, 10, 0, 10);
  addLine(note);
  return note;
}

SettingsForm::SettingsForm(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(this);
  content->setBackgroundRole(QPalette::Window);
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(20, 16, 20, 20);
  column_->setSpacing(18);
  column_->addStretch(1);
  setWidget(content);
  viewport()->setBackgroundRole(QPalette::Window);
}

SettingsSection& SettingsForm::section(const QString& header, const QString& footer) {
  auto* made = new SettingsSection(header, footer, widget());
  // Above the closing stretch.
  column_->insertWidget(column_->count() - 1, made);
  return *made;
}

void SettingsForm::place(QWidget* block) {
  block->setParent(widget());
  column_->insertWidget(column_->count() - 1, block);
}

void SettingsForm::refresh() {
  for (const auto& refresher : refreshers_) refresher();
}

SettingsSwitch* SettingsForm::toggle(SettingsSection& section, const QString& title, const QString& description,
                                     SettingBinding<bool> binding) {
  auto* control = new SettingsSwitch();
  control->setAccessibleName(title);
  section.addRow(title, description, control);
  control->setChecked(binding.get());
  QObject::connect(control, &QAbstractButton::toggled, control, [set = binding.set](bool on) { set(on); });
  onRefresh([control, get = binding.get] {
    const QSignalBlocker quiet(control);
    control->setChecked(get());
  });
  return control;
}

}  // namespace qel::app
