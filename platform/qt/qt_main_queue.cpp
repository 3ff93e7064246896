#include "platform/qt/qt_main_queue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <exception>

#include "core/log.h"

namespace tavrin {

namespace {

// The queue whose item the calling thread is running, for isCurrent().
thread_local const QtMainQueue* runningQueue = nullptr;

int toMilliseconds(double seconds) {
  if (!std::isfinite(seconds)) seconds = seconds > 0 ? 1e6 : 0;
  // QTimer takes an int of milliseconds: about 24 days at most.
  return static_cast<int>(std::clamp(std::ceil(seconds * 1000.0), 0.0, 2.0e9));
}

}  // namespace

QtMainQueue::QtMainQueue(std::string label)
    : label_(std::move(label)), context_(new QObject), thread_(context_->thread()) {}

QtMainQueue::~QtMainQueue() {
  // Timers are children of the context; posted work targets it. Either way
  // nothing of this queue runs once it is gone. Delete on its own thread.
  if (!context_) return;
  if (context_->thread() == QThread::currentThread()) {
    delete context_;
  } else {
    context_->deleteLater();
  }
}

bool QtMainQueue::isCurrent() const {
  if (runningQueue) return runningQueue == this;
  return QThread::currentThread() == thread_;
}

void QtMainQueue::close() {
  QObject* context = nullptr;
  {
    std::lock_guard lock(mutex_);
    std::swap(context, context_);
  }
  // Qt takes the waiting work out under its lock and deletes it after, so
  // what it held may post or delete windows as it goes.
  delete context;
}

void QtMainQueue::run(const QtMainQueue* queue, const Work& work) {
  const QtMainQueue* outer = runningQueue;
  runningQueue = queue;
  try {
    work();
  } catch (const std::exception& error) {
    Log::info(std::string("queue: work threw: ") + error.what());
  } catch (...) {
    Log::info("queue: work threw");
  }
  runningQueue = outer;
}

void QtMainQueue::post(Work work) {
  std::unique_lock lock(mutex_);
  if (!context_) {
    lock.unlock();
    return;
  }
  QMetaObject::invokeMethod(
      context_, [this, work = std::move(work)] { run(this, work); }, Qt::QueuedConnection);
}

TaskHandle QtMainQueue::schedule(double seconds, Work work, bool repeat) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  const int interval = std::max(toMilliseconds(seconds), repeat ? 1 : 0);
  // A QTimer must be made and stopped on its own thread, and a handle may be
  // cancelled from any: the timer is made in posted work and, once cancelled,
  // ends itself at its next tick without running the work.
  std::unique_lock lock(mutex_);
  QObject* context = context_;
  if (!context) {
    lock.unlock();
    return TaskHandle(cancelled);
  }
  QMetaObject::invokeMethod(
      context,
      [this, context, cancelled, interval, repeat, work = std::move(work)]() mutable {
        if (cancelled->load()) return;
        auto* timer = new QTimer(context);
        timer->setSingleShot(!repeat);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, context, [this, cancelled, timer, repeat, work] {
          if (cancelled->load() || !repeat) timer->deleteLater();
          if (!cancelled->load()) run(this, work);
        });
        timer->start(interval);
      },
      Qt::QueuedConnection);
  return TaskHandle(cancelled);
}

TaskHandle QtMainQueue::postAfter(double seconds, Work work) { return schedule(seconds, std::move(work), false); }

TaskHandle QtMainQueue::every(double seconds, Work work) { return schedule(seconds, std::move(work), true); }

}  // namespace tavrin
