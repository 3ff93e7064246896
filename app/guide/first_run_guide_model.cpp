#include "app/guide/first_run_guide_model.h"

#include <algorithm>

#include "core/queue_check.h"

namespace qel::app {

FirstRunGuideModel::FirstRunGuideModel(tavrin::QueuePtr main, std::vector<Step> steps, size_t index, State state,
                                       Actions actions)
    : main_(std::move(main)),
      steps_(std::move(steps)),
      index_(steps_.empty() ? 0 : std::min(index, steps_.size() - 1)),
      state_(state),
      actions_(std::move(actions)) {}

const std::vector<FirstRunGuideModel::Step>& FirstRunGuideModel::steps() const {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  return steps_;
}

size_t FirstRunGuideModel::index() const {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  return index_;
}

FirstRunGuideModel::Step FirstRunGuideModel::step() const {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  return steps_.empty() ? Step::hello : steps_[index_];
}

const FirstRunGuideModel::State& FirstRunGuideModel::state() const {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  return state_;
}

const std::optional<ConnectCode>& FirstRunGuideModel::qr() const {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  return qr_;
}

const std::optional<MarkPose>& FirstRunGuideModel::stillPose() const {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  return stillPose_;
}

void FirstRunGuideModel::publish(const State& state) {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  state_ = state;
  listeners_.tell();
}

void FirstRunGuideModel::publishQR(std::optional<ConnectCode> qr) {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  qr_ = std::move(qr);
  listeners_.tell();
}

void FirstRunGuideModel::setStillPose(std::optional<MarkPose> pose) {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  stillPose_ = pose;
  listeners_.tell();
}

void FirstRunGuideModel::getTailscale() {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  run(actions_.getTailscale);
}

void FirstRunGuideModel::askScreen() {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  run(actions_.askScreen);
}

void FirstRunGuideModel::relaunch() {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  run(actions_.relaunch);
}

void FirstRunGuideModel::askInput() {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  run(actions_.askInput);
}

void FirstRunGuideModel::setLogin(bool on) {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  run([setLogin = actions_.setLogin, on] {
    if (setLogin) setLogin(on);
  });
}

void FirstRunGuideModel::close() {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  run(actions_.close);
}

void FirstRunGuideModel::next() {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  if (index_ + 1 < steps_.size()) move(index_ + 1);
}

void FirstRunGuideModel::back() {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  if (index_ > 0) move(index_ - 1);
}

void FirstRunGuideModel::move(size_t index) {
  index_ = index;
  listeners_.tell();
  run([moved = actions_.moved, step = steps_[index_]] {
    if (moved) moved(step);
  });
}

std::shared_ptr<FirstRunGuideModel::Listener> FirstRunGuideModel::listen(Listener listener) {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  return listeners_.listen(std::move(listener));
}

}  // namespace qel::app
