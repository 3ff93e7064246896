#pragma once

#include "platform/file_dialog.h"

namespace platform::qt {

// The file dialogs over Qt's own (non-native) QFileDialog, so that a check
// box can join the save dialog and every desktop shows the same one.
class QtFileDialog final : public FileDialog {
 public:
  void chooseFolder(const FolderRequest& request,
                    std::function<void(std::optional<std::filesystem::path>)> chosen) override;
  void askWhereToSave(const SaveRequest& request, std::function<void(std::optional<Saved>)> chosen) override;
};

}  // namespace platform::qt
