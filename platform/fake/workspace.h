#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/workspace.h"

namespace platform::fake {

// A scripted desktop: the front application, whether the desktop can be
// shown, and whether it is shown now; what was opened and revealed.
class Workspace final : public platform::Workspace {
 public:
  std::optional<std::string> frontApplication() override {
    std::lock_guard lock(mutex_);
    return front_;
  }
  bool canShowDesktop() override {
    std::lock_guard lock(mutex_);
    return canShowDesktop_;
  }
  bool toggleShowDesktop() override {
    std::lock_guard lock(mutex_);
    if (!canShowDesktop_) return false;
    showingDesktop_ = !showingDesktop_;
    return true;
  }

  Opened open(const std::string& url) override {
    std::lock_guard lock(mutex_);
    if (!opens_) return Opened::failed;
    if (!hasProgram_) return Opened::noProgram;
    if (browserFails_) return Opened::browserFailed;
    opened_.push_back(url);
    return Opened::taken;
  }
  // false: the desktop's opener cannot be started, nothing is opened.
  void setOpens(bool opens) {
    std::lock_guard lock(mutex_);
    opens_ = opens;
  }
  // false: the opener runs but says no program takes what it is given.
  void setHasProgram(bool has) {
    std::lock_guard lock(mutex_);
    hasProgram_ = has;
  }
  // true: the opener starts the browser the session names, which fails.
  void setBrowserFails(bool fails) {
    std::lock_guard lock(mutex_);
    browserFails_ = fails;
  }
  // With setOpens(false) nothing can show a folder either.
  bool reveal(const std::filesystem::path& file) override {
    std::lock_guard lock(mutex_);
    if (!opens_) return false;
    revealed_.push_back(file);
    return true;
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::vector<std::filesystem::path> revealed() const {
    std::lock_guard lock(mutex_);
    return revealed_;
  }

  // Names on disk unless scripted; types only as scripted.
  std::string displayName(const std::filesystem::path& folder) override {
    std::lock_guard lock(mutex_);
    const auto found = displayNames_.find(folder);
    return found == displayNames_.end() ? nameOnDisk(folder) : found->second;
  }
  std::string mimeType(const std::string& extension) override {
    std::lock_guard lock(mutex_);
    typesAsked_.push_back(extension);
    const auto found = mimeTypes_.find(extension);
    return found == mimeTypes_.end() ? std::string(unknownType) : found->second;
  }
  void setDisplayName(const std::filesystem::path& folder, std::string name) {
    std::lock_guard lock(mutex_);
    displayNames_[folder] = std::move(name);
  }
  // Matched exactly: the caller decides the case.
  void setMimeType(const std::string& extension, std::string type) {
    std::lock_guard lock(mutex_);
    mimeTypes_[extension] = std::move(type);
  }
  std::vector<std::string> typesAsked() const {
    std::lock_guard lock(mutex_);
    return typesAsked_;
  }
  // The program scripted for the link's scheme (the text before ":").
  std::optional<std::string> linkApplication(const std::string& url) override {
    std::lock_guard lock(mutex_);
    linksAsked_.push_back(url);
    const auto colon = url.find(':');
    const auto found = linkApps_.find(colon == std::string::npos ? std::string() : url.substr(0, colon));
    if (found == linkApps_.end()) return std::nullopt;
    return found->second;
  }
  void setLinkApplication(const std::string& scheme, std::optional<std::string> program) {
    std::lock_guard lock(mutex_);
    if (program)
      linkApps_[scheme] = *program;
    else
      linkApps_.erase(scheme);
  }
  std::vector<std::string> linksAsked() const {
    std::lock_guard lock(mutex_);
    return linksAsked_;
  }

  // Windows: the one in front (none: ours or none), those that exist and
  // are full screen, the activations asked, and the left button.
  std::optional<WindowId> frontWindow() override {
    std::lock_guard lock(mutex_);
    return frontWindow_;
  }
  bool activate(WindowId window) override {
    std::lock_guard lock(mutex_);
    if (!windows_.count(window)) return false;
    activated_.push_back(window);
    return true;
  }
  bool exists(WindowId window) override {
    std::lock_guard lock(mutex_);
    return windows_.count(window) != 0;
  }
  bool fullScreen(WindowId window) override {
    std::lock_guard lock(mutex_);
    const auto found = windows_.find(window);
    return found != windows_.end() && found->second;
  }
  bool leftButtonDown() override {
    std::lock_guard lock(mutex_);
    return leftButton_;
  }
  // Adds (or changes) a window; `front` makes it the one in front.
  void setWindow(WindowId window, bool fullScreen = false, bool front = true) {
    std::lock_guard lock(mutex_);
    windows_[window] = fullScreen;
    if (front) frontWindow_ = window;
  }
  void closeWindow(WindowId window) {
    std::lock_guard lock(mutex_);
    windows_.erase(window);
    if (frontWindow_ == window) frontWindow_.reset();
  }
  // None: this process's window (or none) is in front.
  void setFrontWindow(std::optional<WindowId> window) {
    std::lock_guard lock(mutex_);
    frontWindow_ = window;
  }
  void setLeftButton(bool down) {
    std::lock_guard lock(mutex_);
    leftButton_ = down;
  }
  std::vector<WindowId> activated() const {
    std::lock_guard lock(mutex_);
    return activated_;
  }

  void setFrontApplication(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    front_ = std::move(name);
  }
  void setCanShowDesktop(bool can) {
    std::lock_guard lock(mutex_);
    canShowDesktop_ = can;
  }
  bool showingDesktop() const {
    std::lock_guard lock(mutex_);
    return showingDesktop_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> front_;
  bool canShowDesktop_ = true;
  bool showingDesktop_ = false;
  bool opens_ = true;
  bool hasProgram_ = true;
  bool browserFails_ = false;
  std::vector<std::string> opened_;
  std::vector<std::filesystem::path> revealed_;
  std::map<std::filesystem::path, std::string> displayNames_;
  std::map<std::string, std::string> mimeTypes_;
  std::vector<std::string> typesAsked_;
  std::map<std::string, std::string> linkApps_;
  std::vector<std::string> linksAsked_;
  std::optional<WindowId> frontWindow_;
  std::map<WindowId, bool> windows_;
  std::vector<WindowId> activated_;
  bool leftButton_ = false;
};

}  // namespace platform::fake
