#include "core/asio_queue.h"

#include <algorithm>
#include <boost/asio/defer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>

#include "core/log.h"

namespace tavrin {

namespace asio = boost::asio;

ThreadPool::ThreadPool(unsigned threads) : guard_(asio::make_work_guard(*context_)) {
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    // Each thread keeps the context until its run returns: the pool's last
    // owner may let it go from work running on the pool, and the context
    // must outlive the handler it is still inside.
    threads_.emplace_back([context = context_] {
      for (;;) {
        try {
          context->run();
          return;
        } catch (const std::exception& error) {
          // Work must not throw; if it does, log it and keep the thread serving.
          Log::info(std::string("queue: work threw: ") + error.what());
        } catch (...) {
          Log::info("queue: work threw");
        }
      }
    });
  }
}

ThreadPool::~ThreadPool() { stop(); }

namespace {

// Destroys the handlers still queued or waiting on timers, as the context's
// own destructor would. Queued work holds its queue, and the queue holds the
// pool: without this a stopped pool and everything its work refers to would
// keep each other alive for good.
struct ContextShutdown : asio::io_context {
  static void run(asio::execution_context& context) {
    void (asio::execution_context::*shutdown)() = &ContextShutdown::shutdown;
    (context.*shutdown)();
  }
};

}  // namespace

void ThreadPool::stop() {
  // A second stop finds no threads and has nothing more to do.
  if (threads_.empty()) return;
  // A strand runs every handler it has queued in one go; from here on each
  // of them returns at once, so a long backlog cannot hold the join up.
  stopping_.store(true, std::memory_order_relaxed);
  guard_.reset();
  context_->stop();
  bool joinedAll = true;
  for (auto& thread : threads_) {
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
      thread.join();
    } else if (thread.joinable()) {
      thread.detach();
      joinedAll = false;
    }
  }
  threads_.clear();
  // Only once no thread can be running a handler any more.
  if (joinedAll) ContextShutdown::run(*context_);
}

AsioQueue::AsioQueue(std::shared_ptr<ThreadPool> pool, std::string label)
    : pool_(std::move(pool)), strand_(asio::make_strand(pool_->context())), label_(std::move(label)) {}

void AsioQueue::post(Work work) {
  // Work for a stopped pool would wait in its context until the context
  // goes, and what it holds would go with it, after the services it used.
  if (pool_->stopping()) return;
  asio::post(strand_, [pool = pool_.get(), work = std::move(work)] {
    if (!pool->stopping()) work();
  });
}

void AsioQueue::postNext(Work work) {
  if (pool_->stopping()) return;
  // A continuation of the calling thread's item when it is one of the
  // pool's; a plain post from any other thread.
  asio::defer(strand_, [pool = pool_.get(), work = std::move(work)] {
    if (!pool->stopping()) work();
  });
}

namespace {

std::chrono::steady_clock::duration toDuration(double seconds) {
  seconds = std::clamp(seconds, 0.0, 1e9);
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

struct Timer {
  const ThreadPool* pool;
  asio::steady_timer timer;
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  Queue::Work work;
  std::chrono::steady_clock::duration interval{};
  Timer(const ThreadPool* p, const AsioQueue::Strand& strand, Queue::Work w)
      : pool(p), timer(strand), work(std::move(w)) {}
};

void arm(const std::shared_ptr<Timer>& timer, bool repeat) {
  timer->timer.async_wait([timer, repeat](const boost::system::error_code& error) {
    if (error || timer->cancelled->load() || timer->pool->stopping()) return;
    timer->work();
    if (repeat && !timer->cancelled->load()) {
      // A fixed cadence: the next due time follows the last one, not the end of the work.
      timer->timer.expires_at(timer->timer.expiry() + timer->interval);
      arm(timer, true);
    }
  });
}

TaskHandle schedule(const ThreadPool* pool, const AsioQueue::Strand& strand, double seconds, Queue::Work work,
                    bool repeat) {
  auto timer = std::make_shared<Timer>(pool, strand, std::move(work));
  timer->interval = toDuration(repeat ? std::max(seconds, 1e-6) : seconds);
  std::weak_ptr<Timer> weak = timer;
  // Arm on the strand: a steady_timer is not safe to touch from two threads.
  asio::post(strand, [timer, repeat] {
    if (timer->cancelled->load()) return;
    timer->timer.expires_after(timer->interval);
    arm(timer, repeat);
  });
  return TaskHandle(timer->cancelled, [weak, strand] {
    asio::post(strand, [weak] {
      if (auto timer = weak.lock()) timer->timer.cancel();
    });
  });
}

}  // namespace

TaskHandle AsioQueue::postAfter(double seconds, Work work) {
  if (pool_->stopping()) return {};
  return schedule(pool_.get(), strand_, seconds, std::move(work), false);
}

TaskHandle AsioQueue::every(double seconds, Work work) {
  if (pool_->stopping()) return {};
  return schedule(pool_.get(), strand_, seconds, std::move(work), true);
}

}  // namespace tavrin
