#pragma once

#include <memory>

#include "core/queue.h"

namespace tavrin {
class ThreadPool;
}

namespace qel {

// The labels of the host's queues, named here once so that a feature and
// the composition root agree on them without including each other.
namespace queue_labels {
inline constexpr const char* main = "main";
inline constexpr const char* server = "tavrin.server";
inline constexpr const char* worker = "tavrin.worker";
inline constexpr const char* wake = "tavrin.wake";
inline constexpr const char* input = "tavrin.input";
inline constexpr const char* capture = "tavrin.capture";
inline constexpr const char* audio = "tavrin.audio";
inline constexpr const char* captureWorker = "tavrin.capture.worker";
inline constexpr const char* video = "tavrin.video";
inline constexpr const char* shelfImage = "tavrin.shelf.image";
inline constexpr const char* shelfExpiry = "tavrin.shelf.expiry";
inline constexpr const char* shelfPrune = "tavrin.shelf.prune";
inline constexpr const char* shelfThumb = "tavrin.shelf.thumb";
inline constexpr const char* shelfFile = "tavrin.shelf.file";
inline constexpr const char* clipboardImage = "tavrin.clipboard.image";
inline constexpr const char* fileNotice = "tavrin.file-notice";
inline constexpr const char* opener = "tavrin.opener";
}  // namespace queue_labels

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
  // The desktop's opener and file manager, which may take seconds to answer
  // or never end: links, folders and settings pages opened for the user
  // wait here, never on `worker`.
  tavrin::QueuePtr opener;

  // The queues on `pool`; `main` given by the application, or one of the pool's.
  // Made out of line: the pool's queues are Boost.Asio strands, whose headers
  // every user of this struct would otherwise parse.
  static HostQueues make(std::shared_ptr<tavrin::ThreadPool> pool, tavrin::QueuePtr main = nullptr);
};

}  // namespace qel
