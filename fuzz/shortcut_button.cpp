// Shortcut button lists as the device reads them from its settings: any bytes
// give a list of at most 16 buttons, and that list writes back to bytes that
// read as the same list.
#include <cstdint>
#include <optional>

#include "device/keyboard/shortcut_button.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tavrin::ShortcutButton;
  const auto buttons = ShortcutButton::decodeList(tavrin::Bytes(data, data + size));
  FUZZ_CHECK(buttons.size() <= ShortcutButton::maxCount);
  const auto written = ShortcutButton::encodeList(buttons);
  FUZZ_CHECK(written.has_value());
  FUZZ_CHECK(ShortcutButton::decodeList(written) == buttons);
  return 0;
}
