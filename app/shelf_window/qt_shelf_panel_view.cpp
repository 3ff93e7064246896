#include "app/shelf_window/qt_shelf_panel_view.h"

#include <QButtonGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/look/desktop_words.h"
#include "app/look/qt_controls.h"
#include "app/look/qt_lined_text.h"
#include "app/look/qt_look.h"
#include "app/look/text_lines.h"
#include "app/shelf_window/qt_shelf_rows.h"
#include "app/shelf_window/qt_shelf_widgets.h"
#include "app/shelf_window/shelf_panel_presenter.h"
#include "app/shelf_window/shelf_row_presenter.h"
#include "core/localized.h"
#include "platform/qt/qt_dragged_items.h"

namespace qel::app {

namespace {

using tavrin::localized;
using Side = ShelfPanelModel::Side;

QString text(std::string_view key) { return qs(localized(key)); }

QFrame* divider() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setFixedHeight(1);
  line->setForegroundRole(QPalette::Mid);
  return line;
}

QToolButton* borderless(QWidget* parent = nullptr) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

QtShelfPanelView::QtShelfPanelView(std::shared_ptr<ShelfPanelModel> model, ShelfPanelActions actions, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), actions_(std::move(actions)) {
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
  setFont(viewFont(TextStyle::body));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(makeHeader());
  layout->addWidget(divider());

  // The list or the empty text, and over either the drop guide.
  auto* layers = new QWidget;
  auto* stack = new QStackedLayout(layers);
  stack->setStackingMode(QStackedLayout::StackAll);
  body_ = new QStackedWidget;
  scroll_ = new QScrollArea;
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  rowsLayout_ = new QVBoxLayout(content);
  rowsLayout_->setContentsMargins(6, 6, 6, 6);
  rowsLayout_->setSpacing(2);
  heading_ = new RoleLabel(ColourRole::secondary);
  heading_->setText(text("届いた・7 日で消えます"));
  heading_->setFont(viewFont(TextStyle::caption, QFont::DemiBold));
  heading_->setContentsMargins(8, 2, 8, 0);
  dropLine_ = new RoleLabel(ColourRole::tertiary);
  dropLine_->setText(text("ファイルをここにドロップすると送れます"));
  dropLine_->setFont(viewFont(TextStyle::caption));
  dropLine_->setAlignment(Qt::AlignHCenter);
  dropLine_->setContentsMargins(0, 8, 0, 8);
  scroll_->setWidget(content);
  scroll_->viewport()->setAutoFillBackground(false);
  body_->addWidget(scroll_);
  body_->addWidget(makeEmptyView());
  guide_ = new DropGuide;
  guide_->hide();
  stack->addWidget(body_);
  stack->addWidget(guide_);
  layout->addWidget(layers, 1);
  layout->addWidget(divider());
  layout->addWidget(makeFooter());

  scrollAnimation_ = new QPropertyAnimation(scroll_->verticalScrollBar(), "value", this);
  scrollAnimation_->setDuration(250);
  scrollAnimation_->setEasingCurve(QEasingCurve::InOutQuad);

  focusTick_ = model_->focusTick();
  selected_ = model_->selected();
  listener_ = model_->listen([this] { refresh(); });
  // A window left open shows its rows' ages moving.
  ages_ = new QTimer(this);
  ages_->setInterval(static_cast<int>(ageRefreshSeconds * 1000));
  connect(ages_, &QTimer::timeout, this, [this] {
    for (const auto& id : order_) showRow(shownRows_.at(id));
  });
  refresh();
}

QtShelfPanelView::~QtShelfPanelView() = default;

QWidget* QtShelfPanelView::makeHeader() {
  auto* header = new QWidget;
  auto* layout = new QVBoxLayout(header);
  layout->setContentsMargins(12, 10, 12, 8);
  layout->setSpacing(8);

  // The two sides as one segmented control across the width.
  auto* segments = new QHBoxLayout;
  segments->setSpacing(0);
  auto* group = new QButtonGroup(header);
  group->setExclusive(true);
  for (const Side side : {Side::clipboard, Side::files}) {
    // The chosen side in the accent, in light and dark alike: the style's
    // own pressed look is too faint on a dark ground to tell the two apart.
    auto* button = new SegmentButton(qs(ShelfPanelModel::title(side)));
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    group->addButton(button);
    segments->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, side] {
      if (model_->side() == side) return;
      model_->setSide(side);
    });
    sides_[side == Side::files] = button;
  }
  layout->addLayout(segments);

  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  filterButton_ = new PopupButton;
  filterButton_->setFocusPolicy(Qt::NoFocus);
  filterButton_->setToolTip(text("どこから来たもの"));
  filterButton_->setFixedHeight(22);
  filterMenu_ = new QMenu(filterButton_);
  filterButton_->setMenu(filterMenu_);
  connect(filterMenu_, &QMenu::aboutToShow, this, [this] {
    filterMenu_->clear();
    for (const auto& filter : model_->filters()) {
      // A host's name is shown as it is, ampersands included.
      QAction* action = filterMenu_->addAction(qs(model_->title(filter)).replace('&', "&&"));
      action->setCheckable(true);
      action->setChecked(filter == model_->filter());
      connect(action, &QAction::triggered, this, [this, filter] { model_->setFilter(filter); });
    }
  });
  line->addWidget(filterButton_);
  line->addStretch();
  add_ = borderless();
  add_->setText(text("追加"));
  add_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  add_->setIconSize(QSize(13, 13));
  add_->setToolTip(
      text(joined("いまのクリップボードの中身を一覧に追加（", DesktopWords::ctrl, DesktopWords::keyJoin, "V）")));
  add_->setAccessibleName(text("クリップボードの中身を追加"));
  add_->setFixedHeight(22);
  // Ctrl+V is the view's own key (see event()), not the button's shortcut:
  // one press adds once.
  connect(add_, &QToolButton::clicked, this, [this] {
    if (actions_.addFromClipboard) actions_.addFromClipboard();
  });
  line->addWidget(add_);
  layout->addLayout(line);
  filterRow_ = line;
  return header;
}

