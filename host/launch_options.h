#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace qel::app {

// What the command line asks of the process.
struct LaunchOptions {
  enum class Mode {
    // Render the clipboard window's and settings pages' screenshots, exit.
    shelfPanelSnapshot,
    // Render the first-run guide's screenshots, exit.
    onboardingSnapshot,
    // The tray application where a display is reachable, else headless.
    normal,
    // The headless host whatever the display.
    headless,
    // Print the usage and exit.
    help,
  };
  Mode mode = Mode::normal;
  // The screenshots' folder.
  std::filesystem::path folder;
  // The links the application was started with (the desktop widget's copy
  // links, as the desktop entry hands them over), in order.
  std::vector<std::string> links = {};

  static constexpr const char* shelfPanelSwitch = "-ShelfPanelSnapshot";
  static constexpr const char* onboardingSwitch = "-OnboardingSnapshot";
  static constexpr const char* headlessSwitch = "--headless";
  static constexpr const char* helpSwitch = "--help";

  // From the arguments after the program's name. A screenshot switch wins
  // over everything else, the clipboard window's over the guide's wherever
  // they stand; each needs a folder after it. Any other argument that does
  // not start with "-" is a link, and must be an absolute URL. Anything
  // unknown is an error text, as is a switch without its folder, except a
  // screenshot switch as the last argument, which is passed over (an empty
  // folder after it is an error).
  // "--help" (or "-h") anywhere else asks only for the usage.
  static std::variant<LaunchOptions, std::string> parse(const std::vector<std::string>& arguments);
  // What --help prints: the options, the links and the settings.
  static const char* usage();

  bool operator==(const LaunchOptions&) const = default;
};

}  // namespace qel::app
