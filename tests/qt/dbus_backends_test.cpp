// The D-Bus backends against stand-ins of the screen saver and logind on
// private buses of the test's own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>

#include "core/log.h"
#include "platform/qt/dbus_power_assertions.h"
#include "platform/qt/logind_lock_state.h"
#include "tests/support/qt_loop.h"
#include "tests/support_qt/dbus_fixture.h"

namespace platform::qt {
namespace dbus_backends_test {

using Kind = platform::PowerAssertionKind;
using Words = std::vector<std::string>;

QCoreApplication& application() { return tavrin::test::coreApplication(); }

bool spinUntil(const std::function<bool()>& done, double seconds = 10.0) {
  application();
  return tavrin::test::spinUntil(done, seconds);
}

struct DBusBackends : ::testing::Test {
  std::unique_ptr<tavrin::test::PrivateBus> sessionBus;
  std::unique_ptr<tavrin::test::PrivateBus> systemBus;
  std::unique_ptr<tavrin::test::FakeDesktopServices> fakes;
  std::vector<QString> names;

  void SetUp() override {
    application();
    std::string error;
    sessionBus = tavrin::test::PrivateBus::start(&error);
    ASSERT_TRUE(sessionBus) << error;
    systemBus = tavrin::test::PrivateBus::start(&error);
    ASSERT_TRUE(systemBus) << error;
  }
  void TearDown() override {
    for (const auto& name : names) QDBusConnection::disconnectFromBus(name);
    fakes.reset();
  }
  void offer(bool session = true, bool system = true) {
    fakes = std::make_unique<tavrin::test::FakeDesktopServices>(session ? sessionBus.get() : nullptr,
                                                                system ? systemBus.get() : nullptr);
  }
  QDBusConnection client(const tavrin::test::PrivateBus& bus) {
    static int serial = 0;
    names.push_back(QString("backend-%1").arg(++serial));
    return bus.connect(names.back());
  }
  DBusPowerAssertions power() { return DBusPowerAssertions(client(*sessionBus), client(*systemBus)); }
};

TEST_F(DBusBackends, TheDisplayAssertionIsTheScreenSaversInhibitionGivenBackWithItsOwnCookie) {
  offer();
  auto assertions = power();
  const auto first = assertions.create(Kind::preventUserIdleDisplaySleep, "Tavrin connected");
  const auto second = assertions.create(Kind::preventUserIdleDisplaySleep, "another");
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(fakes->screenSaverCookies(), (std::vector<uint32_t>{41, 42}));
  assertions.release(second);
  assertions.release(second);  // not held any more: nothing
  EXPECT_EQ(fakes->screenSaverCalls(),
            (Words{"Inhibit Tavrin Veru Tavrin connected", "Inhibit Tavrin Veru another", "UnInhibit 42"}));
  EXPECT_EQ(fakes->screenSaverCookies(), (std::vector<uint32_t>{41}));
}

TEST_F(DBusBackends, TheSystemAssertionIsALogindInhibitorHeldAsItsDescriptor) {
  offer();
  auto assertions = power();
  const auto id = assertions.create(Kind::preventUserIdleSystemSleep, "Tavrin Veru keeps this computer reachable");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(fakes->inhibitCalls(), Words{"idle Tavrin Veru Tavrin Veru keeps this computer reachable block"});
  EXPECT_TRUE(spinUntil([&] { return fakes->openInhibitors() == 1; }));
  // Idle sleep is held off; a suspend the user asks for still goes.
  EXPECT_TRUE(fakes->blocks("idle"));
  EXPECT_FALSE(fakes->blocks("sleep"));
  assertions.release(id);
  EXPECT_TRUE(spinUntil([&] { return fakes->openInhibitors() == 0; }));
  assertions.release(id);
  EXPECT_EQ(fakes->inhibitCalls().size(), 1u);
}

TEST_F(DBusBackends, WithoutTheServicesNothingIsTakenAndTheFailureIsLogged) {
  offer(false, false);
  tavrin::LogCapture log;
  auto assertions = power();
  EXPECT_EQ(assertions.create(Kind::preventUserIdleDisplaySleep, "Tavrin connected"), 0u);
  EXPECT_EQ(assertions.create(Kind::preventUserIdleSystemSleep, "x"), 0u);
  EXPECT_EQ(log.count("power: the screen saver's Inhibit failed: org.freedesktop.DBus.Error.ServiceUnknown"), 1u);
  EXPECT_EQ(log.count("power: logind's Inhibit failed: org.freedesktop.DBus.Error.ServiceUnknown"), 1u);
}

TEST_F(DBusBackends, ALockedSessionIsReportedAtOnceAndItsChangesFollow) {
  offer();
  fakes->setLockedHint(true);
  LogindLockState lock(client(*systemBus));
  EXPECT_EQ(lock.session(), tavrin::test::FakeDesktopServices::sessionPath);
  std::vector<bool> told;
  lock.watch([&](bool locked) { told.push_back(locked); });
  EXPECT_TRUE(lock.locked());
  fakes->setLockedHint(false);
  ASSERT_TRUE(spinUntil([&] { return told.size() == 1; }));
  EXPECT_FALSE(told.back());
  EXPECT_FALSE(lock.locked());
  fakes->setLockedHint(true);
  ASSERT_TRUE(spinUntil([&] { return told.size() == 2; }));
  EXPECT_TRUE(told.back());
}

TEST_F(DBusBackends, NoLogindNoSessionOrAWrongTypeCountsAsUnlocked) {
  tavrin::LogCapture log;
  {
    offer(true, false);
    LogindLockState lock(client(*systemBus));
    EXPECT_FALSE(lock.locked());
    EXPECT_TRUE(lock.session().isEmpty());
  }
  fakes.reset();
  offer();
  fakes->setHasSession(false);
  {
    LogindLockState lock(client(*systemBus));
    EXPECT_FALSE(lock.locked());
  }
  fakes->setHasSession(true);
  fakes->setLockedHintText("yes");
  LogindLockState lock(client(*systemBus));
  std::vector<bool> told;
  lock.watch([&](bool locked) { told.push_back(locked); });
  EXPECT_FALSE(lock.locked());
  EXPECT_GE(log.count("lock: LockedHint had the wrong type; the screen counts as unlocked"), 1u);
  fakes->setLockedHintText("still");
  ASSERT_TRUE(spinUntil([&] { return told.size() == 1; }));
  EXPECT_FALSE(told.back());
  EXPECT_EQ(log.count("lock: a LockedHint of the wrong type counts as unlocked"), 1u);
  EXPECT_EQ(
      log.count("lock: no logind session (org.freedesktop.DBus.Error.ServiceUnknown); the screen counts as unlocked"),
      1u);
  EXPECT_EQ(
      log.count("lock: no logind session (org.freedesktop.login1.NoSessionForPID); the screen counts as unlocked"), 1u);
}

}  // namespace dbus_backends_test
}  // namespace platform::qt
