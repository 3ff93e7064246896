#pragma once

#include <cassert>
#include <map>
#include <memory>
#include <typeindex>

namespace qel::app {

// The services the app's features give one another, one of each type: the
// clipboard window's model, the tray, the permission asker... A feature
// that needs another's service finds it here by its type, when it needs it
// (made before or after it). Main queue.
class FeatureRegistry {
 public:
  // One service of a type per run: a second is a wiring fault.
  template <class T>
  void provide(std::shared_ptr<T> service) {
    if (!service) return;
    const bool added = services_.emplace(std::type_index(typeid(T)), std::move(service)).second;
    assert(added && "a second service of the same type");
    (void)added;
  }
  // The service of that type, or nothing when no feature of this run gives one.
  template <class T>
  std::shared_ptr<T> find() const {
    const auto found = services_.find(std::type_index(typeid(T)));
    return found == services_.end() ? nullptr : std::static_pointer_cast<T>(found->second);
  }
  // Lets every service go (at the end of the run).
  void clear() { services_.clear(); }

 private:
  std::map<std::type_index, std::shared_ptr<void>> services_;
};

}  // namespace qel::app