void QtShelfPanelView::addHeaderAccessory(QWidget* accessory) { filterRow_->addWidget(accessory); }

QWidget* QtShelfPanelView::makeEmptyView() {
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  layout->setSpacing(8);
  layout->addStretch();
  layout->addWidget(new SymbolLabel("tray", 28, ColourRole::secondary), 0, Qt::AlignHCenter);
  empty_ = new LinedText(ColourRole::secondary);
  empty_->setFont(viewFont(TextStyle::callout));
  empty_->setAlignment(Qt::AlignHCenter);
  empty_->setMargin(TextLines::margin);
  layout->addWidget(empty_);
  layout->addStretch();
  return view;
}

QWidget* QtShelfPanelView::makeFooter() {
  auto* footer = new QWidget;
  footer->setFont(viewFont(TextStyle::callout));
  auto* layout = new QHBoxLayout(footer);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->setSpacing(10);
  // A saved file's name is cut in its middle; the words before it never
  // are, and take a second line where the footer is narrow.
  status_ = new LinedText(ColourRole::secondary);
  status_->setFont(viewFont(TextStyle::caption));
  layout->addWidget(status_, 1, Qt::AlignVCenter);
  layout->addSpacing(4);
  clear_ = borderless();
  clear_->setText(text("固定以外を消す…"));
  clear_->setToolTip(
      text(joined("固定していないものを、", DesktopWords::thisComputer, "のクリップボードから消します")));
  connect(clear_, &QToolButton::clicked, this, [this] { model_->clearUnpinned(); });
  layout->addWidget(clear_);
  menu_ = borderless();
  menu_->setIconSize(QSize(15, 15));
  menu_->setToolTip(text("メニュー"));
  menu_->setAccessibleName(text("メニュー"));
  connect(menu_, &QToolButton::clicked, this, [this] { model_->showMenu(); });
  layout->addWidget(menu_);
  return footer;
}

QPushButton& QtShelfPanelView::sideButton(Side side) const { return *sides_[side == Side::files]; }

void QtShelfPanelView::refresh() {
  const auto& model = *model_;
  const bool files = model.side() == Side::files;
  sides_[files]->setChecked(true);
  filterButton_->setText(qs(model.title(model.filter())).replace('&', "&&"));
  add_->setVisible(!files);
  const QColor primary = roleColour(*this, ColourRole::primary);
  add_->setIcon(symbolIcon("plus", 13, primary));
  menu_->setIcon(symbolIcon("ellipsis.circle", 15, primary));

  asksEachTime_ = actions_.asksEachTime && actions_.asksEachTime();
  saveFolderName_ = actions_.saveFolderName ? actions_.saveFolderName() : std::string();
  const auto rows = model.shown();
  refreshRows(rows);
  body_->setCurrentIndex(rows.empty() ? 1 : 0);
  empty_->setText(qs(ShelfPanelPresenter::emptyText(model)));
  guide_->setVisible(dropping_ || model.dragArriving());
  if (guide_->isVisible()) guide_->raise();

  const QString status = qs(model.status()), kept = qs(model.statusKept());
  if (!kept.isEmpty() && status.endsWith(kept)) {
    status_->setText(status.chopped(kept.size()), kept);
  } else {
    status_->setText(status);
  }
  clear_->setEnabled(ShelfPanelPresenter::canClearUnpinned(model));

  if (model.focusTick() != focusTick_) {
    focusTick_ = model.focusTick();
    setFocus(Qt::OtherFocusReason);
  }
  if (model.selected() != selected_) {
    selected_ = model.selected();
    // To a row: into view; to none: the list stays where it is.
    if (selected_) scrollTo(*selected_);
  }
}

