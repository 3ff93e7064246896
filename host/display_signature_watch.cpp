#include "host/display_signature_watch.h"

#include <cmath>

namespace qel::app {

DisplaySignatureWatch::Signature DisplaySignatureWatch::signature(const std::vector<tavrin::DisplayInfo>& displays) {
  Signature texts;
  auto whole = [](double points) { return std::to_string(static_cast<long long>(std::trunc(points))); };
  for (const auto& display : displays)
    texts.push_back(std::to_string(display.id) + " " + whole(display.width) + "x" + whole(display.height) + " " +
                    (display.isMain ? "true" : "false"));
  return texts;
}

std::shared_ptr<DisplaySignatureWatch> DisplaySignatureWatch::make(tavrin::QueuePtr main,
                                                                   std::function<Signature()> current,
                                                                   std::function<void()> changed) {
  return std::shared_ptr<DisplaySignatureWatch>(
      new DisplaySignatureWatch(std::move(main), std::move(current), std::move(changed)));
}

DisplaySignatureWatch::DisplaySignatureWatch(tavrin::QueuePtr main, std::function<Signature()> current,
                                             std::function<void()> changed)
    : main_(std::move(main)), current_(std::move(current)), changed_(std::move(changed)), last_(current_()) {}

DisplaySignatureWatch::~DisplaySignatureWatch() { work_.cancel(); }

void DisplaySignatureWatch::notified() {
  work_.cancel();
  work_ = main_->postAfter(settleTime, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->compare();
  });
}

void DisplaySignatureWatch::compare() {
  auto now = current_();
  if (now == last_) return;
  last_ = std::move(now);
  if (changed_) changed_();
}

}  // namespace qel::app
