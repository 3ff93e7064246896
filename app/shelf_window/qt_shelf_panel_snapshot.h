#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/settings/link_settings_model.h"
#include "app/shelf_window/shelf_panel_model.h"
#include "core/clock.h"
#include "core/text.h"
#include "hostkit/api/shelf_access.h"
#include "platform/defaults.h"
#include "platform/image_codec.h"

namespace qel::app {

// The screenshot run of the clipboard window: a throw-away shelf filled with
// sample rows on a clock of its own, the window's model over it (no other
// hosts, its status "待機中: 100.64.0.1"), and 15 pictures in each
// appearance (light, dark, turned dark while open, the desktop's light and
// dark): both sides of the window, the item window of each kind, every
// settings page, the settings window and the connection view.
// It never touches the user's shelf, clipboard, other hosts or settings: it
// starts from the user's defaults and keeps what it changes (the window's
// side, the settings page) in memory. Needs the Qt application; GUI thread.
class ShelfPanelSnapshot {
 public:
  // One sample's moment: 3 days after the clock's start (T).
  static constexpr double span = 259200;
  static constexpr const char* folderPrefix = "tavrin-shelf-snapshot-";
  static constexpr const char* status = "待機中: 100.64.0.1";
  // The plain link the sample's pairing code holds (a token of 32 "k"); the
  // shelf's connection row holds it named.
  static std::string sampleLink() { return "corvane://100.64.0.1:8765/#t=" + std::string(32, 'k'); }

  struct Setup {
    // Where the pictures go (made with its parents; a failure is ignored).
    std::filesystem::path output;
    // This user's private temporary folder: the sample shelf's folder and
    // the sample files are made there, and the folder is removed at the end.
    std::filesystem::path temporary;
    std::shared_ptr<platform::Defaults> defaults;
    std::shared_ptr<platform::ImageCodec> codec;
    // Heard after each picture of the clipboard window or the item window
    // is written, with its file name and the model as drawn (for tests).
    std::function<void(const std::string& file, const ShelfPanelModel& model)> drew;
  };

  // Renders every picture and removes the sample shelf. The process's exit
  // status: 0, whatever could not be written.
  static int run(Setup setup);

  // The sample picture: 800 × 500, a gradient from teal to indigo at 30°
  // with a white rounded rectangle on it; PNG, or nothing.
  static std::optional<tavrin::Bytes> samplePicture();
  // The settings the settings pictures show, on `main`: every setting as
  // when absent, started at login, screen capture allowed, input not.
  static std::shared_ptr<LinkSettingsModel> sampleSettings(tavrin::QueuePtr main);
  // Stores the sample rows on `shelf`, moving `clock` to each row's moment
  // and at last to T = start + span; the sample files are written in
  // `temporary` first and moved in.
  class SampleClock;
  static void fill(api::ShelfAccess& shelf, SampleClock& clock, const std::filesystem::path& temporary);
};

// A clock that stands still where it is set.
class ShelfPanelSnapshot::SampleClock final : public tavrin::Clock {
 public:
  explicit SampleClock(double now) : now_(now) {}
  double uptime() const override { return now_.load(); }
  double now() const override { return now_.load(); }
  void set(double now) { now_.store(now); }

 private:
  std::atomic<double> now_;
};

}  // namespace qel::app