void QtShelfPanelView::refreshRows(const std::vector<ShelfRow>& rows) {
  std::vector<std::string> order;
  std::map<std::string, ShelfRow> shown;
  for (const auto& row : rows) {
    order.push_back(row.id());
    shown.emplace(order.back(), row);
  }
  const bool files = model_->side() == Side::files;
  const bool sameKinds = [&] {
    for (const auto& [id, row] : shown) {
      const auto before = shownRows_.find(id);
      if (before == shownRows_.end() || before->second.item.connection.has_value() != row.item.connection.has_value())
        return false;
    }
    return true;
  }();
  shownRows_ = std::move(shown);
  if (order != order_ || !sameKinds || heading_->isVisible() != (files && !rows.empty())) {
    // Rows that went are taken down; the rest are laid out again in order.
    for (auto it = rows_.begin(); it != rows_.end();) {
      const auto row = shownRows_.find(it->first);
      const bool connection = dynamic_cast<ConnectionRowWidget*>(it->second) != nullptr;
      if (row == shownRows_.end() || row->second.item.connection.has_value() != connection) {
        if (hovered_ == it->first) hovered_.reset();
        // Later: the change may come from inside the row's own handler;
        // till then a hidden child of the list, gone with the view at the latest.
        it->second->hide();
        it->second->deleteLater();
        it = rows_.erase(it);
      } else {
        ++it;
      }
    }
    while (rowsLayout_->count()) delete rowsLayout_->takeAt(0);
    rowsLayout_->addWidget(heading_);
    heading_->setVisible(files && !rows.empty());
    for (const auto& id : order) {
      auto& widget = rows_[id];
      if (!widget) {
        const auto& row = shownRows_.at(id);
        if (row.item.connection) {
          widget = new ConnectionRowWidget([this, id] {
            if (auto shownRow = rowOf(id)) model_->useConnection(*shownRow);
          });
        } else {
          ItemRowWidget::Handlers handlers;
          handlers.clicked = [this, id] {
            if (auto shownRow = rowOf(id)) model_->copy(*shownRow);
          };
          handlers.hovered = [this, id](bool inside) {
            // A row that moved away under a still pointer, or lost it to a
            // menu, hears no leave: the one that had the hover before is
            // drawn again too, or two rows stay lit.
            const auto before = hovered_;
            if (inside) {
              hovered_ = id;
            } else if (hovered_ == id) {
              hovered_.reset();
            }
            if (auto shownRow = rowOf(id)) showRow(*shownRow);
            if (before && before != hovered_ && *before != id)
              if (auto left = rowOf(*before)) showRow(*left);
          };
          handlers.reveal = [this, id] {
            if (auto shownRow = rowOf(id)) model_->toggleReveal(*shownRow);
          };
          handlers.save = [this, id] {
            if (auto shownRow = rowOf(id)) save(shownRow->item);
          };
          handlers.chosen = [this, id](RowMenuEntry::Action action) {
            if (auto shownRow = rowOf(id)) act(*shownRow, action);
          };
          handlers.menu = [this, id] {
            auto shownRow = rowOf(id);
            return shownRow ? ShelfRowPresenter::menu(*shownRow, stateOf(*shownRow)) : std::vector<RowMenuEntry>{};
          };
          if (!row.peer) {
            handlers.dragData = [this, id]() -> QMimeData* {
              auto shownRow = rowOf(id);
              if (!shownRow || !actions_.dragOut) return nullptr;
              const auto out = actions_.dragOut(shownRow->item);
              if (!out) return nullptr;
              auto* data = new QMimeData;
              if (out->text) data->setText(qs(*out->text));
              if (out->pictureType)
                data->setData(qs(*out->pictureType), QByteArray(reinterpret_cast<const char*>(out->picture.data()),
                                                                static_cast<qsizetype>(out->picture.size())));
              if (out->file) data->setUrls({QUrl::fromLocalFile(QString::fromStdString(out->file->string()))});
              return data;
            };
          }
          widget = new ItemRowWidget(std::move(handlers));
          // The row appears: its thumbnail is asked for once.
          if (actions_.wantThumb) actions_.wantThumb(row);
        }
      }
      rowsLayout_->addWidget(widget);
    }
    rowsLayout_->addWidget(dropLine_);
    rowsLayout_->addStretch(1);
    order_ = std::move(order);
  }
  dropLine_->setVisible(files && !rows.empty());
  for (const auto& id : order_) showRow(shownRows_.at(id));
}

