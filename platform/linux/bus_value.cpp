#include "platform/linux/bus_value.h"

#include <cstdint>

namespace platform::linux {

std::optional<BusValue> BusValue::read(sd_bus_message* message) {
  char type = 0;
  const char* contents = nullptr;
  if (sd_bus_message_peek_type(message, &type, &contents) <= 0) return std::nullopt;
  BusValue value;
  value.type = type;
  if (type == SD_BUS_TYPE_STRING || type == SD_BUS_TYPE_OBJECT_PATH || type == SD_BUS_TYPE_SIGNATURE) {
    const char* text = nullptr;
    if (sd_bus_message_read_basic(message, type, &text) < 0) return std::nullopt;
    value.text = text ? text : "";
    return value;
  }
  if (type == SD_BUS_TYPE_VARIANT || type == SD_BUS_TYPE_STRUCT || type == SD_BUS_TYPE_DICT_ENTRY ||
      type == SD_BUS_TYPE_ARRAY) {
    if (sd_bus_message_enter_container(message, type, contents) < 0) return std::nullopt;
    while (sd_bus_message_at_end(message, 0) == 0) {
      auto element = read(message);
      if (!element) return std::nullopt;
      value.elements.push_back(std::move(*element));
    }
    if (sd_bus_message_exit_container(message) < 0) return std::nullopt;
    return value;
  }
  // Every other basic kind fits eight bytes.
  uint64_t ignored = 0;
  if (sd_bus_message_read_basic(message, type, &ignored) < 0) return std::nullopt;
  return value;
}

const BusValue& BusValue::unwrapped() const {
  const BusValue* value = this;
  while (value->type == SD_BUS_TYPE_VARIANT && value->elements.size() == 1) value = &value->elements.front();
  return *value;
}

std::string BusValue::textAt(size_t index) const {
  const auto& record = unwrapped();
  if (index >= record.elements.size()) return {};
  return record.elements[index].unwrapped().text;
}

}  // namespace platform::linux
