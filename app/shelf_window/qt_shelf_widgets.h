#pragma once

#include <QImage>
#include <QLabel>
#include <QWidget>
#include <optional>
#include <string>

#include "app/look/appearance.h"

namespace qel::app {

// Small pieces of the clipboard window, drawn in the look's colours.

// The colour of a role as the widget's palette resolves it.
QColor roleColour(const QWidget& widget, ColourRole role, double factor = 1.0);
// An outside text (a title, a host's or a file's name) for a tooltip: shown
// as written, never read as markup.
QString plainToolTip(const std::string& text);
// An item's or a text's UTF-8 as Qt's string.
QString qs(const std::string& text);

// The desktop theme's icon for a MIME type, or its generic one, at
// `pixels`; a null image when the theme has neither.
QImage fileTypeIcon(const std::string& type, int pixels);

// A one-line label of plain text that elides what does not fit.
class ElidedLabel final : public QWidget {
 public:
  ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const { return text_; }
  // The text as drawn at a width.
  QString shown(int width) const;
  void setElideMode(Qt::TextElideMode mode) {
    mode_ = mode;
    update();
  }
  // The colour is a text role of the look, readable where it lies.
  void setRole(ColourRole role);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  Qt::TextElideMode mode_;
  ColourRole role_ = ColourRole::primary;
};

// A label of plain text in a role's colour, which follows the appearance
// of the window it is in.
class RoleLabel final : public QLabel {
 public:
  RoleLabel(ColourRole role, QWidget* parent = nullptr);
  void setRole(ColourRole role);

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void follow();
  ColourRole role_;
  bool following_ = false;
};

// A symbol of the look in a role's colour, redrawn when the palette changes.
class SymbolLabel final : public QWidget {
 public:
  SymbolLabel(std::string symbol, int pixels, ColourRole role, QWidget* parent = nullptr);
  void setSymbol(std::string symbol, ColourRole role);
  const std::string& symbol() const { return symbol_; }
  QSize sizeHint() const override { return {pixels_, pixels_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  int pixels_;
  ColourRole role_;
};

// The 36 × 36 box at a row's start: a faint rounded square holding a
// thumbnail (filling it), a file's icon (fitting, inset 2) or a symbol.
class ThumbBox final : public QWidget {
 public:
  static constexpr int side = 36;
  // The primary colour's share in the box's fill.
  static constexpr double boxOpacity = 0.06;
  explicit ThumbBox(QWidget* parent = nullptr);
  void showThumbnail(QImage picture);
  void showIcon(QImage icon);
  void showSymbol(const std::string& name, ColourRole role);
  // The symbol it shows; empty when it shows a picture.
  std::string symbol() const { return shows_ == Shows::symbol ? symbol_ : std::string(); }
  QSize sizeHint() const override { return {side, side}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  enum class Shows { thumbnail, icon, symbol } shows_ = Shows::symbol;
  QImage picture_;
  std::string symbol_;
  ColourRole role_ = ColourRole::secondary;
};

// What shows over the list while a drag that the window takes is on its
// way: a dashed frame and what dropping will do. Clicks pass through it.
class DropGuide final : public QWidget {
 public:
  explicit DropGuide(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace qel::app
