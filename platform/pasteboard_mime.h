#pragma once

#include <string>
#include <string_view>

namespace platform {

// The type words of Pasteboard and the MIME names the X clipboard uses for
// them ("public.png" <-> "image/png" ...). A name without a counterpart is
// passed on unchanged either way, so a program's own type still reaches the
// sharing rules and can still be asked for.
std::string pasteboardWordForMime(std::string_view mime);
std::string mimeForPasteboardWord(std::string_view word);

}  // namespace platform
