#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/look/appearance.h"

class QLabel;

namespace qel::app {

// Makes a label that wraps its text break it as the look does (TextLines)
// at whatever width the label is given: it shows its text broken by line
// feeds for that width, so the toolkit wraps nothing more. A text set on
// the label later is the new whole text.
void breakWhole(QLabel& label);
// Gives such a label a new whole text, broken for its width at once; the
// text it already has changes nothing.
void setWholeText(QLabel& label, const QString& text);
// The text such a label was given, without the line feeds it shows.
QString wholeText(const QLabel& label);

// A text of one or more lines laid out by the look's rule (TextLines) at
// the width it is given: broken where a phrase starts, kept `margin` from
// its left and right edges, in a colour role of the look that follows the
// appearance. With a name, the name ends the text and is cut in its middle
// when wider than a line; the words before it are never cut.
class LinedText final : public QWidget {
 public:
  explicit LinedText(ColourRole role = ColourRole::primary, QWidget* parent = nullptr);

  void setText(const QString& text, const QString& name = {});
  // The whole text, the name included.
  QString text() const { return words_ + name_; }
  void setRole(ColourRole role);
  // A colour of its own instead of a role's (a view with a palette of its own).
  void setColour(const QColor& colour);
  // Qt::AlignHCenter or Qt::AlignLeft; lines are always at the top.
  void setAlignment(Qt::Alignment alignment);
  void setMargin(int margin);
  int margin() const { return margin_; }

  // The lines as drawn at a width of the widget (its margins taken off).
  QStringList linesAt(int width) const;
  QStringList lines() const { return linesAt(width()); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString words_;
  QString name_;
  ColourRole role_;
  QColor colour_;
  Qt::Alignment alignment_ = Qt::AlignLeft;
  int margin_ = 0;
  // The last lines laid out, and at what width.
  mutable int cachedWidth_ = -1;
  mutable QStringList cached_;
};

}  // namespace qel::app
