#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/queue.h"

namespace tavrin {

// The threads every AsioQueue (and every socket) of one process runs on.
// Made once by the composition root and handed to the services.
class ThreadPool {
 public:
  explicit ThreadPool(unsigned threads = 0);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  boost::asio::io_context& context() { return *context_; }
  // The same, for an object that must not outlive it: a socket or a timer
  // unregisters from its context when destroyed, so whatever holds one keeps
  // its context (not the threads) until then, however late it goes.
  const std::shared_ptr<boost::asio::io_context>& sharedContext() const { return context_; }
  // Stops the threads after the handler each one is running; work still
  // queued (on any queue of the pool) is discarded and destroyed, and work
  // posted from then on is dropped at once.
  void stop();
  // True from the start of stop(): long work may give up early.
  bool stopping() const { return stopping_.load(std::memory_order_relaxed); }

 private:
  std::shared_ptr<boost::asio::io_context> context_ = std::make_shared<boost::asio::io_context>();
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stopping_{false};
};

// A serial queue on a strand of the shared pool; timers are steady timers.
class AsioQueue final : public Queue, public std::enable_shared_from_this<AsioQueue> {
 public:
  using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

  AsioQueue(std::shared_ptr<ThreadPool> pool, std::string label);
  static std::shared_ptr<AsioQueue> make(std::shared_ptr<ThreadPool> pool, std::string label) {
    return std::make_shared<AsioQueue>(std::move(pool), std::move(label));
  }

  void post(Work work) override;
  void postNext(Work work) override;
  TaskHandle postAfter(double seconds, Work work) override;
  TaskHandle every(double seconds, Work work) override;
  const std::string& label() const override { return label_; }
  bool isCurrent() const override { return strand_.running_in_this_thread(); }

  // For sockets and timers that must run on this queue.
  const Strand& strand() const { return strand_; }
  const std::shared_ptr<ThreadPool>& pool() const { return pool_; }

 private:
  std::shared_ptr<ThreadPool> pool_;
  Strand strand_;
  std::string label_;
};

}  // namespace tavrin
