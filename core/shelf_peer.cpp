#include "core/shelf_peer.h"

#include <algorithm>

#include "core/text.h"

namespace tavrin {

// Every accepted character is one ASCII byte, so a byte count is the
// character count.
bool ShelfPeer::isID(std::string_view text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return text::isASCIIDigit(c) || (c >= 'a' && c <= 'f'); });
}

bool ShelfPeer::isPass(std::string_view text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return text::isASCIIAlnum(c) || c == '_' || c == '-'; });
}

}  // namespace tavrin
