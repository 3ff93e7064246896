#pragma once

#include <string_view>

namespace tavrin {

// The file-arrival notice shared by the host's sender and the phone. These
// checks apply to what a phone registers for it.
struct FileNotice {
  // A push token: 32 to 200 hexadecimal digits. ASCII digits only: the token
  // is handed on to the push relay, which reads nothing else as hexadecimal.
  static bool isToken(std::string_view text);
  // The sealing key: at most 64 characters of strict standard Base64 that
  // decode to exactly 32 bytes.
  static bool isKey(std::string_view text);
  // A push topic: 3 to 155 characters, ASCII letters, digits, "-" and ".",
  // with at least one ".".
  static bool isTopic(std::string_view text);
};

}  // namespace tavrin
