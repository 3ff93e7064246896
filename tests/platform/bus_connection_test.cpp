// The bus client's connection on a private dbus-daemon, used from several
// threads at once as the input method clients use it.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/linux/bus_connection.h"
#include "tests/support/session_bus.h"
#include "tests/support/wait.h"

namespace platform::linux {
namespace bus_connection_test {

using tavrin::test::waitUntil;

constexpr double patience = 30;

// Callers on threads of their own read and let go of answers while the
// connection's thread handles a stream of signals. Every reference to an
// answer is one on the bus as well: a count miscounted there frees the bus
// twice, or never (the sanitizer's build sees either).
TEST(BusConnection, AnswersLetGoOnOtherThreadsWhileSignalsAreHandled) {
  std::string error;
  auto bus = tavrin::test::SessionBus::start(&error);
  ASSERT_TRUE(bus) << error;
  auto connection = BusConnection::open(bus->address(), &error);
  ASSERT_TRUE(connection) << error;
  std::atomic<uint64_t> heard = 0;
  ASSERT_TRUE(connection->onSignal("type='signal',interface='org.example.Stream',member='Tick'",
                                   [&](sd_bus_message*) { ++heard; }));
  connection->start({});

  sd_bus* sender = nullptr;
  ASSERT_GE(sd_bus_new(&sender), 0);
  sd_bus_set_address(sender, bus->address().c_str());
  sd_bus_set_bus_client(sender, 1);
  ASSERT_GE(sd_bus_start(sender), 0);
  std::atomic<bool> done = false;
  std::thread stream([&] {
    // Kept a little ahead of the reader, not a flood the daemon would cut.
    for (uint64_t sent = 0; !done;) {
      for (int i = 0; i < 50; ++i, ++sent) sd_bus_emit_signal(sender, "/", "org.example.Stream", "Tick", nullptr);
      sd_bus_flush(sender);
      waitUntil([&] { return done || heard + 200 >= sent; }, patience);
    }
  });
  constexpr int callers = 3;
  constexpr int callsEach = 1500;
  std::atomic<int> answered = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < callers; ++i)
    threads.emplace_back([&] {
      for (int n = 0; n < callsEach; ++n)
        if (connection->hasOwner("org.freedesktop.DBus").value_or(false)) ++answered;
    });
  for (auto& thread : threads) thread.join();
  done = true;
  stream.join();
  sd_bus_flush_close_unref(sender);

  EXPECT_EQ(answered, callers * callsEach);
  EXPECT_GT(heard, 0u);
  EXPECT_TRUE(connection->open());
}

}  // namespace bus_connection_test
}  // namespace platform::linux
