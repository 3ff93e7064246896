#include "platform/linux/xdg_login_item.h"

#include <sstream>
#include <system_error>

#include "core/bounded_file.h"
#include "platform/atomic_file.h"

namespace platform::linux {

XdgLoginItem::XdgLoginItem(std::filesystem::path autostart,
                           std::function<std::optional<std::filesystem::path>()> program)
    : autostart_(std::move(autostart)), program_(std::move(program)) {}

std::optional<std::filesystem::path> XdgLoginItem::runningProgram() {
  std::error_code error;
  auto target = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || target.empty()) return std::nullopt;
  return target;
}

std::string XdgLoginItem::execLine(const std::filesystem::path& program) {
  // The argument is always quoted whole; inside the quotes '"', '`', '$'
  // and '\' take a backslash, and '%' is doubled so it is no field code.
  std::string quoted = "\"";
  for (const char c : program.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // Then the rule of every string value: backslashes and line breaks are
  // escaped once more.
  std::string line;
  for (const char c : quoted) {
    if (c == '\\') {
      line += "\\\\";
    } else if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\t') {
      line += "\\t";
    } else {
      line += c;
    }
  }
  return line;
}

bool XdgLoginItem::enabled() const {
  // A desktop entry is a few lines: a file far larger is read no further
  // than the bound and counts as no entry.
  constexpr size_t maxEntryBytes = 64 << 10;
  const auto read = tavrin::BoundedRead::of(entry(), maxEntryBytes);
  if (read.outcome != tavrin::BoundedRead::Outcome::read) return false;
  std::istringstream file(read.bytes);
  bool inEntry = false;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    auto trim = [](std::string text) {
      const auto first = text.find_first_not_of(" \t");
      const auto last = text.find_last_not_of(" \t");
      return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    };
    if (trim(line.substr(0, equals)) == "Hidden" && trim(line.substr(equals + 1)) == "true") return false;
  }
  return true;
}

std::optional<std::string> XdgLoginItem::setEnabled(bool enabled) {
  std::error_code error;
  if (!enabled) {
    std::filesystem::remove(entry(), error);
    if (error) return "cannot remove " + entry().string() + ": " + error.message();
    return std::nullopt;
  }
  const auto program = program_ ? program_() : std::nullopt;
  if (!program) return std::string("cannot tell which program is running");
  std::filesystem::create_directories(autostart_, error);
  if (error) return "cannot make " + autostart_.string() + ": " + error.message();
  std::ostringstream contents;
  contents << "[Desktop Entry]\n"
           << "Type=Application\n"
           << "Name=Tavrin Veru\n"
           << "Exec=" << execLine(*program) << "\n"
           << "Terminal=false\n"
           << "X-GNOME-Autostart-enabled=true\n";
  if (auto failed = writeFileAtomically(entry(), contents.str(), 0644); !failed.empty()) return failed;
  return std::nullopt;
}

}  // namespace platform::linux
