#pragma once

#include <systemd/sd-bus.h>

#include <optional>
#include <string>
#include <vector>

namespace platform::linux {

// One value of a D-Bus message read whole, for the serialised records of
// input method frameworks: text kinds keep their text, containers their
// elements, other basic kinds only their type.
struct BusValue {
  char type = 0;
  std::string text;
  std::vector<BusValue> elements;

  // Reads the next complete value; none when the message ends or is broken.
  static std::optional<BusValue> read(sd_bus_message* message);
  // Looks through variants to what they hold.
  const BusValue& unwrapped() const;
  // The text of element `index` of a structure (through variants); empty
  // when there is no such text element.
  std::string textAt(size_t index) const;
};

}  // namespace platform::linux
