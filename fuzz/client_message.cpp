// Device-to-host control messages and the host description: whatever a peer
// sends, decoding gives a value or nothing, a value survives writing and
// reading back unchanged, and validation keeps the case, is settled after one
// pass and leaves pointer steps within their bounds.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "core/client_message.h"
#include "core/host_info.h"
#include "core/wire_limits.h"
#include "fuzz/json_round_trip.h"

namespace {

using tavrin::ClientMessage;

bool isDelta(double v) { return std::isfinite(v) && std::fabs(v) <= tavrin::Wire::maxPointerDelta; }
bool isFraction(double v) { return v >= 0 && v <= 1; }

void checkValidation(const ClientMessage& message) {
  const auto checked = message.validated();
  if (!checked) return;
  FUZZ_CHECK(checked->caseName() == message.caseName());
  FUZZ_CHECK(checked->validated() == checked);
  FUZZ_CHECK(checked->encode().has_value());
  if (const auto* move = checked->as<ClientMessage::Move>()) FUZZ_CHECK(isDelta(move->dx) && isDelta(move->dy));
  if (const auto* scroll = checked->as<ClientMessage::Scroll>()) FUZZ_CHECK(isDelta(scroll->dx) && isDelta(scroll->dy));
  if (const auto* moveTo = checked->as<ClientMessage::MoveTo>())
    FUZZ_CHECK(isFraction(moveTo->x) && isFraction(moveTo->y));
  if (const auto* key = checked->as<ClientMessage::Key>()) FUZZ_CHECK(key->code < 128);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::checkRoundTrip<ClientMessage>(text);
  if (const auto message = ClientMessage::decode(text)) checkValidation(*message);
  fuzz::checkRoundTrip<tavrin::HostInfo>(text);
  return 0;
}
