#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// The desktop's file dialogs: where to keep something. A dialog is
// window-modal on the given parent window (an X window number of one of this
// application's own windows) while that window is shown; with no parent, or
// one that is not ours or not shown, it is a window of its own, activated.
// Main thread only; the answer comes there once, after the dialog closed,
// and nothing is answered for a dialog still open when the dialogs end.
class FileDialog {
 public:
  struct FolderRequest {
    // The line above the list ("…を選んでください").
    std::string message;
    // The accepting button's text.
    std::string prompt;
    // Where the dialog starts; a folder that does not exist starts it in the
    // home folder.
    std::filesystem::path start;
    uint64_t parentWindow = 0;
  };
  struct SaveRequest {
    // The file name proposed in the name field.
    std::string proposedName;
    std::filesystem::path start;
    // A check box under the list with this text; empty: none.
    std::string checkBox;
    uint64_t parentWindow = 0;
  };
  struct Saved {
    // The chosen file: its folder exists; the file may, and the user agreed
    // to replace it.
    std::filesystem::path file;
    // Whether the check box was checked (false without one).
    bool checked = false;
  };

  virtual ~FileDialog() = default;
  // One existing folder, or nothing when cancelled.
  virtual void chooseFolder(const FolderRequest& request,
                            std::function<void(std::optional<std::filesystem::path>)> chosen) = 0;
  // Where to save one file, or nothing when cancelled.
  virtual void askWhereToSave(const SaveRequest& request, std::function<void(std::optional<Saved>)> chosen) = 0;
};

}  // namespace platform
