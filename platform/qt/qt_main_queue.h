#pragma once

#include <QObject>
#include <QThread>
#include <memory>
#include <mutex>
#include <string>

#include "core/queue.h"

namespace tavrin {

// A serial queue on Qt's event loop: in the tray application the main queue is
// the GUI thread, so windows and the host kit's main-queue work never race.
// Work may be posted from any thread; it runs on the thread that owns the
// queue's context object (the thread that made the queue, normally the one
// running QApplication::exec()). Work left when the queue or the loop ends is
// dropped, not run. Like every queue, work must not throw; if it does, the
// error is logged and the loop goes on.
class QtMainQueue final : public Queue, public std::enable_shared_from_this<QtMainQueue> {
 public:
  explicit QtMainQueue(std::string label = "main");
  ~QtMainQueue() override;
  static std::shared_ptr<QtMainQueue> make(std::string label = "main") {
    return std::make_shared<QtMainQueue>(std::move(label));
  }

  void post(Work work) override;
  TaskHandle postAfter(double seconds, Work work) override;
  TaskHandle every(double seconds, Work work) override;
  const std::string& label() const override { return label_; }
  // True while one of its items runs, and on its thread outside any
  // queue's item (a toolkit event, a signal): the queue's work runs on
  // that thread alone, so such code is as much "on the main queue".
  bool isCurrent() const override;
  // Drops the work still waiting, on the queue's thread while Qt's
  // application object lives; work posted later is dropped at once. The
  // application object would otherwise drop what is left as it ends, under
  // its posted-event lock, and a window that such work held would ask for
  // that lock again as it goes. Once.
  void close();

 private:
  // Static: work posted before an off-thread destruction may still run, and
  // needs the queue only as a token for isCurrent().
  static void run(const QtMainQueue* queue, const Work& work);
  TaskHandle schedule(double seconds, Work work, bool repeat);

  std::string label_;
  // Guards context_ against close() while other threads post.
  mutable std::mutex mutex_;
  // Owns the timers and is the target of posted work; deleting it drops
  // both. None once closed.
  QObject* context_;
  // The thread the queue's work runs on.
  QThread* thread_;
};

}  // namespace tavrin
