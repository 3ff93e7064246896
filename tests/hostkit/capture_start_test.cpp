#include "hostkit/stream/capture_start.h"

#include <gtest/gtest.h>

#include "core/manual_queue.h"
#include "platform/fake/capture_backend.h"
#include "platform/fake/display_services.h"

namespace qel {
namespace capture_start_test {

using platform::fake::CaptureBackend;

// An owner that takes every ticket it is told is its own and records what
// the start asks of it.
struct RecordingOwner final : CaptureStart::Owner {
  int64_t generation = 0;
  std::vector<int64_t> installed;
  std::vector<int64_t> startedTickets;
  std::vector<std::string> words;

  std::optional<CaptureStart::Wish> wish(int64_t ticket) override {
    if (ticket != generation) return std::nullopt;
    return CaptureStart::Wish{{1280, 6, 30}, false};
  }
  platform::ContentFilter filter(const platform::ShareableDisplay& display,
                                 const platform::ShareableContent&) const override {
    return {display, {}};
  }
  CaptureStart::StreamPtr makeStream(const CapturePlan::Stream& planned,
                                     std::optional<platform::CaptureError>&) override {
    return backend->makeStream(planned.filter, planned.configuration, {});
  }
  bool install(int64_t ticket, const CapturePlan&, const std::vector<CaptureStart::StreamPtr>&) override {
    if (ticket != generation) return false;
    installed.push_back(ticket);
    return true;
  }
  void abandon(int64_t, const CaptureStart::StreamPtr&) override {}
  void started(int64_t ticket, std::vector<CaptureStart::StreamPtr>) override { startedTickets.push_back(ticket); }
  void fail(const std::string& word, int64_t ticket) override {
    if (ticket == generation) words.push_back(word);
  }

  std::shared_ptr<CaptureBackend> backend;
};

class CaptureStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    displays->add({1, {0, 0, 1920, 1080}, true, 0});
    backend->setDisplays({CaptureBackend::display(1, 1920, 1080)});
    owner->backend = backend;
  }
  void run() { timeline->runDue(); }

  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make(100);
  std::shared_ptr<tavrin::ManualQueue> worker = tavrin::ManualQueue::make("worker", timeline);
  std::shared_ptr<CaptureBackend> backend = CaptureBackend::make();
  std::shared_ptr<platform::fake::DisplayServices> displays = std::make_shared<platform::fake::DisplayServices>();
  std::shared_ptr<DisplaySelection> selection = std::make_shared<DisplaySelection>(displays);
  std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>();
  std::shared_ptr<CaptureStart> start = CaptureStart::make({worker, backend, selection, displays}, owner);
};

// Two starts asked for from two threads may reach the worker in either
// order: the newer ticket is the one that goes on.
TEST_F(CaptureStartTest, AnOlderTicketPostedLateDoesNotReplaceTheNewerStart) {
  owner->generation = 2;
  start->begin(2);
  start->begin(1);
  run();
  EXPECT_EQ(backend->contentRequests(), 1);
  EXPECT_EQ(owner->installed, std::vector<int64_t>{2});
  EXPECT_EQ(owner->startedTickets, std::vector<int64_t>{2});
}

// A cancel ends the start at whatever step it waits: content not yet read,
// or a stream not yet running; it reports nothing.
TEST_F(CaptureStartTest, ACancelledStartLeavesNoStreamRunningAndSaysNothing) {
  struct Case {
    const char* name;
    int releasesBeforeCancel;  // 0: the content waits; 1: the stream's start waits
  };
  for (const Case c : {Case{"content waits", 0}, Case{"start waits", 1}}) {
    SCOPED_TRACE(c.name);
    owner->generation = 1;
    owner->installed.clear();
    owner->startedTickets.clear();
    start = CaptureStart::make({worker, backend, selection, displays}, owner);
    backend->setHolding(true);
    start->begin(1);
    run();
    for (int i = 0; i < c.releasesBeforeCancel; ++i) {
      backend->releaseOne();
      run();
    }
    start->cancel(2);
    run();
    backend->releaseAll();
    run();
    backend->setHolding(false);
    EXPECT_TRUE(owner->startedTickets.empty());
    EXPECT_TRUE(owner->words.empty());
    for (const auto& stream : backend->streams()) EXPECT_FALSE(stream->running());
  }
}

}  // namespace capture_start_test
}  // namespace qel
