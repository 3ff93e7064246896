#include "hostkit/api/host_queues.h"

#include "core/asio_queue.h"

namespace qel {

HostQueues HostQueues::make(std::shared_ptr<tavrin::ThreadPool> pool, tavrin::QueuePtr main) {
  auto queue = [&pool](const char* label) { return tavrin::AsioQueue::make(pool, label); };
  HostQueues queues;
  namespace labels = queue_labels;
  queues.main = main ? std::move(main) : queue(labels::main);
  queues.server = queue(labels::server);
  queues.worker = queue(labels::worker);
  queues.wake = queue(labels::wake);
  queues.input = queue(labels::input);
  queues.capture = queue(labels::capture);
  queues.audio = queue(labels::audio);
  queues.captureWorker = queue(labels::captureWorker);
  queues.video = queue(labels::video);
  queues.shelfImage = queue(labels::shelfImage);
  queues.shelfExpiry = queue(labels::shelfExpiry);
  queues.shelfPrune = queue(labels::shelfPrune);
  queues.shelfThumb = queue(labels::shelfThumb);
  queues.shelfFile = queue(labels::shelfFile);
  queues.clipboardImage = queue(labels::clipboardImage);
  queues.fileNotice = queue(labels::fileNotice);
  queues.opener = queue(labels::opener);
  queues.pool = std::move(pool);
  return queues;
}

}  // namespace qel
