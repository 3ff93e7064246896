#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// Collapses a line that repeats itself: the first one is written at once,
// identical ones within `window` seconds of it are only counted, and the
// count follows as one line, "<line> (repeated N times)", when a different
// line comes or the window closes. Times are handed in; nothing here waits.
class LogRepeats {
 public:
  explicit LogRepeats(double window = 1.0) : window_(window) {}

  // The lines to write now for `line`, logged at `time`, in order.
  std::vector<std::string> add(std::string line, double time);
  // The count of a window that has closed by `time`, if it has one to tell.
  std::optional<std::string> expire(double time);
  // When the open window closes; nothing while none is open.
  std::optional<double> deadline() const;

 private:
  std::optional<std::string> close();

  double window_;
  std::string last_;
  double since_ = 0;
  size_t repeats_ = 0;
  bool open_ = false;
};

}  // namespace tavrin
