#include "core/client_message.h"

namespace tavrin {

std::string_view ClientMessage::caseName() const { return wire::caseName(value); }

std::optional<wire::OrderedJson> ClientMessage::toJson() const { return wire::toJson(*this); }

std::optional<std::string> ClientMessage::encode() const { return wire::encode(*this); }

std::optional<ClientMessage> ClientMessage::fromJson(const wire::Json& json, std::string* error) {
  return wire::messageFromJson<ClientMessage>(json, error);
}

std::optional<ClientMessage> ClientMessage::decode(std::string_view text, std::string* error) {
  return wire::decodeMessage<ClientMessage>(text, error);
}

}  // namespace tavrin
