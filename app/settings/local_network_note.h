#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/settings/link_settings_model.h"

namespace qel::app {

// The answer of the local-network check as the page for other hosts shows
// it: nothing until the first check, "確かめています…" while one runs, then
// its answer, kept until the next check. A check started while another runs
// is a second check; whichever answer comes last stays. Lives as long as
// the window's content; an answer after that is dropped. Main queue only.
class LocalNetworkNote : public std::enable_shared_from_this<LocalNetworkNote> {
 public:
  static std::shared_ptr<LocalNetworkNote> make() { return std::shared_ptr<LocalNetworkNote>(new LocalNetworkNote()); }

  const std::optional<std::string>& text() const { return text_; }
  // Called at every change of the text.
  std::function<void()> changed;

  // Starts a check through the model's closure.
  void check(LinkSettingsModel& model);

 private:
  LocalNetworkNote() = default;
  void set(std::string text);
  std::optional<std::string> text_;
};

}  // namespace qel::app
