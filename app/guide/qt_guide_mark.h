#pragma once

#include <QTimer>
#include <QWidget>
#include <optional>

#include "app/guide/waving_mark.h"
#include "app/look/hand_mark.h"
#include "core/clock.h"

namespace qel::app {

// The full-colour mark in one pose, filling the view.
class TavrinMarkView final : public QWidget {
 public:
  TavrinMarkView(MarkPose pose, bool alwaysInk, bool dark, QWidget* parent = nullptr);
  void setPose(const MarkPose& pose);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MarkPose pose_;
  bool alwaysInk_;
  bool dark_;
};

// The guide's mark: waves once the first time it is shown, unless it has a
// still pose or motion is reduced. The wave runs on the clock it is given.
class WavingMarkView final : public QWidget {
 public:
  WavingMarkView(std::optional<MarkPose> still, bool reduceMotion, bool dark, tavrin::ClockPtr clock,
                 QWidget* parent = nullptr);
  MarkPose pose() const { return mark_.pose(clock_->uptime()); }
  bool waving() const { return frames_.isActive(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  WavingMark mark_;
  bool dark_;
  tavrin::ClockPtr clock_;
  QTimer frames_;
};

}  // namespace qel::app
