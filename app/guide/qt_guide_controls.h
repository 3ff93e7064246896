#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "app/guide/guide_color.h"
#include "app/guide/guide_controls.h"
#include "core/clock.h"

class QPalette;

namespace qel::app {

QColor guideColour(GuideColor::Role role, AppearanceMatch match);
// The guide's colour match for a palette: the look's appearance of it.
AppearanceMatch guideMatchOf(const QPalette& palette);

// A button of the guide: its label (plain text, no shortcut marker) in a
// padded rounded rectangle that is its whole hit area.
class GuideButton final : public QAbstractButton {
 public:
  GuideButton(const QString& label, GuideButtonStyle::Kind kind, QWidget* parent = nullptr);
  void setAppearance(AppearanceMatch match);
  QString label() const { return label_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& position) const override;

 private:
  QString label_;
  GuideButtonStyle::Kind kind_;
  AppearanceMatch match_;
};

// The guide's switch: a click flips it; the knob slides over 0.3 s on the
// clock it is given.
class GuideSwitch final : public QAbstractButton {
 public:
  explicit GuideSwitch(tavrin::ClockPtr clock, QWidget* parent = nullptr);
  void setAppearance(AppearanceMatch match);
  QSize sizeHint() const override;
  // Where the knob's left edge is drawn now.
  double knobX() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double sinceChange() const;

  tavrin::ClockPtr clock_;
  AppearanceMatch match_;
  double changedAt_ = -1e9;
  QTimer frames_;
};

// Whether a step is done: a capsule with the text, led by a check mark
// when done.
class StatusBadgeView final : public QWidget {
 public:
  StatusBadgeView(bool ok, const QString& text, QWidget* parent = nullptr);
  void setAppearance(AppearanceMatch match);
  const QString& text() const { return text_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool ok_;
  QString text_;
  AppearanceMatch match_;
};

// The Tailscale tile: a card of 3 × 3 dots lit in a plus.
class TailscaleDotsView final : public QWidget {
 public:
  explicit TailscaleDotsView(QWidget* parent = nullptr);
  void setAppearance(AppearanceMatch match);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppearanceMatch match_;
};

}  // namespace qel::app
