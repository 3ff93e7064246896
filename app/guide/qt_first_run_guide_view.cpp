#include "app/guide/qt_first_run_guide_view.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "app/connect/qt_connect_view.h"
#include "app/guide/qt_guide_controls.h"
#include "app/guide/qt_guide_mark.h"
#include "app/look/qt_hand_mark.h"
#include "app/look/qt_lined_text.h"
#include "app/look/qt_look.h"

namespace qel::app {

namespace {

using M = GuidePageMeasures;
using Role = GuideColor::Role;

int px(double measure) { return static_cast<int>(std::lround(measure)); }
int up(double measure) { return static_cast<int>(std::ceil(measure)); }

QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A plain-text label in one of the guide's colours.
QLabel* label(std::string_view text, int pixels, QFont::Weight weight, QColor colour, QWidget* parent = nullptr) {
  auto* made = new QLabel(q(text), parent);
  made->setTextFormat(Qt::PlainText);
  made->setFont(viewFont(pixels, weight));
  QPalette palette = made->palette();
  palette.setColor(QPalette::WindowText, colour);
  made->setPalette(palette);
  return made;
}

// A white (or dark) card with a faint shadow under it.
void paintCard(QPainter& painter, QRectF rect, AppearanceMatch match) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  QColor shadow(0, 0, 0);
  shadow.setAlphaF(static_cast<float>(M::cardShadowOpacity));
  const QRectF below = rect.translated(0, M::cardShadowY)
                           .adjusted(-M::cardShadowRadius / 2, 0, M::cardShadowRadius / 2, M::cardShadowRadius / 2);
  painter.setBrush(shadow);
  painter.drawRoundedRect(below, M::cardRadius + 0.5, M::cardRadius + 0.5);
  painter.setBrush(guideColour(Role::card, match));
  painter.drawRoundedRect(rect, M::cardRadius, M::cardRadius);
}

// A card that holds a row of widgets.
class CardRow final : public QWidget {
 public:
  CardRow(double minHeight, AppearanceMatch match, QWidget* parent = nullptr) : QWidget(parent), match_(match) {
    setFixedWidth(px(M::cardWidth));
    setMinimumHeight(up(minHeight));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(px(M::cardPaddingX), px(M::cardPaddingY), px(M::cardPaddingX), px(M::cardPaddingY));
    row->setSpacing(px(M::cardSpacing));
  }
  QHBoxLayout& row() { return *static_cast<QHBoxLayout*>(layout()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Room below for the shadow.
    paintCard(painter, QRectF(rect()).adjusted(1, 0, -1, -2), match_);
  }

 private:
  AppearanceMatch match_;
};

// Two lines, leading-aligned: a name and a smaller note.
QWidget* twoLines(std::string_view name, const QString& note, AppearanceMatch match) {
  auto* lines = new QWidget;
  auto* stack = new QVBoxLayout(lines);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(2);
  stack->addWidget(label(name, 12, QFont::Normal, guideColour(Role::cardText, match)));
  // Whole words on as many lines as the card leaves room for: a pane's name
  // ("アクセシビリティ") is never cut.
  auto* small = new LinedText;
  small->setFont(viewFont(11));
  small->setColour(qtColour(GuideColor::text(Role::cardSmall, Role::card, match)));
  small->setText(note);
  // Nothing to say (no settings page grants it here): the name alone.
  if (!note.isEmpty())
    stack->addWidget(small);
  else
    delete small;
  return lines;
}

// The hand at rest on an ink tile, as the privacy row shows it.
class RowMark final : public QWidget {
 public:
  RowMark() { setFixedSize(px(M::rowMark), px(M::rowMark)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), M::rowMarkRadius, M::rowMarkRadius);
    painter.fillPath(tile, qtColour(GuideColor::ink));
    painter.setClipPath(tile);
    paintMark(painter, QSizeF(size()), MarkPose::rest(), true, false);
  }
};

// The progress dots, one element for a screen reader.
class Dots final : public QWidget {
 public:
  Dots(GuidePages::Dots dots, AppearanceMatch match) : dots_(std::move(dots)), match_(match) {
    setFixedSize(up(dots_.count * M::dotSide + (dots_.count - 1) * M::dotSpacing), up(M::dotSide));
    setAccessibleName(QString::fromStdString(dots_.label));
    setObjectName(QStringLiteral("pageDots"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < dots_.count; ++i) {
      painter.setBrush(guideColour(i == dots_.current ? Role::dotOn : Role::dotOff, match_));
      painter.drawEllipse(QRectF(i * (M::dotSide + M::dotSpacing), 0, M::dotSide, M::dotSide));
    }
  }

 private:
  GuidePages::Dots dots_;
  AppearanceMatch match_;
};

// The card where the code will be once there is an address.
class QRPlaceholder final : public QWidget {
 public:
  explicit QRPlaceholder(AppearanceMatch match) : match_(match) { setFixedSize(up(M::qrCard), up(M::qrCard)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(guideColour(Role::card, match_));
    painter.drawRoundedRect(QRectF(0, 0, M::qrCard, M::qrCard), M::qrRadius, M::qrRadius);
    painter.setPen(qtColour(GuideColor::text(Role::cardSmall, Role::card, match_)));
    painter.setFont(viewFont(px(M::placeholderSize)));
    const QRectF inside(M::placeholderPadding, M::placeholderPadding, M::qrCard - 2 * M::placeholderPadding,
                        M::qrCard - 2 * M::placeholderPadding);
    painter.drawText(inside, Qt::AlignCenter | Qt::TextWordWrap, q(GuidePages::qrPlaceholderText));
  }

 private:
  AppearanceMatch match_;
};

// A widget with room above and below it, centred.
QWidget* padded(QWidget* inner, double above, double below) {
  auto* box = new QWidget;
  auto* stack = new QVBoxLayout(box);
  stack->setContentsMargins(0, px(above), 0, px(below));
  stack->setSpacing(0);
  stack->addWidget(inner, 0, Qt::AlignHCenter);
  return box;
}

}  // namespace

GuideText::GuideText(const QString& text, const QFont& font, QColor colour, double lineSpacing, QWidget* parent)
    : QWidget(parent), text_(text), font_(font), colour_(colour), lineSpacing_(lineSpacing) {
  setAccessibleName(text);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// The lines as the look breaks them (TextLines: whole phrases, no last
// line left alone), spaced apart and centred; the height of the whole and
// its widest line.
QStringList GuideText::lines(double width) const { return textLines(text_, font_, width); }

double GuideText::layoutHeight(double width, double* widest) const {
  const QStringList all = lines(width);
  const QFontMetricsF metrics(font_);
  double most = 0;
  for (const auto& line : all) most = std::max(most, metrics.horizontalAdvance(line.trimmed()));
  if (widest) *widest = most;
  return all.size() * metrics.height() + std::max<qsizetype>(0, all.size() - 1) * lineSpacing_;
}

int GuideText::heightForWidth(int width) const { return up(layoutHeight(width)); }

QSize GuideText::sizeHint() const {
  const int width = px(M::textWidth);
  return {width, heightForWidth(width)};
}

double GuideText::widestLine() const {
  double widest = 0;
  layoutHeight(width(), &widest);
  return widest;
}

void GuideText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(colour_);
  painter.setFont(font_);
  const QFontMetricsF metrics(font_);
  double y = 0;
  for (const auto& line : lines(width())) {
    painter.drawText(QRectF(0, y, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                     line.trimmed());
    y += metrics.height() + lineSpacing_;
  }
}

SettingsRowSample::SettingsRowSample(const QString& pane, bool on, AppearanceMatch match, tavrin::ClockPtr clock,
                                     QWidget* parent)
    : QWidget(parent), match_(match) {
  setFixedWidth(px(M::cardWidth));
  setMinimumHeight(up(M::rowMinHeight));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(px(M::cardPaddingX), px(M::cardPaddingY), px(M::cardPaddingX), px(M::cardPaddingY));
  row->setSpacing(px(M::cardSpacing));
  row->addWidget(new RowMark, 0, Qt::AlignVCenter);
  row->addWidget(twoLines(GuidePages::rowName, pane, match), 0, Qt::AlignVCenter);
  row->addStretch(1);
  auto* shown = new GuideSwitch(std::move(clock));
  shown->setAppearance(match);
  shown->setChecked(on);
  shown->setFixedSize(shown->sizeHint());
  // It only shows the position.
  shown->setAttribute(Qt::WA_TransparentForMouseEvents);
  shown->setFocusPolicy(Qt::NoFocus);
  row->addWidget(shown, 0, Qt::AlignVCenter);
  setAccessibleName(pane.isEmpty() ? q(GuidePages::rowName) : q(GuidePages::rowName) + ", " + pane);
}

void SettingsRowSample::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintCard(painter, QRectF(rect()).adjusted(1, 0, -1, -2), match_);
}

MenuBarSample::MenuBarSample(AppearanceMatch match, QWidget* parent) : QWidget(parent), match_(match) {
  setFixedSize(sizeHint());
  setAccessibleName(q(GuidePages::menuBarLabel));
}

// The strip, and below it room for the pointer that hangs from it.
QSize MenuBarSample::sizeHint() const { return {up(M::menuBarWidth), up(M::menuBarHeight + M::menuBarBelow)}; }

void MenuBarSample::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(guideColour(Role::menuBar, match_));
  painter.drawRoundedRect(QRectF(0, 0, M::menuBarWidth, M::menuBarHeight), M::cardRadius, M::cardRadius);
  const QColor glyph = guideColour(Role::menuGlyph, match_);
  const QFont clockFont = viewFont(px(M::clockSize));
  const double clockWidth = QFontMetricsF(clockFont).horizontalAdvance(q(GuidePages::menuBarClock));
  const double middle = M::menuBarHeight / 2;
  // From the right end leftwards: the clock, another item, the mark.
  double right = M::menuBarWidth - M::menuBarPaddingX;
  painter.setPen(glyph);
  painter.setFont(clockFont);
  painter.drawText(QRectF(right - clockWidth, 0, clockWidth, M::menuBarHeight), Qt::AlignCenter,
                   q(GuidePages::menuBarClock));
  right -= clockWidth + M::menuBarSpacing;
  painter.setPen(Qt::NoPen);
  QColor other = glyph;
  other.setAlphaF(static_cast<float>(M::otherItemOpacity));
  painter.setBrush(other);
  painter.drawRoundedRect(
      QRectF(right - M::otherItemWidth, middle - M::otherItemHeight / 2, M::otherItemWidth, M::otherItemHeight), 2, 2);
  right -= M::otherItemWidth + M::menuBarSpacing;
  const double markWidth = M::menuMarkHeight * MarkShapes::glyphAspect;
  const QRectF mark(right - markWidth, middle - M::menuMarkHeight / 2, markWidth, M::menuMarkHeight);
  painter.save();
  painter.translate(mark.topLeft());
  paintGlyph(painter, mark.size(), glyph);
  painter.restore();
  // The pointer, apex up, hanging just below the strip under the mark.
  const double top = mark.bottom() - M::pointerHeight + M::pointerDrop;
  const double left = mark.center().x() - M::pointerWidth / 2;
  QPainterPath pointer;
  pointer.moveTo(left + M::pointerWidth / 2, top);
  pointer.lineTo(left + M::pointerWidth, top + M::pointerHeight);
  pointer.lineTo(left, top + M::pointerHeight);
  pointer.closeSubpath();
  painter.fillPath(pointer, guideColour(Role::pointer, match_));
}

FirstRunGuideView::FirstRunGuideView(std::shared_ptr<FirstRunGuideModel> model, AppearanceMatch match,
                                     tavrin::ClockPtr clock, bool reduceMotion, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), match_(match), clock_(std::move(clock)), reduceMotion_(reduceMotion) {
  setFixedSize(px(M::width), px(M::height));
  setAutoFillBackground(true);
  QPalette ground = palette();
  ground.setColor(QPalette::Window, guideColour(Role::ground, match_));
  setPalette(ground);
  setFocusPolicy(Qt::StrongFocus);
  modelWatch_ = model_->listen([this] { modelChanged(); });
  build();
}

FirstRunGuideView::~FirstRunGuideView() { modelWatch_.reset(); }

// The desktop switched between light and dark while the guide is open: the
// page follows at once. Only the application's own change counts (a new
// application palette or theme, which Qt hands to every widget inside a
// window): a view drawn in a chosen appearance, or its ground being set,
// is no switch of the desktop's.
bool FirstRunGuideView::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  const auto type = event->type();
  if (isWindow() && (type == QEvent::ApplicationPaletteChange || type == QEvent::ThemeChange)) desktopChanged();
  return handled;
}

