#pragma once

#include <string_view>

#include "core/sync/key_value_cloud.h"
#include "platform/cloud_identity.h"
#include "platform/defaults.h"

namespace tavrin::client {

// The user's answer to whether to sync the machine list, and its secrets too.
namespace ListSyncPrefs {

inline constexpr const char* asked = "listSync.asked";
inline constexpr const char* on = "listSync.on";
inline constexpr const char* secrets = "listSync.secrets";

enum class Answer { all, listOnly, none };

void answer(Answer answer, platform::Defaults& defaults);
bool wasAsked(const platform::Defaults& defaults);
// Asked, and on.
bool isOn(const platform::Defaults& defaults);
// Asked, on, and the secrets too.
bool sharesSecrets(const platform::Defaults& defaults);

// Whether the user's cloud account is usable: the platform has an identity
// for it (`identity` may be null where it has none), or the store already
// holds at least one key.
bool cloudAvailable(const platform::CloudIdentity* identity, const KeyValueCloud& cloud);

}  // namespace ListSyncPrefs
}  // namespace tavrin::client
