#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/queue.h"
#include "platform/workspace.h"

namespace qel::app {

// Hands locations to the desktop: web addresses and folders to its opener,
// saved files to its file manager. The opener may take seconds to answer,
// or never end, so each hand-over waits on a queue of its own and nothing
// else waits behind it. An ask for a location already on its way joins that
// one (a flood of clicks starts one opener, not a hundred), and at most
// maxWaiting different locations wait at once: one more is answered busy
// at once. Main queue (checked); answers come back there.
class DesktopOpener final : public std::enable_shared_from_this<DesktopOpener> {
 public:
  struct Services {
    tavrin::QueuePtr main;
    // Where the opener and the file manager are waited for: a queue that
    // nothing else needs soon.
    tavrin::QueuePtr queue;
    std::shared_ptr<platform::Workspace> workspace;
  };

  enum class Outcome {
    taken,          // the desktop took it
    noProgram,      // the opener says no program takes it
    browserFailed,  // the browser the session names failed with it
    failed,         // the opener could not be started, or failed
    busy,           // too many other locations wait; nothing was asked
  };

  static constexpr size_t maxWaiting = 4;

  static std::shared_ptr<DesktopOpener> make(Services services);

  // Opens a web address or a folder's "file://" address.
  void open(const std::string& url, std::function<void(Outcome)> done);
  // Shows a saved file in the file manager, or else opens its folder.
  void reveal(const std::filesystem::path& file, std::function<void(Outcome)> done);

 private:
  using Job = std::function<Outcome(platform::Workspace&)>;
  explicit DesktopOpener(Services services) : services_(std::move(services)) {}
  void ask(const std::string& key, Job job, std::function<void(Outcome)> done);
  void finish(const std::string& key, Outcome outcome);

  Services services_;
  // The locations on their way, each with every caller waiting for it.
  std::map<std::string, std::vector<std::function<void(Outcome)>>> waiting_;
};

}  // namespace qel::app
