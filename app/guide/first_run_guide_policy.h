#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hostkit/api/settings_catalogue.h"

namespace qel::app {

// The first-run guide's decisions that stand without its window: which
// pages it has, where it starts again, whether it opens at launch and
// whether the permission asks may count on the system's first question.
// Pure: it reads nothing itself.
struct FirstRunGuidePolicy {
  // The guide's pages, in their order; the raw value is the case's name.
  enum class Step { hello, tailscale, screen, input, connect, ready };
  static constexpr std::array<Step, 6> allSteps{Step::hello, Step::tailscale, Step::screen,
                                                Step::input, Step::connect,   Step::ready};

  // Where the guide keeps its progress.
  static constexpr const settings::Boolean& doneKey = settings::firstRunGuideDone;
  static constexpr const settings::Text& stepKey = settings::firstRunGuideStep;
  static constexpr const settings::Boolean& askedScreenKey = settings::firstRunAskedScreenCapture;
  static constexpr const settings::Boolean& askedInputKey = settings::firstRunAskedAccessibility;

  static std::string_view rawValue(Step step);
  // The step of exactly one of the six raw values (case-sensitive); none
  // for any other text.
  static std::optional<Step> step(std::string_view raw);

  // Every step, without `tailscale` when this machine has its address.
  static std::vector<Step> steps(bool hasTailscaleAddress);
  // The page to start on: the saved step or the next one the list has,
  // passed over while it asks for a permission that is already given.
  static size_t startIndex(const std::optional<std::string>& saved, std::span<const Step> pages, bool screenAllowed,
                           bool inputAllowed);
  static bool opensAtLaunch(bool done, const std::optional<std::string>& savedStep, bool hadSavedToken,
                            bool screenAllowed, bool inputAllowed);
  // This machine was in use before the guide ever ran on it.
  static bool askedBefore(bool hadSavedToken, const std::optional<std::string>& savedStep);
};

}  // namespace qel::app
