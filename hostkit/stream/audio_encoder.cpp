#include "hostkit/stream/audio_encoder.h"

namespace qel {

std::unique_ptr<AudioEncoder> AudioEncoder::make(platform::AudioConverterFactory& converters, int kbps) {
  if (kbps <= 0 || kbps > INT32_MAX / 1000) return nullptr;
  auto converter = converters.make(kbps * 1000);
  if (!converter) return nullptr;
  return std::unique_ptr<AudioEncoder>(new AudioEncoder(kbps, std::move(converter)));
}

std::optional<tavrin::AudioPacket> AudioEncoder::encode(const tavrin::AudioBuffer& buffer) {
  if (inputFormat_ != buffer.format) {
    // A new source (say, the tap instead of the stream) may bring another
    // format. The converter keeps what it holds of the old one, and the
    // device, which rebuilds its decoder on a cookie, gets one again.
    if (!converter_->setInputFormat(buffer.format)) return std::nullopt;
    inputFormat_ = buffer.format;
    cookieSent_ = false;
  }
  auto units = converter_->convert(buffer, maxUnits);
  if (units.empty()) return std::nullopt;

  tavrin::AudioPacket packet;
  if (!cookieSent_) {
    packet.cookie = converter_->magicCookie();
    cookieSent_ = !packet.cookie.empty();
  }
  packet.seq = ++seq_;
  packet.units = std::move(units);
  return packet;
}

}  // namespace qel
