#include "host/launch_options.h"

#include <optional>

#include "core/url.h"

namespace qel::app {

std::variant<LaunchOptions, std::string> LaunchOptions::parse(const std::vector<std::string>& arguments) {
  // The screenshot switches come first, as the process entry checks them
  // before anything else: the clipboard window's, then the guide's.
  auto folderAfter = [&arguments](const char* name) -> std::optional<std::filesystem::path> {
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
      if (arguments[i] == name && !arguments[i + 1].empty()) return std::filesystem::path(arguments[i + 1]);
    return std::nullopt;
  };
  if (auto folder = folderAfter(shelfPanelSwitch)) return LaunchOptions{Mode::shelfPanelSnapshot, *folder};
  if (auto folder = folderAfter(onboardingSwitch)) return LaunchOptions{Mode::onboardingSnapshot, *folder};

  bool headless = false;
  std::vector<std::string> links;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const auto& argument = arguments[i];
    if (argument == headlessSwitch) {
      headless = true;
    } else if ((argument == shelfPanelSwitch || argument == onboardingSwitch) && i + 1 == arguments.size()) {
      // A screenshot switch with nothing after it asks for nothing: the
      // application starts as usual.
    } else if (argument == shelfPanelSwitch || argument == onboardingSwitch) {
      return "option " + argument + " needs a folder after it";
    } else if (!argument.empty() && argument[0] != '-') {
      // URL::parse refuses control characters: a link never holds a line break.
      if (!tavrin::URL::parse(argument)) return "argument " + argument + " is no option and no link";
      links.push_back(argument);
    } else {
      return "unknown option " + argument + " (known: " + headlessSwitch + ", " + shelfPanelSwitch + " <folder>, " +
             onboardingSwitch + " <folder>)";
    }
  }
  return LaunchOptions{headless ? Mode::headless : Mode::normal, {}, std::move(links)};
}

}  // namespace qel::app
