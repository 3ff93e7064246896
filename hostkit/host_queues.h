#pragma once

#include <memory>

#include "core/asio_queue.h"
#include "core/queue.h"
#include "hostkit/clipboard_bridge.h"
#include "hostkit/file_notice_sender.h"
#include "hostkit/input_injector.h"
#include "hostkit/shelf_service.h"
#include "hostkit/shelf_store.h"
#include "hostkit/video_pipeline.h"

namespace qel {

// Every queue the host makes, named once by the composition root and handed
// to the services that run on them. All of them are strands of one pool.
struct HostQueues {
  std::shared_ptr<tavrin::ThreadPool> pool;
  // The main thread: the event loop of the application, or a queue of the
  // pool when there is none.
  tavrin::QueuePtr main;
  // The session server, its device session and every session feature.
  tavrin::QueuePtr server;
  // Blocking side work of the session (the tailnet listing, the wake
  // setting's readings).
  tavrin::QueuePtr worker;
  // The device's wake requests.
  tavrin::QueuePtr wake;
  // Input injection.
  tavrin::QueuePtr input;
  // The capture: its streams and screen choices, its sound, its blocking work.
  tavrin::QueuePtr capture;
  tavrin::QueuePtr audio;
  tavrin::QueuePtr captureWorker;
  // The H.264 encoder.
  tavrin::QueuePtr video;
  // The shelf store's own work: pictures, expiry of connection links, the timed prune.
  tavrin::QueuePtr shelfImage;
  tavrin::QueuePtr shelfExpiry;
  tavrin::QueuePtr shelfPrune;
  // The shelf service's side work: thumbnails, saves and finished uploads
  // (each serial, apart from the server queue).
  tavrin::QueuePtr shelfThumb;
  tavrin::QueuePtr shelfFile;
  // Preparing pictures copied on this machine for the device.
  tavrin::QueuePtr clipboardImage;
  // The file notices' registrations and relay requests.
  tavrin::QueuePtr fileNotice;

  // The queues on `pool`; `main` given by the application, or one of the pool's.
  static HostQueues make(std::shared_ptr<tavrin::ThreadPool> pool, tavrin::QueuePtr main = nullptr) {
    auto queue = [&pool](const char* label) { return tavrin::AsioQueue::make(pool, label); };
    HostQueues queues;
    queues.main = main ? std::move(main) : queue("main");
    queues.server = queue("tavrin.server");
    queues.worker = queue("tavrin.worker");
    queues.wake = queue("tavrin.wake");
    queues.input = queue(InputInjector::queueLabel);
    queues.capture = queue("tavrin.capture");
    queues.audio = queue("tavrin.audio");
    queues.captureWorker = queue("tavrin.capture.worker");
    queues.video = queue(VideoPipeline::queueLabel);
    queues.shelfImage = queue(ShelfStore::imageQueueLabel);
    queues.shelfExpiry = queue(ShelfStore::expiryQueueLabel);
    queues.shelfPrune = queue(ShelfStore::pruneQueueLabel);
    queues.shelfThumb = queue(ShelfService::thumbQueueLabel);
    queues.shelfFile = queue(ShelfService::fileQueueLabel);
    queues.clipboardImage = queue(ClipboardBridge::imageQueueLabel);
    queues.fileNotice = queue(FileNoticeSender::queueLabel);
    queues.pool = std::move(pool);
    return queues;
  }
};

}  // namespace qel
