#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/fit_size.h"
#include "core/input_vocabulary.h"
#include "core/stream_config.h"
#include "core/wire_coding.h"

namespace tavrin {

// The first message of a device's session: the host's token and the
// device's wishes for the stream.
struct ClientHello {
  // The display identifier that asks for all displays at once.
  static constexpr uint32_t allDisplays = 4294967295u;

  std::string token{};
  StreamConfig config{};
  std::optional<KeyboardLayoutKind> layout{};
  std::optional<uint32_t> display{};  // absent: the host takes 0
  std::optional<std::string> name{};
  std::optional<bool> cursorShapes{};  // true: pointer shapes as pictures
  std::optional<FitSize> fit{};

  bool operator==(const ClientHello&) const = default;

  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("token", self.token);
    v("config", self.config);
    v("layout", self.layout);
    v("display", self.display);
    v("name", self.name);
    v("cursorShapes", self.cursorShapes);
    v("fit", self.fit);
  }
};

}  // namespace tavrin
