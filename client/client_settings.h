#pragma once

#include <optional>
#include <string>

#include "core/input_vocabulary.h"
#include "core/quality_preset.h"

namespace tavrin::client {

// The user's settings as the session reads them. The session keeps no copy
// beyond what it last sent to the host; it asks again each time.
class ClientSettings {
 public:
  virtual ~ClientSettings() = default;
  virtual QualityMode qualityMode() const = 0;
  virtual std::optional<KeyboardLayoutKind> keyboardLayout() const = 0;
  virtual bool shareClipboard() const = 0;
  virtual bool shareClipboardImages() const = 0;
  virtual bool skipImagesOnExpensiveNetwork() const = 0;
  virtual bool soundOn() const = 0;
  // A sound delay ceiling of 0.15 s instead of 0.45 s.
  virtual bool lowSoundDelay() const = 0;
  virtual bool writesLatencyLog() const = 0;
  // The display remembered for a host: "all", a display id in decimal, or
  // anything else for the main display.
  virtual std::string displayKey(const std::string& host) const = 0;
  // This device's name in the greeting.
  virtual std::optional<std::string> deviceName() const { return std::nullopt; }
};

// Settings held as plain values, for tests and simple callers.
struct StoredClientSettings final : ClientSettings {
  QualityMode quality = QualityMode::automatic;
  std::optional<KeyboardLayoutKind> layout{};
  bool clipboard = true;
  bool clipboardImages = true;
  bool skipImagesWhenExpensive = true;
  bool sound = true;
  bool lowDelay = false;
  bool latencyLog = false;
  std::string display{};
  std::optional<std::string> name{};

  QualityMode qualityMode() const override { return quality; }
  std::optional<KeyboardLayoutKind> keyboardLayout() const override { return layout; }
  bool shareClipboard() const override { return clipboard; }
  bool shareClipboardImages() const override { return clipboardImages; }
  bool skipImagesOnExpensiveNetwork() const override { return skipImagesWhenExpensive; }
  bool soundOn() const override { return sound; }
  bool lowSoundDelay() const override { return lowDelay; }
  bool writesLatencyLog() const override { return latencyLog; }
  std::string displayKey(const std::string&) const override { return display; }
  std::optional<std::string> deviceName() const override { return name; }
};

}  // namespace tavrin::client
