#include "hostkit/input/input_source.h"

#include <atomic>
#include <string_view>

namespace qel {

bool InputSource::isJapanese(const std::optional<platform::InputSourceInfo>& source) {
  if (!source) return false;
  std::string_view id = source->identifier;
  if (id.ends_with(".Roman")) return false;
  if (id.find("Japanese") != std::string_view::npos || id.find("Kotoeri") != std::string_view::npos) return true;
  if (source->languages.empty()) return false;
  if (source->languages.front().starts_with("ja")) return id.find("Roman") == std::string_view::npos;
  return false;
}

bool InputSource::isJapanese(platform::InputSources& sources) { return isJapanese(sources.chosen()); }

void InputSource::watch(const std::shared_ptr<platform::InputSources>& sources, tavrin::QueuePtr main,
                        std::function<void(bool)> callback) {
  std::weak_ptr<platform::InputSources> weak = sources;
  // At most one look waits on the main queue, and it reads the state as it
  // is when it runs: a flood of changes costs one entry, not one per change.
  auto waiting = std::make_shared<std::atomic<bool>>(false);
  sources->watch([weak, main, waiting, callback = std::move(callback)] {
    if (waiting->exchange(true)) return;
    main->post([weak, waiting, callback] {
      waiting->store(false);
      if (auto strong = weak.lock()) callback(isJapanese(*strong));
    });
  });
}

}  // namespace qel
