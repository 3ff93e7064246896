#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavrin::test {

// While it lives, the calling thread is held to files' modes and owners even
// when it runs as root: the capabilities that let root read, search and
// change any file leave its effective set (they stay permitted, and come
// back at the end). Other threads keep theirs. Without root it changes
// nothing: the modes bind already.
class FileModesBind {
 public:
  FileModesBind() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct bound[2] = {saved_[0], saved_[1]};
    constexpr unsigned overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
    bound[0].effective &= ~overrides;
    active_ = ::syscall(SYS_capset, &header_, bound) == 0;
  }
  ~FileModesBind() {
    if (active_) ::syscall(SYS_capset, &header_, saved_);
  }
  FileModesBind(const FileModesBind&) = delete;
  FileModesBind& operator=(const FileModesBind&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

}  // namespace tavrin::test
