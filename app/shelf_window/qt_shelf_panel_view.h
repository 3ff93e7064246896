#pragma once

#include <QImage>
#include <QPropertyAnimation>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/look/qt_controls.h"
#include "app/shelf_window/qt_shelf_rows.h"
#include "app/shelf_window/shelf_panel_model.h"
#include "app/shelf_window/shelf_panel_view.h"

class QHBoxLayout;
class QLabel;
class QMimeData;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace qel::app {

class ConnectionRowWidget;
class DropGuide;
class ItemRowWidget;
class LinedText;
class RoleLabel;

// The clipboard window's content on Qt: the header (sides, filter, add), the
// list of rows or the empty text, the drop guide over them, and the footer.
// It follows the model's every change and holds the keyboard focus: the
// arrow keys move the selection, Return takes it, Escape leaves paste mode
// and Ctrl+V (the add button's tooltip says so) adds the clipboard's content. GUI thread.
class QtShelfPanelView final : public QWidget {
 public:
  static constexpr QSize minimumSize{320, 380};
  static constexpr QSize idealSize{360, 520};
  // While shown, the rows' ages are told again this often.
  static constexpr double ageRefreshSeconds = 30;

  QtShelfPanelView(std::shared_ptr<ShelfPanelModel> model, ShelfPanelActions actions, QWidget* parent = nullptr);
  ~QtShelfPanelView() override;

  // Puts a control at the end of the header's filter row (the window's pin).
  void addHeaderAccessory(QWidget* accessory);

  // Reads the model again (each change of it calls this).
  void refresh();

  // The parts, for tests and screenshots.
  ItemRowWidget* itemRow(const std::string& rowId) const;
  ConnectionRowWidget* connectionRow(const std::string& rowId) const;
  QWidget* rowWidget(const std::string& rowId) const;
  QScrollArea& list() const { return *scroll_; }
  bool showsList() const;
  QString emptyText() const;
  bool showsDropGuide() const;
  QToolButton& addButton() const { return *add_; }
  QToolButton& filterButton() const { return *filterButton_; }
  QToolButton& clearButton() const { return *clear_; }
  LinedText& statusLine() const { return *status_; }
  LinedText& emptyLines() const { return *empty_; }
  QToolButton& menuButton() const { return *menu_; }
  QPushButton& sideButton(ShelfPanelModel::Side side) const;
  const std::optional<std::string>& hovered() const { return hovered_; }
  // Takes what was dropped on the window: its files go to adding, once.
  void takeDrop(const QMimeData& data);
  // Whether the list is still scrolling to the selection.
  bool scrolling() const;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QWidget* makeHeader();
  QWidget* makeFooter();
  QWidget* makeEmptyView();
  void refreshRows(const std::vector<ShelfRow>& rows);
  void showRow(const ShelfRow& row);
  RowState stateOf(const ShelfRow& row) const;
  RowPictures picturesOf(const ShelfRow& row);
  void act(const ShelfRow& row, RowMenuEntry::Action action);
  void save(const tavrin::ShelfItem& item);
  void scrollTo(const std::string& rowId);
  void setDropping(bool dropping);
  std::optional<ShelfRow> rowOf(const std::string& rowId) const;

  std::shared_ptr<ShelfPanelModel> model_;
  ShelfPanelActions actions_;
  std::shared_ptr<ShelfPanelModel::Listener> listener_;

  // View state: the row under the pointer, and a drag this view takes.
  std::optional<std::string> hovered_;
  bool dropping_ = false;
  int64_t focusTick_ = 0;
  std::optional<std::string> selected_;
  // The shelf's save choices, read once a refresh.
  bool asksEachTime_ = false;
  std::string saveFolderName_;

  QPushButton* sides_[2] = {};
  PopupButton* filterButton_ = nullptr;
  QMenu* filterMenu_ = nullptr;
  QToolButton* add_ = nullptr;
  QHBoxLayout* filterRow_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
  RoleLabel* heading_ = nullptr;
  RoleLabel* dropLine_ = nullptr;
  LinedText* empty_ = nullptr;
  DropGuide* guide_ = nullptr;
  LinedText* status_ = nullptr;
  QToolButton* clear_ = nullptr;
  QToolButton* menu_ = nullptr;
  QPropertyAnimation* scrollAnimation_ = nullptr;
  QTimer* ages_ = nullptr;

  // The rows on screen by row id, in the order shown.
  std::vector<std::string> order_;
  std::map<std::string, QWidget*> rows_;
  std::map<std::string, ShelfRow> shownRows_;
  // Decoded thumbnails (with the bytes they came from) and icons by type.
  std::map<std::string, std::pair<tavrin::Bytes, QImage>> thumbnails_;
  std::map<std::string, QImage> icons_;
};

}  // namespace qel::app
