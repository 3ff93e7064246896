#pragma once

#include <filesystem>
#include <memory>

#include "core/clock.h"
#include "core/queue.h"
#include "hostkit/api/shelf_access.h"
#include "platform/image_codec.h"
#include "platform/pasteboard.h"

namespace qel::api {

// A throw-away shelf for showing the windows with sample rows: a shelf of
// its own in `folder` (made, never removed here: the caller removes it),
// on its own clock, with the standard limits, joined to `pasteboard`
// through a clipboard bridge that is never started, so nothing is read
// from or written to any clipboard the desktop has. No timed prune runs.
struct SampleShelf {
  std::filesystem::path folder;
  // Where "save" puts files.
  std::filesystem::path downloads;
  tavrin::ClockPtr clock;
  // The main queue (the bridge's), and a queue for the shelf's side work
  // (pictures, expiry).
  tavrin::QueuePtr main;
  tavrin::QueuePtr worker;
  std::shared_ptr<platform::ImageCodec> codec;
  std::shared_ptr<platform::Pasteboard> pasteboard;

  // The door onto that shelf; it holds the shelf and the bridge. Main queue.
  static std::shared_ptr<ShelfAccess> make(SampleShelf setup);
};

}  // namespace qel::api
