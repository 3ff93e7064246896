#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "core/widget_snapshot.h"
#include "widget/widget_look.h"

namespace widget {

// Hands a row's copy link to the desktop, which passes it to the host; the
// words to show when it could not, nothing when it did.
using Opener = std::function<std::optional<std::string>(const std::string& url)>;

// One shelf item: its picture or its kind's symbol, its title on one line,
// and where it came from and how long ago. The whole rectangle, empty space
// included, opens the row's copy link when clicked.
class ShelfRowView : public QWidget {
 public:
  ShelfRowView(tavrin::WidgetSnapshot::Row row, QImage thumb, double now, int height, Look look, Opener opener,
               QWidget* parent = nullptr);

  // The symbol drawn for a row without a picture.
  static const char* symbolName(tavrin::WidgetSnapshot::Row::Kind kind);

  // Drawn in another look from now on.
  void setLook(Look look) {
    look_ = std::move(look);
    update();
  }
  const Look& look() const { return look_; }

  bool showsPicture() const { return !thumb_.isNull(); }
  // The title as drawn: cut at the end with "…" when it does not fit.
  QString shownTitle() const;
  QString secondLine() const;
  // Where the symbol or picture, the title and the second line are drawn.
  QRect iconRect() const;
  QRect titleRect() const;
  QRect secondLineRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRect textRect() const;

  tavrin::WidgetSnapshot::Row row_;
  QImage thumb_;
  double now_;
  Look look_;
  Opener opener_;
};

}  // namespace widget