RowState QtShelfPanelView::stateOf(const ShelfRow& row) const {
  RowState base;
  base.hovered = hovered_;
  base.asksEachTime = asksEachTime_;
  base.saveFolderName = saveFolderName_;
  if (row.item.connection && actions_.remaining) base.remaining = actions_.remaining(row.item);
  // Ages are told against the time of this drawing, not of the last reload.
  return ShelfRowPresenter::stateOf(*model_, row, std::move(base), model_->now());
}

RowPictures QtShelfPanelView::picturesOf(const ShelfRow& row) {
  RowPictures pictures;
  const std::string id = row.id();
  if (const auto thumb = model_->thumbs().find(id); thumb != model_->thumbs().end()) {
    auto& cached = thumbnails_[id];
    if (cached.first != thumb->second || cached.second.isNull()) {
      cached.first = thumb->second;
      cached.second = QImage::fromData(thumb->second.data(), static_cast<int>(thumb->second.size()));
    }
    pictures.thumbnail = cached.second;
  } else {
    thumbnails_.erase(id);
  }
  if (row.item.kind == tavrin::ShelfItem::Kind::file && actions_.fileType) {
    const std::string type = actions_.fileType(row.item);
    auto cached = icons_.find(type);
    // None: the row draws the look's document symbol.
    if (cached == icons_.end()) cached = icons_.emplace(type, fileTypeIcon(type, 64)).first;
    pictures.icon = cached->second;
  }
  return pictures;
}

void QtShelfPanelView::showRow(const ShelfRow& row) {
  const auto widget = rows_.find(row.id());
  if (widget == rows_.end()) return;
  const RowState state = stateOf(row);
  if (auto* connection = dynamic_cast<ConnectionRowWidget*>(widget->second)) {
    connection->show(ShelfRowPresenter::connectionRow(row, state));
  } else if (auto* item = dynamic_cast<ItemRowWidget*>(widget->second)) {
    auto look = ShelfRowPresenter::itemRow(row, state);
    RowPictures pictures = picturesOf(row);
    // Bytes that do not read as a picture: the picture symbol.
    if (look.thumb.kind == ThumbChoice::Kind::thumbnail && pictures.thumbnail.isNull())
      look.thumb = {ThumbChoice::Kind::symbol, "photo", ColourRole::secondary};
    item->show(look, pictures);
  }
}

std::optional<ShelfRow> QtShelfPanelView::rowOf(const std::string& rowId) const {
  const auto row = shownRows_.find(rowId);
  if (row == shownRows_.end()) return std::nullopt;
  return row->second;
}

void QtShelfPanelView::save(const tavrin::ShelfItem& item) {
  if (actions_.asksEachTime && actions_.asksEachTime()) {
    model_->askWhereToSave(item);
  } else if (actions_.saveToDownloads) {
    actions_.saveToDownloads(item);
  }
}

void QtShelfPanelView::act(const ShelfRow& row, RowMenuEntry::Action action) {
  using Action = RowMenuEntry::Action;
  switch (action) {
    case Action::copy:
      model_->copy(row);
      break;
    case Action::save:
      save(row.item);
      break;
    case Action::reveal:
      if (actions_.revealInFinder) actions_.revealInFinder(row.item);
      break;
    case Action::detail:
      model_->showDetail(row.item);
      break;
    case Action::pin:
      // A refused pin (the limit, an expiring item, a row gone) only beeps.
      if (!actions_.pin || !actions_.pin(row.item.id, !row.item.pinned)) {
        if (actions_.beep) actions_.beep();
      }
      break;
    case Action::remove:
      if (actions_.remove) actions_.remove(row.item.id);
      break;
  }
}

