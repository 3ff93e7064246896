#include "app/shelf_window/qt_shelf_detail_view.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/look/qt_controls.h"
#include "app/look/qt_look.h"
#include "app/shelf_window/qt_shelf_widgets.h"
#include "core/localized.h"

namespace qel::app {

namespace {

using Kind = tavrin::ShelfItem::Kind;
using Action = ShelfDetail::Button::Action;

// The content's ground: the primary colour at 4 % in a rounded rectangle.
class ContentGround final : public QWidget {
 public:
  static constexpr double shade = 0.04;
  ContentGround() {
    // The notes on the panel read against its shade.
    setGroundTint(*this, GroundTint{ColourRole::primary, shade});
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath ground;
    ground.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(ground, roleColour(*this, ColourRole::primary, shade));
  }
};

}  // namespace

std::shared_ptr<const ShownPicture> QtShownPicture::decode(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return nullptr;
  QImage image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
  if (image.isNull()) return nullptr;
  return std::make_shared<QtShownPicture>(std::move(image));
}

Spinner::Spinner(QWidget* parent) : QWidget(parent) { setFixedSize(sizeHint()); }

void Spinner::showEvent(QShowEvent*) {
  if (!timer_) timer_ = startTimer(80);
}

void Spinner::hideEvent(QHideEvent*) {
  if (timer_) killTimer(timer_);
  timer_ = 0;
}

void Spinner::timerEvent(QTimerEvent*) {
  step_ = (step_ + 1) % 12;
  update();
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(width() / 2.0, height() / 2.0);
  const double radius = std::min(width(), height()) / 2.0;
  for (int spoke = 0; spoke < 12; ++spoke) {
    // The spoke at the step is darkest; those behind it fade.
    const int behind = (step_ - spoke + 12) % 12;
    QPen pen(roleColour(*this, ColourRole::secondary, 1.0 - behind / 14.0));
    pen.setWidthF(radius / 6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.save();
    painter.rotate(spoke * 30.0);
    painter.drawLine(QPointF(0, -radius * 0.5), QPointF(0, -radius * 0.9));
    painter.restore();
  }
}

FittedPicture::FittedPicture(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void FittedPicture::setImage(QImage image) {
  image_ = std::move(image);
  update();
}

void FittedPicture::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF box = QRectF(rect()).adjusted(6, 6, -6, -6);
  QSizeF size = QSizeF(image_.size()).scaled(box.size(), Qt::KeepAspectRatio);
  const QRectF target(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
  painter.drawImage(target, image_);
}

QtShelfDetailView::QtShelfDetailView(std::shared_ptr<ShelfDetail> detail, QWidget* parent)
    : QWidget(parent), detail_(std::move(detail)) {
  setMinimumSize(minimumSize);
  setFont(viewFont(TextStyle::body));
  setFocusPolicy(Qt::StrongFocus);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  pages_ = new QStackedWidget;
  outer->addWidget(pages_);

  gone_ = new RoleLabel(ColourRole::secondary);
  gone_->setText(qs(tavrin::localized(ShelfDetail::goneText)));
  gone_->setAlignment(Qt::AlignCenter);
  pages_->addWidget(gone_);

  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  pages_->addWidget(page);

  auto* ground = new ContentGround;
  auto* groundLayout = new QVBoxLayout(ground);
  groundLayout->setContentsMargins(0, 0, 0, 0);
  content_ = new QStackedWidget;
  groundLayout->addWidget(content_);
  column->addWidget(ground, 1);

  // A text: scrolling, selectable, from the top left across the width.
  textScroll_ = new QScrollArea;
  textScroll_->setWidgetResizable(true);
  textScroll_->setFrameShape(QFrame::NoFrame);
  textScroll_->setAttribute(Qt::WA_TranslucentBackground);
  textScroll_->viewport()->setAutoFillBackground(false);
  text_ = new QLabel;
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text_->setMargin(10);
  textScroll_->setWidget(text_);
  content_->addWidget(textScroll_);

  // A picture, or the spinner until it is loaded.
  picture_ = new FittedPicture;
  content_->addWidget(picture_);
  auto* waiting = new QWidget;
  auto* waitingLayout = new QVBoxLayout(waiting);
  spinner_ = new Spinner;
  waitingLayout->addWidget(spinner_, 0, Qt::AlignCenter);
  content_->addWidget(waiting);

  // A file: its icon, its name and whether it was saved.
  auto* file = new QWidget;
  auto* fileLayout = new QVBoxLayout(file);
  fileLayout->setSpacing(10);
  fileLayout->addStretch(1);
  fileIcon_ = new QLabel;
  fileIcon_->setObjectName(QStringLiteral("fileIcon"));
  fileIcon_->setFixedSize(96, 96);
  fileIcon_->setAlignment(Qt::AlignCenter);
  fileLayout->addWidget(fileIcon_, 0, Qt::AlignHCenter);
  followAppearance(*fileIcon_, [this] { paintFileIcon(); });
  fileName_ = new QLabel;
  fileName_->setTextFormat(Qt::PlainText);
  fileName_->setWordWrap(true);
  fileName_->setAlignment(Qt::AlignHCenter);
  fileName_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  fileName_->setFont(viewFont(TextStyle::body, QFont::DemiBold));
  fileLayout->addWidget(fileName_);
  fileSaved_ = new RoleLabel(ColourRole::secondary);
  fileSaved_->setText(qs(tavrin::localized(ShelfDetail::savedText)));
  fileSaved_->setFont(viewFont(TextStyle::caption));
  fileSaved_->setAlignment(Qt::AlignHCenter);
  fileLayout->addWidget(fileSaved_);
  // What the desktop could not do for the window (show the folder).
  fileNote_ = new RoleLabel(ColourRole::secondary);
  fileNote_->setFont(viewFont(TextStyle::callout));
  fileNote_->setAlignment(Qt::AlignHCenter);
  fileNote_->setWordWrap(true);
  fileNote_->hide();
  fileLayout->addWidget(fileNote_);
  fileLayout->addStretch(1);
  content_->addWidget(file);

  auto* facts = new QGridLayout;
  facts->setHorizontalSpacing(12);
  facts->setVerticalSpacing(4);
  const std::vector<ShelfDetail::Fact> labels = ShelfDetail::facts({}, {});
  for (int row = 0; row < static_cast<int>(labels.size()); ++row) {
    auto* label = new RoleLabel(ColourRole::secondary);
    label->setText(qs(labels[row].label));
    label->setFont(viewFont(TextStyle::callout));
    auto* value = new QLabel;
    value->setTextFormat(Qt::PlainText);
    value->setFont(viewFont(TextStyle::callout));
    facts->addWidget(label, row, 0);
    facts->addWidget(value, row, 1);
    facts_.push_back(value);
  }
  facts->setColumnStretch(1, 1);
  column->addLayout(facts);

  buttonRow_ = new QHBoxLayout;
  column->addLayout(buttonRow_);
  secondButtonRow_ = new QHBoxLayout;
  column->addLayout(secondButtonRow_);

  // The view goes before its detail, which holds the rows: the handle dies
  // with the view.
  listener_ = detail_->rows().listen([this](const ShelfRows::Change&) { refresh(); });
  detail_->onNoteChanged([this] { refresh(); });
  refresh();
}

QtShelfDetailView::~QtShelfDetailView() { detail_->onNoteChanged({}); }

void QtShelfDetailView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (loaded_) return;
  loaded_ = true;
  detail_->load([this] { refresh(); });
}

void QtShelfDetailView::refresh() {
  const auto item = detail_->item();
  if (!item) {
    pages_->setCurrentIndex(0);
    return;
  }
  pages_->setCurrentIndex(1);
  showItem(*item);
}

void QtShelfDetailView::showItem(const tavrin::ShelfItem& item) {
  showContent(item);
  const auto facts = ShelfDetail::facts(item, ShelfDetail::timeText(item.at));
  for (size_t i = 0; i < facts.size() && i < facts_.size(); ++i) facts_[i]->setText(qs(facts[i].value));
  showButtons(ShelfDetail::buttons(item, detail_->copied(), detail_->saveChoice()));
}

void QtShelfDetailView::showContent(const tavrin::ShelfItem& item) {
  switch (item.kind) {
    case Kind::text:
      text_->setText(qs(detail_->text().value_or(item.preview)));
      content_->setCurrentWidget(textScroll_);
      break;
    case Kind::image:
      if (const auto* shown = dynamic_cast<const QtShownPicture*>(detail_->picture().get())) {
        if (picture_->image().cacheKey() != shown->image.cacheKey()) picture_->setImage(shown->image);
        content_->setCurrentWidget(picture_);
      } else {
        content_->setCurrentWidget(spinner_->parentWidget());
      }
      break;
    case Kind::file: {
      fileType_ = detail_->icon(item);
      paintFileIcon();
      fileName_->setText(qs(item.name.value_or(item.preview)));
      fileSaved_->setVisible(item.saved.value_or(false));
      fileNote_->setText(qs(detail_->note()));
      fileNote_->setVisible(!detail_->note().empty());
      content_->setCurrentWidget(fileIcon_->parentWidget());
      break;
    }
  }
}

void QtShelfDetailView::paintFileIcon() {
  QImage icon = fileTypeIcon(fileType_, 96);
  // The look's document symbol, in the appearance of the moment, made to
  // stand out from the ground it lies on as every symbol is.
  if (icon.isNull()) icon = symbolImage("doc", 96, symbolColour(*fileIcon_, ColourRole::secondary));
  fileIcon_->setPixmap(QPixmap::fromImage(icon.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

namespace {
// A title as a button shows it: an "&" of a folder's name is a character,
// never a keyboard mnemonic.
QString buttonText(const std::string& title) { return qs(title).replace('&', "&&"); }
}  // namespace

void QtShelfDetailView::showButtons(const std::vector<ShelfDetail::Button>& buttons) {
  if (buttons == shownButtons_) return;
  const bool sameSet = buttons.size() == shownButtons_.size() &&
                       std::equal(buttons.begin(), buttons.end(), shownButtons_.begin(),
                                  [](const auto& a, const auto& b) { return a.action == b.action; });
  shownButtons_ = buttons;
  if (sameSet) {
    for (size_t i = 0; i < buttons.size(); ++i) {
      buttons_[i]->setText(buttonText(buttons[i].title));
      buttons_[i]->setMinimumWidth(buttons_[i]->fontMetrics().horizontalAdvance(buttons_[i]->text()) + 28);
    }
    return;
  }
  for (auto* button : buttons_) delete button;
  buttons_.clear();
  for (auto* row : {buttonRow_, secondButtonRow_})
    while (auto* rest = row->takeAt(0)) delete rest;
  const int room = minimumSize.width() - 2 * 16;
  int used = 0;
  QHBoxLayout* row = buttonRow_;
  for (const auto& shown : buttons) {
    auto* button = new QPushButton(buttonText(shown.title));
    // Wide enough for its title in the view's font.
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 28);
    const int width = std::max(button->minimumWidth(), button->sizeHint().width());
    if (row == buttonRow_ && used > 0 && used + buttonRow_->spacing() + width > room) row = secondButtonRow_;
    if (row == buttonRow_) used += (used > 0 ? std::max(0, buttonRow_->spacing()) : 0) + width;
    if (shown.destructive) row->addStretch(1);
    button->setDefault(shown.isDefault);
    button->setAutoDefault(false);
    if (shown.destructive) markDestructive(*button);
    const auto action = shown.action;
    connect(button, &QPushButton::clicked, this, [this, action] {
      detail_->press(action);
      refresh();
    });
    row->addWidget(button);
    buttons_.push_back(button);
  }
}

void QtShelfDetailView::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && detail_->item()) {
    detail_->press(Action::copy);
    refresh();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool QtShelfDetailView::showsGone() const { return pages_->currentIndex() == 0; }
QString QtShelfDetailView::goneText() const { return gone_->text(); }

QPushButton* QtShelfDetailView::button(Action action) const {
  for (size_t i = 0; i < shownButtons_.size(); ++i)
    if (shownButtons_[i].action == action) return buttons_[i];
  return nullptr;
}

std::vector<QString> QtShelfDetailView::factValues() const {
  std::vector<QString> values;
  for (const auto* value : facts_) values.push_back(value->text());
  return values;
}

QString QtShelfDetailView::contentText() const {
  if (content_->currentWidget() == textScroll_) return text_->text();
  if (content_->currentWidget() == fileIcon_->parentWidget()) return fileName_->text();
  return {};
}

bool QtShelfDetailView::showsSpinner() const { return content_->currentWidget() == spinner_->parentWidget(); }
bool QtShelfDetailView::showsPicture() const { return content_->currentWidget() == picture_; }

// The window's frame: says when the user closes it.
class QtShelfDetailWindow::Frame final : public QWidget {
 public:
  std::function<void()> closing;

 protected:
  void closeEvent(QCloseEvent* event) override {
    QWidget::closeEvent(event);
    if (closing) closing();
  }
};

ShelfDetailWindowFactory QtShelfDetailWindow::factory() {
  return [](ShelfDetail::Services services, const std::string& title) -> std::unique_ptr<ShelfDetailWindow> {
    return std::make_unique<QtShelfDetailWindow>(std::move(services), title);
  };
}

QtShelfDetailWindow::QtShelfDetailWindow(ShelfDetail::Services services, const std::string& title) : frame_(new Frame) {
  services.decode = &QtShownPicture::decode;
  frame_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowMaximizeButtonHint);
  frame_->setWindowTitle(qs(title));
  frame_->setProperty(closesOnEscapeProperty, true);
  auto* layout = new QVBoxLayout(frame_);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new QtShelfDetailView(ShelfDetail::make(std::move(services)));
  layout->addWidget(view_);
  frame_->resize(width, height);
  frame_->closing = [this] {
    if (closed) closed();
  };
}

QtShelfDetailWindow::~QtShelfDetailWindow() {
  frame_->closing = nullptr;
  delete frame_;
}

QWidget& QtShelfDetailWindow::widget() const { return *frame_; }

void QtShelfDetailWindow::present() {
  if (!placed_) {
    placed_ = true;
    if (const auto* screen = QGuiApplication::primaryScreen()) {
      const auto area = screen->availableGeometry();
      const auto [x, y] = ShelfDetailWindows::cascadePlace(cascade, frame_->width(), frame_->height(), area.x(),
                                                           area.y(), area.width(), area.height());
      frame_->move(x, y);
    }
  }
  // A window the user minimised comes back as it was.
  if (frame_->isMinimized()) frame_->setWindowState(frame_->windowState() & ~Qt::WindowMinimized);
  frame_->show();
  frame_->raise();
  frame_->activateWindow();
  view_->setFocus();
}

}  // namespace qel::app
