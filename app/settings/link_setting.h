#pragma once

#include <filesystem>
#include <optional>
#include <variant>

#include "app/hot_key/shelf_hot_key_choice.h"
#include "hostkit/api/host_kit.h"

namespace qel::app {

// One change of one setting with its new value, as a settings control hands
// it to whoever carries it out. One case per setting; the tag tells cases
// with the same kind of value apart.
namespace link_setting {

template <class Tag, class Value>
struct Change {
  Value value{};
  bool operator==(const Change&) const = default;
};

using Login = Change<struct LoginTag, bool>;
using Awake = Change<struct AwakeTag, bool>;
using Mute = Change<struct MuteTag, bool>;
using LockAfterChoice = Change<struct LockAfterTag, LockAfter>;
using ShelfKeepsNothing = Change<struct ShelfKeepsNothingTag, bool>;
// Connections from this machine itself; never stored.
using Local = Change<struct LocalTag, bool>;
// None: the Downloads folder.
using SaveFolder = Change<struct SaveFolderTag, std::optional<std::filesystem::path>>;
using AsksEachTime = Change<struct AsksEachTimeTag, bool>;
using Notify = Change<struct NotifyTag, bool>;
using HotKey = Change<struct HotKeyTag, ShelfHotKeyChoice>;
using AutoUpdate = Change<struct AutoUpdateTag, bool>;
using CurtainAllowed = Change<struct CurtainAllowedTag, bool>;
using WakeAllowed = Change<struct WakeAllowedTag, bool>;

}  // namespace link_setting

using LinkSetting =
    std::variant<link_setting::Login, link_setting::Awake, link_setting::Mute, link_setting::LockAfterChoice,
                 link_setting::ShelfKeepsNothing, link_setting::Local, link_setting::SaveFolder,
                 link_setting::AsksEachTime, link_setting::Notify, link_setting::HotKey, link_setting::AutoUpdate,
                 link_setting::CurtainAllowed, link_setting::WakeAllowed>;

}  // namespace qel::app