void FirstRunGuideView::desktopChanged() {
  const AppearanceMatch now = guideMatchOf(QApplication::palette());
  if (now == match_) return;
  setAppearance(now);
  appearanceListeners_.tell(now);
}

void FirstRunGuideView::setAppearance(AppearanceMatch match) {
  if (match == match_) return;
  match_ = match;
  QPalette ground = palette();
  ground.setColor(QPalette::Window, guideColour(Role::ground, match_));
  setPalette(ground);
  build();
}

std::vector<GuideButton*> FirstRunGuideView::buttons() const {
  std::vector<GuideButton*> out;
  for (const auto& [button, what] : buttons_) out.push_back(button);
  return out;
}

void FirstRunGuideView::modelChanged() {
  const auto page = GuidePages::page(*model_);
  if (!(page == page_) || !(model_->qr() == qr_)) {
    build();
    return;
  }
  // The switch moves when the state does, and only then.
  if (login_ && login_->isChecked() != model_->state().login) login_->setChecked(model_->state().login);
}

QWidget* FirstRunGuideView::picture() {
  using Picture = GuidePages::Picture;
  const bool dark = match_ == AppearanceMatch::dark;
  switch (page_.picture) {
    case Picture::wavingMark: {
      auto* mark = new WavingMarkView(model_->stillPose(), reduceMotion_, dark, clock_);
      mark->setFixedSize(px(M::markSide), px(M::markSide));
      return padded(mark, M::markAbove, 0);
    }
    case Picture::tailscaleTile: {
      auto* tile = new TailscaleDotsView;
      tile->setAppearance(match_);
      tile->setFixedSize(tile->sizeHint());
      return padded(tile, M::pictureAbove, M::pictureBelow);
    }
    case Picture::privacyRow:
      return padded(new SettingsRowSample(q(page_.pane), page_.paneOn, match_, clock_), M::pictureAbove,
                    M::pictureBelow);
    case Picture::qr:
      if (qr_)
        return padded(new ConnectQR(ConnectView::qrImage(*qr_), {M::qrSide, M::qrQuiet, M::qrRadius}), M::qrAbove,
                      M::qrBelow);
      [[fallthrough]];
    case Picture::qrPlaceholder:
      return padded(new QRPlaceholder(match_), M::qrAbove, M::qrBelow);
    case Picture::menuBar: {
      auto* box = new QWidget;
      auto* stack = new QVBoxLayout(box);
      stack->setContentsMargins(0, px(M::menuBarAbove), 0, 0);
      stack->setSpacing(0);
      // The sample holds the room below it, where its pointer hangs.
      stack->addWidget(new MenuBarSample(match_), 0, Qt::AlignHCenter);
      stack->addSpacing(px(M::captionAbove));
      stack->addWidget(
          label(GuidePages::readyCaption, px(M::captionSize), QFont::Normal, guideColour(Role::body, match_)), 0,
          Qt::AlignHCenter);
      stack->addSpacing(px(M::captionBelow));
      return box;
    }
  }
  return new QWidget;
}

