#pragma once

#include <functional>
#include <memory>
#include <string>

#include "hostkit/api/host_kit.h"
#include "hostkit/api/settings_catalogue.h"
#include "platform/defaults.h"

namespace qel::app {

// Readers of the user's settings for services that ask on their own
// queues: each reads the setting anew on every call.

// "lockAfterPhoneGoes": "auto", "always" or "never"; absent, another word
// or another type means auto.
inline std::function<LockAfter()> lockAfterReader(std::shared_ptr<platform::Defaults> defaults) {
  return [defaults = std::move(defaults)] {
    const auto word = settings::lockAfterPhoneGoes.read(defaults.get());
    return (word ? lockAfterFromWord(*word) : std::nullopt).value_or(LockAfter::automatic);
  };
}

// A Boolean setting ("curtainAllowed", "wakeAllowed"); its catalogue value
// when absent.
inline std::function<bool()> booleanReader(std::shared_ptr<platform::Defaults> defaults, settings::Boolean setting) {
  return [defaults = std::move(defaults), setting] { return setting.read(defaults.get()); };
}

}  // namespace qel::app
