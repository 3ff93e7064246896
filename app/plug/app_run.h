#pragma once

#include <memory>

#include "core/listeners.h"

namespace qel::app {

// What the app root's launch tells the features about this run: the
// updater, the token the launch found, the connection, the keep-awake
// assertion. Main queue.
class AppRun {
 public:
  virtual ~AppRun() = default;
  // Whether this build can look for updates.
  virtual bool canUpdate() const = 0;
  // Whether the launch found a token an earlier run saved.
  virtual bool hadSavedToken() const = 0;
  // Whether a device is connected now.
  virtual bool isConnected() const = 0;
  // Calls `listener` when an update was found or went, while the handle is
  // kept.
  using UpdateListener = tavrin::Listeners<bool>::Listener;
  [[nodiscard]] virtual std::shared_ptr<UpdateListener> listenUpdates(UpdateListener listener) = 0;
};

}  // namespace qel::app
