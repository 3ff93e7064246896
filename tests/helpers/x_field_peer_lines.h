#pragma once

// What the plain X field peers (tests/helpers/xim_field_peer.cpp and
// xlib_field_peer.cpp) share: their lines to the test, their text's last
// character taken away, and the X errors they expect.
#include <X11/Xlib.h>

#include <cstdio>
#include <string>

namespace tavrin::test::x_field_peer {

inline void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Drops the last UTF-8 character of `text`.
inline void dropLastCharacter(std::string& text) {
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.back());
    text.pop_back();
    if ((byte & 0xC0) != 0x80) break;
  }
}

// A focus asked for before the window shows fails; the next expose asks again.
inline int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace tavrin::test::x_field_peer
