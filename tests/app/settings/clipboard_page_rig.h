#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/settings/clipboard_page.h"
#include "core/manual_queue.h"
#include "platform/fake/defaults.h"
#include "platform/fake/file_dialog.h"
#include "platform/fake/global_hot_key.h"
#include "platform/fake/key_layout.h"
#include "platform/fake/key_monitor.h"

namespace qel::app::testing {

// The clipboard page over defaults in memory, the real hot key over a
// stand-in that refuses combinations held elsewhere, and a folder chooser
// the test answers. The test plays the main queue.
struct ClipboardPageRig {
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<platform::fake::Defaults> defaults = std::make_shared<platform::fake::Defaults>();
  std::shared_ptr<platform::fake::GlobalHotKey> key = std::make_shared<platform::fake::GlobalHotKey>();
  std::shared_ptr<ShelfHotKey> hotKey = ShelfHotKey::make(main, key, [] {});
  std::shared_ptr<platform::fake::FileDialog> dialog = std::make_shared<platform::fake::FileDialog>();
  std::shared_ptr<platform::fake::KeyMonitor> monitor = std::make_shared<platform::fake::KeyMonitor>();
  std::shared_ptr<platform::fake::KeyLayout> layout = std::make_shared<platform::fake::KeyLayout>();
  std::shared_ptr<ClipboardPage> model;
  int published = 0;
  std::shared_ptr<ClipboardPage::Listener> listening;

  ClipboardPageRig() {
    layout->setCharacter(9, "v");
    layout->setCharacter(0, "a");
    // The hot key follows its setting, as at launch, before the page.
    hotKey->follow(defaults);
    model = ClipboardPage::make({main, defaults, nullptr, hotKey, nullptr, dialog, {}});
    listening = model->listen([this] { ++published; });
  }

  // The folder chooser's open request answered with `folder` (none:
  // cancelled).
  bool answer(std::optional<std::filesystem::path> folder) { return dialog->answerFolder(std::move(folder)); }
};

}  // namespace qel::app::testing
