#pragma once

#include <optional>
#include <string>

namespace widget {

// Why a click on a row cannot copy, in the words the widget shows; nothing
// when the desktop can hand the link to the host.
//  - `movedHome`: TAVRIN_HOME is set. A host run so registers its link
//    handler below that folder (so a test or a second host never touches
//    the user's own desktop entries), where the desktop does not look: the
//    link would reach no host, or the user's own host, which holds other
//    items.
//  - `handler`: the desktop entry the desktop names for the links' kind;
//    nothing when it names none. Another program's entry is the user's
//    choice, which the host leaves as it is: the link goes there.
std::optional<std::string> copyBlockedReason(bool movedHome, const std::optional<std::string>& handler);

// What the widget says when the desktop's opener could not be started.
// The host's desktop entries all start so.
inline constexpr char kHostEntryPrefix[] = "jp.fenwit.corvane.host";
inline constexpr char kOpenerFailed[] = "コピーできません：リンクを開くプログラムを起動できませんでした。";

}  // namespace widget
