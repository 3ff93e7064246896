#pragma once

#include <QImage>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/shelf_window/shelf_row_presenter.h"

class QMimeData;
class QToolButton;
class QHBoxLayout;
class QPushButton;

namespace qel::app {

class ElidedLabel;
class SymbolLabel;
class ThumbBox;

// What a row draws in its box besides a symbol.
struct RowPictures {
  QImage thumbnail;
  QImage icon;
};

// A row's rounded ground, with the fill the presenter chose; a change of the
// just-added glow fades over 0.6 s.
class RowGround : public QWidget {
 public:
  explicit RowGround(QWidget* parent = nullptr);
  void setFill(std::optional<RowFill> fill, bool fade);
  std::optional<RowFill> fill() const { return fill_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QColor colourOf(const std::optional<RowFill>& fill) const;
  std::optional<RowFill> fill_;
  QColor shown_;
  QVariantAnimation fade_;
};

// The row of an item that is not a connection link. GUI thread.
class ItemRowWidget final : public RowGround {
 public:
  struct Handlers {
    std::function<void()> clicked;
    std::function<void(bool inside)> hovered;
    std::function<void()> reveal;
    std::function<void()> save;
    std::function<void(RowMenuEntry::Action)> chosen;
    // The entries of the row's menu as they are now.
    std::function<std::vector<RowMenuEntry>()> menu;
    // What a drag out of the row carries; none: the row is no drag source.
    std::function<QMimeData*()> dragData;
  };
  ItemRowWidget(Handlers handlers, QWidget* parent = nullptr);
  void show(const ItemRowLook& look, const RowPictures& pictures);
  const ItemRowLook& look() const { return look_; }
  ElidedLabel& title() { return *title_; }
  // Builds the row's menu (for a test, or a right click).
  QMenu* makeMenu(QWidget* parent);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void paintRevealIcon();
  Handlers handlers_;
  ItemRowLook look_;
  ThumbBox* thumb_;
  ElidedLabel* title_;
  ElidedLabel* second_;
  ElidedLabel* tail_;
  QHBoxLayout* secondLine_;
  QToolButton* reveal_;
  QPushButton* save_;
  SymbolLabel* savedMark_;
  SymbolLabel* pinMark_;
  std::optional<QPoint> pressedAt_;
};

// The row of a shared connection link: a countdown and one button.
class ConnectionRowWidget final : public RowGround {
 public:
  ConnectionRowWidget(std::function<void()> use, QWidget* parent = nullptr);
  void show(const ConnectionRowLook& look);
  const ConnectionRowLook& look() const { return look_; }
  QPushButton& button() { return *button_; }

 private:
  ConnectionRowLook look_;
  ThumbBox* thumb_;
  ElidedLabel* title_;
  ElidedLabel* second_;
  QPushButton* button_;
};

}  // namespace qel::app
