// The checks a host applies to a device's message before acting on it: values
// out of range are clamped, and a message that cannot be acted on safely is
// dropped. Pure: no state, no clock, no logging.

#include <cmath>

#include "core/audio_packet.h"
#include "core/client_message.h"
#include "core/connection_target.h"
#include "core/file_notice.h"
#include "core/host_network.h"
#include "core/shelf_item.h"
#include "core/shelf_peer.h"
#include "core/text.h"
#include "core/wire_limits.h"

namespace tavrin {
namespace {

using Result = std::optional<ClientMessage>;
namespace m = client_messages;

// Characters are grapheme clusters. No text has more of them than bytes, so a
// text no longer than the limit in bytes needs no counting.
bool withinCharacters(std::string_view s, size_t limit) { return s.size() <= limit || text::graphemeCount(s) <= limit; }

bool withinBytes(std::string_view s, int64_t limit) { return static_cast<int64_t>(s.size()) <= limit; }

bool isSourceName(std::string_view s) { return withinCharacters(s, ShelfItem::maxNameLength); }

double clampDelta(double v) {
  if (v <= -Wire::maxPointerDelta) return -Wire::maxPointerDelta;
  if (v > Wire::maxPointerDelta) return Wire::maxPointerDelta;
  return v;
}

double clampFraction(double v) {
  if (v <= 0) return 0;
  if (v > 1) return 1;
  return v;
}

bool isValidFit(const std::optional<FitSize>& size) { return !size || size->validated().has_value(); }

// Cases without a rule pass unchanged.
template <class T>
Result checked(const T& message) {
  return ClientMessage(message);
}

Result checked(const m::Hello& message) {
  if (isValidFit(message.hello.fit)) return ClientMessage(message);
  auto copy = message;
  copy.hello.fit.reset();
  return ClientMessage(std::move(copy));
}

Result checked(const m::Move& message) {
  if (!std::isfinite(message.dx) || !std::isfinite(message.dy)) return std::nullopt;
  return ClientMessage(m::Move{clampDelta(message.dx), clampDelta(message.dy)});
}

Result checked(const m::MoveTo& message) {
  if (!std::isfinite(message.x) || !std::isfinite(message.y)) return std::nullopt;
  return ClientMessage(m::MoveTo{clampFraction(message.x), clampFraction(message.y)});
}

Result checked(const m::Scroll& message) {
  if (!std::isfinite(message.dx) || !std::isfinite(message.dy)) return std::nullopt;
  return ClientMessage(m::Scroll{clampDelta(message.dx), clampDelta(message.dy), message.phase});
}

Result checked(const m::Key& message) {
  if (message.code >= 128) return std::nullopt;
  return ClientMessage(message);
}

Result checked(const m::Text& message) {
  if (!withinCharacters(message.text, Wire::maxTextLength)) return std::nullopt;
  return ClientMessage(message);
}

Result checked(const m::Config& message) { return ClientMessage(m::Config{message.config.clamped()}); }

Result checked(const m::Clipboard& message) {
  if (!withinBytes(message.text, Wire::maxClipboardBytes)) return std::nullopt;
  return ClientMessage(message);
}

Result checked(const m::Audio& message) {
  int64_t kbps = message.kbps;
  if (kbps <= 0) {
    kbps = 0;
  } else if (kbps < AudioPacket::minKbps) {
    kbps = AudioPacket::minKbps;
  } else if (kbps > AudioPacket::maxKbps) {
    kbps = AudioPacket::maxKbps;
  }
  return ClientMessage(m::Audio{kbps});
}

Result checked(const m::ShelfPutText& message) {
  if (!withinBytes(message.text, Wire::maxClipboardBytes) || !isSourceName(message.from)) return std::nullopt;
  return ClientMessage(message);
}

Result checked(const m::ShelfPutImage& message) {
  if (!isSourceName(message.from)) return std::nullopt;
  return ClientMessage(message);
}

Result checked(const m::ShelfPutFile& message) {
  if (!isSourceName(message.from) || !ShelfItem::isFileName(message.name) || message.bytes < 0 ||
      message.bytes > ShelfItem::maxFileBytes)
    return std::nullopt;
  return ClientMessage(message);
}

Result checked(const m::ShelfPeerAsk& message) {
  if (!ShelfPeer::isID(message.id) || !isSourceName(message.name)) return std::nullopt;
  return ClientMessage(message);
}

// The host later dials this address and presents the pass to it, so the
// address must be a usable host name or IPv4 address and a real port.
Result checked(const m::ShelfPeerAdd& message) {
  if (!ShelfPeer::isID(message.id) || !isSourceName(message.name) || !ConnectionTarget::isValidHost(message.host) ||
      message.port == 0 || !ShelfPeer::isPass(message.pass))
    return std::nullopt;
  return ClientMessage(message);
}

Result checked(const m::ShelfPeerRemove& message) {
  if (!ShelfPeer::isID(message.id)) return std::nullopt;
  return ClientMessage(message);
}

Result checked(const m::ShelfWake& message) {
  if (!HostNetwork::isMAC(message.mac)) return std::nullopt;
  return ClientMessage(message);
}

Result checked(const m::ShelfNotify& message) {
  if (!FileNotice::isToken(message.token) || !FileNotice::isKey(message.key) ||
      (message.topic && !FileNotice::isTopic(*message.topic)))
    return std::nullopt;
  return ClientMessage(message);
}

Result checked(const m::Fit& message) {
  if (!isValidFit(message.size)) return std::nullopt;
  return ClientMessage(message);
}

Result checked(const m::Unlock& message) {
  if (message.password.empty() || !withinBytes(message.password, Wire::maxUnlockPasswordBytes)) return std::nullopt;
  return ClientMessage(message);
}

}  // namespace

std::optional<ClientMessage> ClientMessage::validated() const {
  return std::visit([](const auto& message) { return checked(message); }, value);
}

}  // namespace tavrin
