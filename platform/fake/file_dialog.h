#pragma once

#include <deque>
#include <utility>

#include "platform/file_dialog.h"

namespace platform::fake {

// Keeps every request open until the test answers it, oldest first; an
// answer for a dialog nobody asked for is refused (false).
class FileDialog final : public platform::FileDialog {
 public:
  void chooseFolder(const FolderRequest& request,
                    std::function<void(std::optional<std::filesystem::path>)> chosen) override {
    folderRequests.push_back(request);
    folders_.push_back(std::move(chosen));
  }
  void askWhereToSave(const SaveRequest& request, std::function<void(std::optional<Saved>)> chosen) override {
    saveRequests.push_back(request);
    saves_.push_back(std::move(chosen));
  }

  bool answerFolder(std::optional<std::filesystem::path> folder) { return answer(folders_, std::move(folder)); }
  bool answerSave(std::optional<Saved> saved) { return answer(saves_, std::move(saved)); }
  size_t open() const { return folders_.size() + saves_.size(); }

  std::deque<FolderRequest> folderRequests;
  std::deque<SaveRequest> saveRequests;

 private:
  template <typename Queue, typename Value>
  static bool answer(Queue& queue, Value value) {
    if (queue.empty()) return false;
    auto chosen = std::move(queue.front());
    queue.pop_front();
    if (chosen) chosen(std::move(value));
    return true;
  }

  std::deque<std::function<void(std::optional<std::filesystem::path>)>> folders_;
  std::deque<std::function<void(std::optional<Saved>)>> saves_;
};

}  // namespace platform::fake
