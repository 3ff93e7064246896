#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/settings/settings_page_models.h"
#include "core/listeners.h"

namespace qel::app {

// The answer of the local-network check as the page for other hosts shows
// it: nothing until the first check, "確かめています…" while one runs, then
// its answer, kept until the next check. A check started while another runs
// is a second check; whichever answer comes last stays. Lives as long as
// the window's content; an answer after that is dropped. Main queue only.
class LocalNetworkNote : public std::enable_shared_from_this<LocalNetworkNote> {
 public:
  using Listener = tavrin::Listeners<>::Listener;

  static std::shared_ptr<LocalNetworkNote> make() { return std::shared_ptr<LocalNetworkNote>(new LocalNetworkNote()); }

  const std::optional<std::string>& text() const { return text_; }
  // Calls `listener` at every change of the text while the handle is kept.
  [[nodiscard]] std::shared_ptr<Listener> listen(Listener listener) { return listeners_.listen(std::move(listener)); }

  // Starts a check through the page's probe.
  void check(PeersPage& page);

 private:
  LocalNetworkNote() = default;
  void set(std::string text);
  std::optional<std::string> text_;
  tavrin::Listeners<> listeners_;
};

}  // namespace qel::app
