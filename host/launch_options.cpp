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

  for (const auto& argument : arguments)
    if (argument == helpSwitch || argument == "-h") return LaunchOptions{Mode::help, {}};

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
      return "unknown option " + argument + " (known: " + helpSwitch + ", " + headlessSwitch + ", " + shelfPanelSwitch +
             " <folder>, " + onboardingSwitch + " <folder>)";
    }
  }
  return LaunchOptions{headless ? Mode::headless : Mode::normal, {}, std::move(links)};
}

const char* LaunchOptions::usage() {
  return "usage: QelHost [--headless] [LINK ...]\n"
         "       QelHost -ShelfPanelSnapshot FOLDER | -OnboardingSnapshot FOLDER\n"
         "The remote-desktop host: a tray application where an X display is reachable, else headless.\n"
         "It prints its connection link on standard output once it listens; Ctrl-C or SIGTERM stops it.\n"
         "  --headless              no tray icon and no windows, even where a display is reachable\n"
         "  LINK                    a tavrin-link:// copy link, handed to the running tray application\n"
         "                          (alone, QelHost asks the running one to show its clipboard window again,\n"
         "                          which it does when that window was opened in this run)\n"
         "  -ShelfPanelSnapshot F   draw the clipboard window, settings and pairing view into folder F, exit\n"
         "  -OnboardingSnapshot F   draw the first-run guide's pages into folder F, exit\n"
         "  --help                  this text\n"
         "Settings from the environment:\n"
         "  TAVRIN_HOME=DIR         keep the token, settings and shelf below DIR\n"
         "  TAVRIN_PORT=N           the port devices connect to (default 5290; 0 takes any free port)\n"
         "  TAVRIN_ALLOW_LOCAL=0|1  accept connections from this machine (default 0)\n";
}

}  // namespace qel::app