QWidget* FirstRunGuideView::loginRow() {
  auto* card = new CardRow(M::loginMinHeight, match_);
  card->row().addWidget(twoLines(GuidePages::loginTitle, q(GuidePages::loginNote), match_), 0, Qt::AlignVCenter);
  card->row().addStretch(1);
  login_ = new GuideSwitch(clock_);
  login_->setAppearance(match_);
  login_->setFixedSize(login_->sizeHint());
  login_->setAccessibleName(q(GuidePages::loginTitle));
  // Without a move of its own: the state moves it.
  login_->blockSignals(true);
  login_->setChecked(model_->state().login);
  login_->blockSignals(false);
  auto* toggle = login_;
  connect(login_, &QAbstractButton::clicked, this, [this, toggle](bool on) {
    toggle->blockSignals(true);
    toggle->setChecked(!on);
    toggle->blockSignals(false);
    auto model = model_;
    model->setLogin(on);
  });
  card->row().addWidget(login_, 0, Qt::AlignVCenter);
  return padded(card, M::loginAbove, M::loginBelow);
}

void FirstRunGuideView::build() {
  page_ = GuidePages::page(*model_);
  qr_ = model_->qr();
  // The old page may be running the click that changed the model.
  for (auto* old : {content_, controls_})
    if (old) {
      old->hide();
      old->deleteLater();
    }
  login_ = nullptr;
  buttons_.clear();

  content_ = new QWidget(this);
  auto* stack = new QVBoxLayout(content_);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  stack->setSizeConstraint(QLayout::SetFixedSize);
  stack->addWidget(picture(), 0, Qt::AlignHCenter);
  stack->addSpacing(px(M::titleAbove));
  stack->addWidget(label(page_.title, px(M::titleSize), QFont::Bold, guideColour(Role::heading, match_)), 0,
                   Qt::AlignHCenter);
  stack->addSpacing(px(M::titleBelow));
  text_ = new GuideText(q(page_.text), viewFont(px(M::textSize)), guideColour(Role::body, match_), M::textLineSpacing);
  text_->setFixedSize(text_->sizeHint());
  stack->addWidget(text_, 0, Qt::AlignHCenter);
  if (page_.badge) {
    auto* badge = new StatusBadgeView(page_.badge->ok, q(page_.badge->text));
    badge->setAppearance(match_);
    badge->setFixedSize(badge->sizeHint());
    stack->addSpacing(px(M::badgeAbove));
    stack->addWidget(badge, 0, Qt::AlignHCenter);
  }
  if (page_.loginRow) {
    stack->addSpacing(px(M::loginTopPadding));
    stack->addWidget(loginRow(), 0, Qt::AlignHCenter);
  }

  controls_ = new QWidget(this);
  auto* column = new QVBoxLayout(controls_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->setSizeConstraint(QLayout::SetFixedSize);
  auto* row = new QHBoxLayout;
  row->setSpacing(px(M::buttonSpacing));
  for (const auto& what : page_.buttons) {
    auto* button = new GuideButton(q(what.title), what.kind);
    button->setAppearance(match_);
    button->setFixedSize(button->sizeHint());
    const auto action = what.action;
    connect(button, &QAbstractButton::clicked, this, [this, action] {
      // Held: the action may close the window and drop this view's model.
      auto model = model_;
      GuidePages::run(action, *model);
    });
    row->addWidget(button, 0, Qt::AlignVCenter);
    buttons_.emplace_back(button, what);
  }
  column->addLayout(row);
  column->addSpacing(px(M::dotsAbove));
  column->addWidget(new Dots(page_.dots, match_), 0, Qt::AlignHCenter);

  content_->show();
  controls_->show();
  place();
}

void FirstRunGuideView::place() {
  if (!content_ || !controls_) return;
  content_->adjustSize();
  controls_->adjustSize();
  const QSize content = content_->size();
  content_->move((width() - content.width()) / 2, (height() - content.height()) / 2);
  const QSize controls = controls_->size();
  controls_->move((width() - controls.width()) / 2, height() - px(M::controlsBelow) - controls.height());
}

void FirstRunGuideView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void FirstRunGuideView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    for (const auto& [button, what] : buttons_)
      if (what.isDefault) {
        button->click();
        return;
      }
  }
  QWidget::keyPressEvent(event);
}

}  // namespace qel::app
