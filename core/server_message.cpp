#include "core/server_message.h"

namespace tavrin {

std::string_view ServerMessage::caseName() const { return wire::caseName(value); }

std::optional<std::string> ServerMessage::encode() const { return wire::encode(*this); }

std::optional<ServerMessage> ServerMessage::decode(std::string_view text, std::string* error) {
  return wire::decodeMessage<ServerMessage>(text, error);
}

}  // namespace tavrin
