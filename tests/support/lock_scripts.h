#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_home.h"

namespace tavrin::test {

// Stand-ins of the session's lock commands, as shell scripts in a temporary
// folder: each appends its name and arguments to one record file, then runs
// the rest of its body.
class LockScripts {
 public:
  // Writes the script `name` (an executable file) and returns its path.
  std::string write(const std::string& name, const std::string& body = "exit 0") {
    const auto path = folder_.root() / name;
    std::ofstream(path) << "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" << record().string() << "'\n"
                        << body << "\n";
    chmod(path.c_str(), 0700);
    return path.string();
  }
  // A path where no program is.
  std::string missing(const std::string& name) const { return (folder_.root() / ("no-" + name)).string(); }
  std::filesystem::path file(const std::string& name) const { return folder_.root() / name; }
  std::filesystem::path record() const { return folder_.root() / "record"; }
  // What the scripts ran, one line each.
  std::string ran() const {
    std::ifstream in(record());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  TempHome folder_;
};

}  // namespace tavrin::test
