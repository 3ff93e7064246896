#pragma once

#include <cstdlib>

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

}  // namespace platform::qt
