#pragma once

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <vector>

#include "widget/shelf_row_view.h"
#include "widget/shelf_timeline_provider.h"
#include "widget/widget_look.h"

namespace widget {

// The whole widget: the header, then the newest rows of the entry (three in
// the medium family, seven in the large one) at the top, or the empty text
// in the middle. It holds nothing but what the last entry drew.
class ShelfWidgetView : public QWidget {
 public:
  ShelfWidgetView(Family family, Look look, Opener opener, QWidget* parent = nullptr);

  void setEntry(const ShelfEntry& entry);
  // Draws in another look (the desktop turned light or dark): what it
  // shows, in the new colours. Nothing is made again: it may be called
  // while the toolkit tells every widget of the change.
  void setLook(Look look);
  const Look& look() const { return look_; }

  const std::vector<ShelfRowView*>& rows() const { return rows_; }
  // The empty text, null while rows are shown.
  QLabel* emptyText() const { return empty_; }
  QLabel* header() const { return header_; }
  // What a click that could not copy said; hidden while there is nothing.
  QLabel* notice() const { return notice_; }
  // Shows why a click could not copy, for a while.
  void tell(const QString& words);
  static constexpr int noticeSeconds = 8;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Hides the rows the header (and the notice, `withNotice`) leave no room
  // for, and shows the others.
  void fitRows(bool withNotice);

  Family family_;
  Look look_;
  Opener opener_;
  QVBoxLayout* layout_;
  QLabel* header_;
  QLabel* notice_;
  QTimer noticeTimer_;
  QLabel* empty_ = nullptr;
  std::vector<ShelfRowView*> rows_;
  // What show() put below the header, removed by the next show().
  std::vector<QLayoutItem*> content_;
};

}  // namespace widget
