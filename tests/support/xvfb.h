#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace tavrin::test {

// A private Xvfb server for one test: started on a free display number
// (Xvfb picks it and reports it through -displayfd), local sockets only, and
// stopped and reaped when this object goes.
class Xvfb {
 public:
  // Nothing when Xvfb cannot be started; `error` then says why.
  static std::unique_ptr<Xvfb> start(int width = 1920, int height = 1080, std::string* error = nullptr);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // The display name, such as ":12".
  const std::string& display() const { return display_; }

 private:
  Xvfb(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
  pid_t pid_;
  std::string display_;
};

}  // namespace tavrin::test
