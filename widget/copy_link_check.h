#pragma once

#include <optional>
#include <string>

#include "core/data_home.h"

namespace widget {

// Why a click on a row cannot copy, in the words the widget shows; nothing
// when the desktop can hand the link to the host.
//  - `movedHome`: the host's handler is out of the desktop's reach
//    (hostOutOfDesktopsReach): the link would reach no host, or the user's
//    own host, which holds other items.
//  - `handler`: the desktop entry the desktop names for the links' kind;
//    nothing when it names none. Another program's entry is the user's
//    choice, which the host leaves as it is: the link goes there.
std::optional<std::string> copyBlockedReason(bool movedHome, const std::optional<std::string>& handler);

// Whether a host run in this environment registered its link handler where
// the desktop does not look: TAVRIN_HOME moves the host's data home (so a
// test or a second host never touches the user's own desktop entries), and
// the desktop's own data home ($XDG_DATA_HOME, else ~/.local/share) is not
// that folder.
bool hostOutOfDesktopsReach(const tavrin::EnvironmentVariables& environment);

// What the widget says when the desktop's opener could not be started.
// The host's desktop entries all start so.
inline constexpr char kHostEntryPrefix[] = "jp.fenwit.corvane.host";
inline constexpr char kOpenerFailed[] = "コピーできません：リンクを開くプログラムを起動できませんでした。";

}  // namespace widget
