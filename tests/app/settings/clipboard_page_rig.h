#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/settings/link_settings_model.h"
#include "core/manual_queue.h"
#include "platform/fake/key_layout.h"
#include "platform/fake/key_monitor.h"

namespace qel::app::testing {

// The settings model with an owner stand-in that carries the clipboard
// page's changes out the way the application does: the hot key is taken
// when another program holds it, the folder chooser confirms `chosen` (or
// is cancelled when that is empty). Every call is written to `calls`.
struct ClipboardPageRig {
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  std::shared_ptr<LinkSettingsModel> model = LinkSettingsModel::make(main, nullptr);
  std::shared_ptr<platform::fake::KeyMonitor> monitor = std::make_shared<platform::fake::KeyMonitor>();
  std::shared_ptr<platform::fake::KeyLayout> layout = std::make_shared<platform::fake::KeyLayout>();
  LinkSettingsModel::State truth;
  std::set<std::string> heldElsewhere;
  std::optional<std::filesystem::path> chosen;
  std::vector<std::string> calls;

  ClipboardPageRig() {
    layout->setCharacter(9, "v");
    layout->setCharacter(0, "a");
    model->read = [this] {
      calls.push_back("read");
      return truth;
    };
    model->change = [this](const LinkSetting& setting) { apply(setting); };
    model->pauseHotKey = [this](bool pause) { calls.push_back(pause ? "pause:1" : "pause:0"); };
    model->chooseSaveFolder = [this] {
      calls.push_back("choose");
      if (!chosen) return;
      apply(link_setting::SaveFolder{chosen});
      apply(link_setting::AsksEachTime{false});
    };
    model->reload();
    calls.clear();
  }

  void apply(const LinkSetting& setting) {
    if (const auto* key = std::get_if<link_setting::HotKey>(&setting)) {
      calls.push_back("hotKey:" + key->value.text());
      truth.hotKey = key->value;
      truth.hotKeyTaken = !key->value.isOff() && heldElsewhere.contains(key->value.text());
    } else if (const auto* folder = std::get_if<link_setting::SaveFolder>(&setting)) {
      calls.push_back("saveFolder:" + (folder->value ? folder->value->string() : std::string("none")));
      truth.saveFolder = folder->value;
    } else if (const auto* asks = std::get_if<link_setting::AsksEachTime>(&setting)) {
      calls.push_back(asks->value ? "asks:1" : "asks:0");
      truth.asksEachTime = asks->value;
    } else if (const auto* keeps = std::get_if<link_setting::ShelfKeepsNothing>(&setting)) {
      calls.push_back(keeps->value ? "keepsNothing:1" : "keepsNothing:0");
      truth.shelfKeepsNothing = keeps->value;
    } else if (const auto* notify = std::get_if<link_setting::Notify>(&setting)) {
      calls.push_back(notify->value ? "notify:1" : "notify:0");
      truth.notify = notify->value;
    }
  }
};

}  // namespace qel::app::testing
