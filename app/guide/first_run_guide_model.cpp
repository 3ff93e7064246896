#include "app/guide/first_run_guide_model.h"

#include <algorithm>

namespace qel::app {

FirstRunGuideModel::FirstRunGuideModel(std::vector<Step> steps, size_t index, State state)
    : steps_(std::move(steps)), index_(steps_.empty() ? 0 : std::min(index, steps_.size() - 1)), state_(state) {}

void FirstRunGuideModel::publish(const State& state) {
  state_ = state;
  tell();
}

void FirstRunGuideModel::publishQR(std::optional<ConnectCode> qr) {
  qr_ = std::move(qr);
  tell();
}

void FirstRunGuideModel::next() {
  if (index_ + 1 >= steps_.size()) return;
  ++index_;
  tell();
  moved(steps_[index_]);
}

void FirstRunGuideModel::back() {
  if (index_ == 0) return;
  --index_;
  tell();
  moved(steps_[index_]);
}

}  // namespace qel::app
