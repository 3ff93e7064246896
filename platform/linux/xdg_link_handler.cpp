#include "platform/linux/xdg_link_handler.h"

#include <sstream>
#include <system_error>

#include "core/bounded_file.h"
#include "platform/atomic_file.h"
#include "platform/linux/xdg_login_item.h"

namespace platform::linux {

namespace {

// The entry as it stands; empty when it is no file or larger than any entry
// of ours, which is then written anew.
std::string readEntry(const std::filesystem::path& path) {
  constexpr size_t maxEntryBytes = 64 << 10;
  auto read = tavrin::BoundedRead::of(path, maxEntryBytes);
  return read.outcome == tavrin::BoundedRead::Outcome::read ? std::move(read.bytes) : std::string();
}

std::string firstLine(const std::string& text) {
  auto line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

// The program as the Exec line's first argument: bare when nothing in its
// path needs the quotes (xdg-open's own launcher takes the first word as it
// stands), else quoted by the desktop-entry rules.
std::string execProgram(const std::filesystem::path& program) {
  const std::string text = program.string();
  if (text.find_first_of(" \t\n\"'\\><~|&;$*?#()`=") != std::string::npos) return XdgLoginItem::execLine(program);
  std::string bare;
  for (const char c : text) {
    if (c == '%') bare += '%';
    bare += c;
  }
  return bare;
}

std::string failure(const ChildProcess::Result& result) {
  switch (result.end) {
    case ChildProcess::Result::End::exited:
      return "exit status " + std::to_string(result.exitCode);
    case ChildProcess::Result::End::signalled:
      return "signal " + std::to_string(result.signal);
    case ChildProcess::Result::End::timedOut:
      return "no answer in time";
    case ChildProcess::Result::End::outputTooLarge:
      return "too much output";
    case ChildProcess::Result::End::stopped:
      return "ended as the host stops";
    case ChildProcess::Result::End::notStarted:
      break;
  }
  return result.error.empty() ? "not started" : result.error;
}

}  // namespace

std::string XdgLinkHandler::entryText(const std::filesystem::path& program) {
  std::ostringstream text;
  text << "[Desktop Entry]\n"
       << "Type=Application\n"
       << "Name=Tavrin Veru\n"
       << "Comment=手元の機器からこのパソコンを操作します。\n"
       << "Exec=" << execProgram(program) << " %u\n"
       << "Icon=jp.fenwit.corvane.host\n"
       << "Categories=Network;RemoteAccess;\n"
       << "MimeType=" << mimeType << ";\n"
       << "StartupNotify=false\n"
       << "Terminal=false\n";
  return text.str();
}

std::vector<std::filesystem::path> XdgLinkHandler::dataDirsOf(const char* variable) {
  std::string list = variable && *variable ? variable : "/usr/local/share:/usr/share";
  std::vector<std::filesystem::path> dirs;
  std::istringstream parts(list);
  for (std::string part; std::getline(parts, part, ':');)
    if (!part.empty() && part.front() == '/') dirs.emplace_back(part);
  return dirs;
}

XdgLinkHandler::Choice XdgLinkHandler::judge(const std::string& current) const {
  if (current.empty()) return Choice::none;
  if (current.starts_with(ownPrefix)) return Choice::ours;
  // A name with a slash or a dot path is no desktop file ID the desktop
  // could have written: nobody's live choice.
  if (current.find('/') != std::string::npos || current.starts_with(".")) return Choice::gone;
  std::vector<std::filesystem::path> folders{setup_.dataHome};
  folders.insert(folders.end(), setup_.dataDirs.begin(), setup_.dataDirs.end());
  // A desktop file ID stands for a file in an applications folder, its
  // dashes perhaps for sub-folders.
  std::string nested = current;
  for (auto& c : nested)
    if (c == '-') c = '/';
  for (const auto& folder : folders) {
    std::error_code error;
    if (std::filesystem::is_regular_file(folder / "applications" / current, error) ||
        std::filesystem::is_regular_file(folder / "applications" / nested, error))
      return Choice::other;
  }
  return Choice::gone;
}

ChildProcess::Result XdgLinkHandler::xdgMime(std::vector<std::string> arguments) const {
  // Through env: the homes given here, whatever this process's own say.
  ChildProcess::Command command;
  command.program = "env";
  command.arguments = {"XDG_DATA_HOME=" + setup_.dataHome.string(), "XDG_CONFIG_HOME=" + setup_.configHome.string(),
                       "xdg-mime"};
  command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
  command.timeout = 15;
  command.outputLimit = 64 * 1024;
  return setup_.children->run(command);
}

std::string XdgLinkHandler::ensure() {
  const auto program = setup_.program ? setup_.program() : std::nullopt;
  if (!program) return "cannot tell which program is running; copy links are not registered";
  if (!setup_.children) return "no way to run xdg-mime; copy links are not registered";
  // The desktop's choice before our entry could answer for itself.
  const auto query = xdgMime({"query", "default", mimeType});
  if (!query.succeeded()) return "xdg-mime query failed (" + failure(query) + "); copy links are not registered";
  const auto current = firstLine(query.output);
  const auto choice = judge(current);

  // The entry names the program that runs now, whatever the choice: a
  // handler the user picks later finds it.
  const auto text = entryText(*program);
  std::error_code error;
  std::string wrote;
  if (readEntry(entry()) != text) {
    std::filesystem::create_directories(entry().parent_path(), error);
    if (error) return "cannot make " + entry().parent_path().string() + ": " + error.message();
    if (auto failed = writeFileAtomically(entry(), text, 0644); !failed.empty()) return failed;
    wrote = "; wrote " + entry().string();
  }
  if (choice == Choice::other)
    return std::string(mimeType) + " opens with " + current + ", the user's choice: left as it is" + wrote;

  const auto set = xdgMime({"default", fileName, mimeType});
  if (!set.succeeded()) return "xdg-mime default failed (" + failure(set) + "); copy links are not registered" + wrote;
  const char* before = choice == Choice::none ? "none" : choice == Choice::ours ? current.c_str() : nullptr;
  return std::string("registered ") + fileName + " (" + program->string() + ") for " + mimeType +
         " (before: " + (before ? std::string(before) : current + ", gone") + ")" + wrote;
}

}  // namespace platform::linux
