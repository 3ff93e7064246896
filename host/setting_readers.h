#pragma once

#include <functional>
#include <memory>
#include <string>

#include "hostkit/host_kit.h"
#include "platform/defaults.h"

namespace qel::app {

// Readers of the user's settings for services that ask on their own
// queues: each reads the setting anew on every call.

// "lockAfterPhoneGoes": "auto", "always" or "never"; absent, another word
// or another type means auto.
inline std::function<LockAfter()> lockAfterReader(std::shared_ptr<platform::Defaults> defaults) {
  return [defaults = std::move(defaults)] {
    const auto word = defaults ? defaults->string("lockAfterPhoneGoes") : std::nullopt;
    return (word ? lockAfterFromWord(*word) : std::nullopt).value_or(LockAfter::automatic);
  };
}

// A Boolean setting ("curtainAllowed", "wakeAllowed"); false when absent.
inline std::function<bool()> booleanReader(std::shared_ptr<platform::Defaults> defaults, std::string key) {
  return [defaults = std::move(defaults), key = std::move(key)] { return defaults && defaults->isTrue(key); };
}

}  // namespace qel::app
