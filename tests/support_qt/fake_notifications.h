#pragma once

#include <QStringList>
#include <QThread>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support_qt/dbus_fixture.h"

namespace tavrin::test {

// A notification server and a file manager on a private session bus,
// served from a thread of their own: they record what they were asked, and
// the test makes the server report a click, an action or a close.
class FakeNotifications {
 public:
  struct Notify {
    std::string application;
    uint32_t replaces = 0;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    // Each hint's value as text.
    std::map<std::string, std::string> hints;
    // The id the server answered.
    uint32_t id = 0;
  };

  // `capabilities`: what GetCapabilities answers ("actions", "body-markup").
  // Without `fileManager`, FileManager1 is not offered.
  FakeNotifications(const PrivateBus& session, QStringList capabilities, bool fileManager = true);
  ~FakeNotifications();
  FakeNotifications(const FakeNotifications&) = delete;
  FakeNotifications& operator=(const FakeNotifications&) = delete;

  std::vector<Notify> notified() const;
  // The URIs of every ShowItems call, one list per call.
  std::vector<std::vector<std::string>> shownItems() const;

  // The server's signals, as when the user acts on notification `id`.
  void invokeAction(uint32_t id, const std::string& key);
  void close(uint32_t id);

  struct State;

 private:
  std::shared_ptr<State> state_;
  QThread thread_;
};

}  // namespace tavrin::test
