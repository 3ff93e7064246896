#include "app/guide/first_run_guide_policy.h"

#include <algorithm>

namespace qel::app {

using Step = FirstRunGuidePolicy::Step;

std::string_view FirstRunGuidePolicy::rawValue(Step step) {
  switch (step) {
    case Step::hello:
      return "hello";
    case Step::tailscale:
      return "tailscale";
    case Step::screen:
      return "screen";
    case Step::input:
      return "input";
    case Step::connect:
      return "connect";
    case Step::ready:
      return "ready";
  }
  return "hello";
}

std::optional<Step> FirstRunGuidePolicy::step(std::string_view raw) {
  for (const auto step : allSteps)
    if (rawValue(step) == raw) return step;
  return std::nullopt;
}

std::vector<Step> FirstRunGuidePolicy::steps(bool hasTailscaleAddress) {
  std::vector<Step> pages;
  for (const auto step : allSteps)
    if (!(hasTailscaleAddress && step == Step::tailscale)) pages.push_back(step);
  return pages;
}

size_t FirstRunGuidePolicy::startIndex(const std::optional<std::string>& saved, std::span<const Step> pages,
                                       bool screenAllowed, bool inputAllowed) {
  if (!saved || pages.empty()) return 0;
  const auto savedStep = step(*saved);
  if (!savedStep) return 0;
  const size_t last = pages.size() - 1;
  // The saved page, or the first later one this list has.
  size_t index = last;
  for (auto at = std::find(allSteps.begin(), allSteps.end(), *savedStep); at != allSteps.end(); ++at) {
    const auto found = std::find(pages.begin(), pages.end(), *at);
    if (found != pages.end()) {
      index = static_cast<size_t>(found - pages.begin());
      break;
    }
  }
  const auto given = [&](Step page) {
    return (page == Step::screen && screenAllowed) || (page == Step::input && inputAllowed);
  };
  while (index < last && given(pages[index])) ++index;
  return index;
}

bool FirstRunGuidePolicy::opensAtLaunch(bool done, const std::optional<std::string>& savedStep, bool hadSavedToken,
                                        bool screenAllowed, bool inputAllowed) {
  if (done) return false;
  return !(!savedStep && hadSavedToken && screenAllowed && inputAllowed);
}

bool FirstRunGuidePolicy::askedBefore(bool hadSavedToken, const std::optional<std::string>& savedStep) {
  return hadSavedToken && !savedStep;
}

}  // namespace qel::app
