#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/link_handler.h"

namespace platform::linux {

// The handler of the widget's copy links on an XDG desktop: the host's
// desktop entry in the user's applications folder, naming the program that
// runs, and the desktop's default for the links' scheme, set with xdg-mime
// when no program has it, or an entry of ours, or an entry that no longer
// exists anywhere. Another program's entry stays the user's choice. The
// tools run with the data and configuration homes given here (TAVRIN_HOME
// moves them), so a test's home never touches the user's.
class XdgLinkHandler final : public platform::LinkHandler {
 public:
  static constexpr const char* fileName = "jp.fenwit.corvane.host.desktop";
  static constexpr const char* mimeType = "x-scheme-handler/tavrin-link";
  // Every desktop entry this application ever named starts so.
  static constexpr const char* ownPrefix = "jp.fenwit.corvane.host";

  struct Setup {
    std::filesystem::path dataHome;
    std::filesystem::path configHome;
    // $XDG_DATA_DIRS, where installed entries live.
    std::vector<std::filesystem::path> dataDirs;
    std::shared_ptr<ChildProcess> children;
    // The program the entry starts; nothing when it cannot be told.
    std::function<std::optional<std::filesystem::path>()> program;
  };

  explicit XdgLinkHandler(Setup setup) : setup_(std::move(setup)) {}

  std::string ensure() override;

  std::filesystem::path entry() const { return setup_.dataHome / "applications" / fileName; }
  // The entry's text for `program`.
  static std::string entryText(const std::filesystem::path& program);
  // $XDG_DATA_DIRS split, or the base directory rules' default (/usr/local/share, /usr/share) when unset.
  static std::vector<std::filesystem::path> dataDirsOf(const char* variable);

  // What the desktop's answer means for us.
  enum class Choice { none, ours, gone, other };
  Choice judge(const std::string& current) const;

 private:
  ChildProcess::Result xdgMime(std::vector<std::string> arguments) const;

  Setup setup_;
};

}  // namespace platform::linux
