#include "app/guide/qt_guide_mark.h"

#include <QPainter>

#include "app/look/qt_hand_mark.h"

namespace qel::app {

TavrinMarkView::TavrinMarkView(MarkPose pose, bool alwaysInk, bool dark, QWidget* parent)
    : QWidget(parent), pose_(pose), alwaysInk_(alwaysInk), dark_(dark) {}

void TavrinMarkView::setPose(const MarkPose& pose) {
  pose_ = pose;
  update();
}

void TavrinMarkView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintMark(painter, QSizeF(size()), pose_, alwaysInk_, dark_);
}

WavingMarkView::WavingMarkView(std::optional<MarkPose> still, bool reduceMotion, bool dark, tavrin::ClockPtr clock,
                               QWidget* parent)
    : QWidget(parent), mark_(still, reduceMotion), dark_(dark), clock_(std::move(clock)) {
  frames_.setInterval(16);
  connect(&frames_, &QTimer::timeout, this, [this] {
    if (!mark_.waving(clock_->uptime())) frames_.stop();
    update();
  });
}

void WavingMarkView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  const double now = clock_->uptime();
  mark_.shown(now);
  if (mark_.waving(now)) frames_.start();
}

void WavingMarkView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintMark(painter, QSizeF(size()), pose(), false, dark_);
}

}  // namespace qel::app