void QtShelfPanelView::scrollTo(const std::string& rowId) {
  QWidget* row = rowWidget(rowId);
  if (!row) return;
  // Where ensureWidgetVisible() would go, reached by an animation.
  auto* bar = scroll_->verticalScrollBar();
  const int from = bar->value();
  scroll_->widget()->layout()->activate();
  const int top = row->mapTo(scroll_->widget(), QPoint(0, 0)).y();
  const int height = scroll_->viewport()->height();
  int to = from;
  if (top < from) {
    to = top;
  } else if (top + row->height() > from + height) {
    to = top + row->height() - height;
  }
  to = std::clamp(to, bar->minimum(), bar->maximum());
  scrollAnimation_->stop();
  if (to == from) return;
  scrollAnimation_->setStartValue(from);
  scrollAnimation_->setEndValue(to);
  scrollAnimation_->start();
}

bool QtShelfPanelView::scrolling() const { return scrollAnimation_->state() == QAbstractAnimation::Running; }

ItemRowWidget* QtShelfPanelView::itemRow(const std::string& rowId) const {
  return dynamic_cast<ItemRowWidget*>(rowWidget(rowId));
}

ConnectionRowWidget* QtShelfPanelView::connectionRow(const std::string& rowId) const {
  return dynamic_cast<ConnectionRowWidget*>(rowWidget(rowId));
}

QWidget* QtShelfPanelView::rowWidget(const std::string& rowId) const {
  const auto row = rows_.find(rowId);
  return row == rows_.end() ? nullptr : row->second;
}

bool QtShelfPanelView::showsList() const { return body_->currentIndex() == 0; }
QString QtShelfPanelView::emptyText() const { return empty_->text(); }
bool QtShelfPanelView::showsDropGuide() const { return !guide_->isHidden(); }

bool QtShelfPanelView::event(QEvent* event) {
  // Ctrl+V is the view's key even where a shortcut of the window knows it
  // too (the add button's Ctrl+V, a menu's paste): taken here, it reaches
  // keyPressEvent() once and no shortcut fires.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_V && (key->modifiers() & Qt::ControlModifier)) {
      event->accept();
      return true;
    }
  }
  return QWidget::event(event);
}

void QtShelfPanelView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
      model_->move(-1);
      return event->accept();
    case Qt::Key_Down:
      model_->move(1);
      return event->accept();
    case Qt::Key_Return:
    case Qt::Key_Enter:
      model_->chooseSelected();
      return event->accept();
    case Qt::Key_Escape:
      if (!model_->pasteMode()) return event->ignore();
      model_->goBack();
      return event->accept();
    case Qt::Key_V:
      // Held down, the key repeats and so does the add.
      if (!(event->modifiers() & Qt::ControlModifier)) return event->ignore();
      if (actions_.addFromClipboard) actions_.addFromClipboard();
      return event->accept();
    default:
      return QWidget::keyPressEvent(event);
  }
}

void QtShelfPanelView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The symbols are drawn in the appearance's colours.
  if (event->type() == QEvent::PaletteChange && menu_ && empty_) refresh();
}

void QtShelfPanelView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  setFocus(Qt::OtherFocusReason);
  // Shown after a while: the ages at once, then each interval.
  for (const auto& id : order_) showRow(shownRows_.at(id));
  ages_->start();
}

void QtShelfPanelView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  ages_->stop();
}

namespace {
bool takes(const QMimeData* data) { return platform::qt::carriesFilesOrPicture(data); }
}  // namespace

void QtShelfPanelView::dragEnterEvent(QDragEnterEvent* event) {
  if (!takes(event->mimeData())) return event->ignore();
  event->acceptProposedAction();
  setDropping(true);
}

void QtShelfPanelView::dragMoveEvent(QDragMoveEvent* event) {
  if (!takes(event->mimeData())) return event->ignore();
  event->acceptProposedAction();
}

void QtShelfPanelView::dragLeaveEvent(QDragLeaveEvent* event) {
  QWidget::dragLeaveEvent(event);
  setDropping(false);
}

void QtShelfPanelView::dropEvent(QDropEvent* event) {
  setDropping(false);
  const QMimeData* data = event->mimeData();
  if (!takes(data)) return event->ignore();
  event->acceptProposedAction();
  takeDrop(*data);
}

void QtShelfPanelView::takeDrop(const QMimeData& dropped) {
  auto files = droppedFiles(platform::qt::draggedItems(dropped), actions_.promisedFile);
  // Once, whatever came of it: adding reports what it refused or found none.
  if (actions_.addFiles) actions_.addFiles(std::move(files));
}

void QtShelfPanelView::setDropping(bool dropping) {
  if (dropping_ == dropping) return;
  dropping_ = dropping;
  refresh();
}

}  // namespace qel::app
