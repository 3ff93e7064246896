#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace platform::qt {

// An xcb reply, freed with free().
template <typename Reply>
struct XcbReply {
  Reply* reply;
  explicit XcbReply(Reply* r) : reply(r) {}
  ~XcbReply() { std::free(reply); }
  XcbReply(const XcbReply&) = delete;
  XcbReply& operator=(const XcbReply&) = delete;
  Reply* operator->() const { return reply; }
  Reply& operator*() const { return *reply; }
  explicit operator bool() const { return reply != nullptr; }
};

// The server's atom for `name`, made when it has none yet; none when the
// server did not answer.
inline xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
  XcbReply atom{xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr)};
  return atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace platform::qt
