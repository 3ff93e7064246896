#pragma once

#include <QObject>
#include <map>
#include <memory>

#include "platform/key_layout.h"
#include "platform/key_monitor.h"

class QKeyEvent;

namespace platform::qt {

// The key monitor as a filter on the whole application's events, put in
// place while at least one handler is installed. A key press's virtual key
// code comes from its X key code through the layout's reverse lookup
// (Escape is 53 even where the layout does not know it); Control is
// control, Alt option, Super command and Shift shift. GUI thread only.
class QtKeyMonitor final : public platform::KeyMonitor {
 public:
  explicit QtKeyMonitor(std::shared_ptr<platform::KeyLayout> layout);
  ~QtKeyMonitor() override;

  std::optional<Token> install(std::function<void(const KeyPress&)> handler) override;
  void remove(Token token) override;

  // What a Qt key event stands for; none for a modifier key pressed alone.
  static std::optional<KeyPress> pressOf(const QKeyEvent& event, platform::KeyLayout* layout);

 private:
  class Filter;
  bool filter(QEvent* event);

  std::shared_ptr<platform::KeyLayout> layout_;
  std::unique_ptr<Filter> filter_;
  std::map<Token, std::function<void(const KeyPress&)>> handlers_;
  Token last_ = 0;
};

}  // namespace platform::qt
