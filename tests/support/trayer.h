#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace tavrin::test {

// trayer, a small panel with a system tray along the top edge, on a test's
// own X display; ended and reaped by PID when this object goes.
class Trayer {
 public:
  // Nothing when trayer cannot be started; `error` then says why.
  static std::unique_ptr<Trayer> start(const std::string& display, std::string* error = nullptr);
  ~Trayer();
  Trayer(const Trayer&) = delete;
  Trayer& operator=(const Trayer&) = delete;

 private:
  explicit Trayer(pid_t pid) : pid_(pid) {}
  pid_t pid_;
};

}  // namespace tavrin::test
