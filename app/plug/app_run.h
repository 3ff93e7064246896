#pragma once

#include <functional>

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
  // Who hears that an update was found or went; before the launch.
  virtual void followUpdates(std::function<void(bool found)> changed) = 0;
};

}  // namespace qel::app
