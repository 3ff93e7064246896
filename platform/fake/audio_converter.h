#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio_converter.h"

namespace platform::fake {

// A stand-in codec: counts input frames (whatever their rate) and gives one
// 4-byte unit, the unit's number, per 1024 of them. Every converter it makes
// reports to the factory, which a test scripts and inspects.
class AudioConverterFactory final : public platform::AudioConverterFactory {
 public:
  struct Script {
    bool refuseOutput = false;
    // Input formats the converters refuse.
    std::vector<tavrin::AudioFormat> refusedInputs;
    tavrin::Bytes cookie{0x11, 0x90};
  };
  struct Record {
    std::vector<int> bitRates;                      // one per converter made
    std::vector<tavrin::AudioFormat> inputFormats;  // accepted, in order
    uint64_t framesTaken = 0;
  };

  std::unique_ptr<platform::AudioConverter> make(int bitRate) override;

  void script(const Script& script);
  void refuseOutput(bool refuse);
  void refuseInput(const tavrin::AudioFormat& format);
  void setCookie(tavrin::Bytes cookie);
  Record record() const;

  // Shared with the converters, which may outlive the factory.
  struct State {
    std::mutex mutex;
    Script script;
    Record record;
  };

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform::fake
