#include "core/client_message.h"

namespace tavrin {

std::string_view ClientMessage::caseName() const {
  return std::visit([](const auto& message) { return std::string_view(std::decay_t<decltype(message)>::wireName); },
                    value);
}

std::optional<wire::OrderedJson> ClientMessage::toJson() const { return wire::toJson(*this); }

std::optional<std::string> ClientMessage::encode() const { return wire::encode(*this); }

std::optional<ClientMessage> ClientMessage::fromJson(const wire::Json& json, std::string* error) {
  try {
    ClientMessage message;
    if (wire::readCase(json, message.value, error)) return message;
  } catch (const nlohmann::json::exception&) {
    if (error) *error = "The message does not decode.";
  }
  return std::nullopt;
}

std::optional<ClientMessage> ClientMessage::decode(std::string_view text, std::string* error) {
  const auto json = wire::parse(text);
  if (!json) {
    if (error) *error = "The data is not a valid JSON text.";
    return std::nullopt;
  }
  return fromJson(*json, error);
}

}  // namespace tavrin
