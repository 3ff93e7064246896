#include "hostkit/host_observers.h"

#include <gtest/gtest.h>

#include "core/manual_queue.h"

namespace qel {
namespace host_observers_test {

using Words = std::vector<std::string>;

// A listener that writes what it heard, and whether it heard it on the
// main queue, into a trace shared with the test.
struct Listener final : HostEvents {
  Listener(std::string name, std::shared_ptr<Words> trace, tavrin::QueuePtr main)
      : name(std::move(name)), trace(std::move(trace)), main(std::move(main)) {}
  void note(const std::string& what) { trace->push_back(name + " " + what + (main->isCurrent() ? "" : " OFF MAIN")); }

  void status(const ServerStatus& status) override {
    note(std::holds_alternative<ServerStatus::Connected>(status.value) ? "connected" : "waiting");
  }
  void lockRequested() override { note("lock"); }
  void clipboardPicture(const std::vector<uint8_t>& data, tavrin::ClipImageFormat, const std::string& from) override {
    note("picture " + std::to_string(data.size()) + " from " + from);
  }
  void shelfChanged() override { note("shelf"); }
  void shelfArrival(const tavrin::ShelfItem& item, const std::optional<std::filesystem::path>& saved) override {
    note("arrival " + item.id + (saved ? " saved" : ""));
  }
  void peersLive(const std::set<std::string>& live) override { note("live " + std::to_string(live.size())); }
  void problems(const std::vector<HostProblem>& problems) override {
    note("problems " + std::to_string(problems.size()));
  }

  std::string name;
  std::shared_ptr<Words> trace;
  tavrin::QueuePtr main;
};

struct HostObserversTest : ::testing::Test {
  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main", timeline);
  std::shared_ptr<tavrin::ManualQueue> server = tavrin::ManualQueue::make("tavrin.server", timeline);
  std::shared_ptr<Words> trace = std::make_shared<Words>();
  std::shared_ptr<HostObservers> observers = HostObservers::make(main);

  std::shared_ptr<Listener> listen(const std::string& name) {
    auto listener = std::make_shared<Listener>(name, trace, main);
    observers->add(listener);
    return listener;
  }
  // Runs `report` as the server queue's work, then whatever it led to.
  void fromServer(std::function<void()> report) {
    server->post(std::move(report));
    timeline->runDue();
  }
};

TEST_F(HostObserversTest, EveryLiveListenerHearsEachEventOnTheMainQueueInTheOrderTheyCame) {
  auto first = listen("first");
  auto second = listen("second");
  { auto gone = listen("gone"); }
  fromServer([&] {
    observers->status(ServerStatus{ServerStatus::Connected{"127.0.0.1", {}}});
    observers->peersLive({"a", "b"});
    observers->problems({HostProblem::noTailscaleAddress});
    tavrin::ShelfItem item;
    item.id = "7";
    observers->shelfArrival(item, std::filesystem::path("/tmp/x"));
    // Nothing reaches a listener before the main queue runs.
    EXPECT_TRUE(trace->empty());
  });
  EXPECT_EQ(*trace, (Words{"first connected", "second connected", "first live 2", "second live 2", "first problems 1",
                           "second problems 1", "first arrival 7 saved", "second arrival 7 saved"}));

  // Told on the main queue itself: at once. A listener dropped meanwhile
  // is skipped.
  trace->clear();
  second.reset();
  main->post([&] {
    observers->lockRequested();
    observers->clipboardPicture({1, 2, 3}, tavrin::ClipImageFormat::png, "Ada's iPad");
    EXPECT_EQ(trace->size(), 2u);
  });
  timeline->runDue();
  EXPECT_EQ(*trace, (Words{"first lock", "first picture 3 from Ada's iPad"}));

  // A picture told from elsewhere is carried whole.
  trace->clear();
  fromServer([&] {
    std::vector<uint8_t> picture(10, 7);
    observers->clipboardPicture(picture, tavrin::ClipImageFormat::jpeg, "Ada's iPad");
  });
  EXPECT_EQ(*trace, (Words{"first picture 10 from Ada's iPad"}));
}

TEST_F(HostObserversTest, ShelfChangesCloseTogetherAreToldOnceAndLaterOnesAgain) {
  auto listener = listen("one");
  fromServer([&] {
    for (int i = 0; i < 100; ++i) observers->shelfChanged();
  });
  EXPECT_EQ(*trace, (Words{"one shelf"}));
  fromServer([&] { observers->shelfChanged(); });
  EXPECT_EQ(*trace, (Words{"one shelf", "one shelf"}));
}

TEST_F(HostObserversTest, AListenerMayAddAnotherWhileHearingAnEvent) {
  std::shared_ptr<Listener> added;
  struct Adding final : HostEvents {
    std::function<void()> onLock;
    void lockRequested() override { onLock(); }
  };
  auto adding = std::make_shared<Adding>();
  adding->onLock = [&] {
    if (!added) added = listen("added");
  };
  observers->add(adding);
  fromServer([&] { observers->lockRequested(); });
  fromServer([&] { observers->lockRequested(); });
  EXPECT_EQ(*trace, (Words{"added lock"}));
}

}  // namespace host_observers_test
}  // namespace qel
