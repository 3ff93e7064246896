#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// A value of a notification's user information. A response may carry any of
// these, so whoever reads one checks its type.
using NotificationValue = std::variant<std::string, int64_t, bool>;

// One notification to show.
struct NotificationRequest {
  struct Action {
    // What the response reports ("copy"); "default" is a click on the
    // notification itself and is never listed here.
    std::string key;
    std::string label;
    bool operator==(const Action&) const = default;
  };
  // A second request with the same identifier takes the first one's place.
  std::string identifier;
  std::string title;
  // Plain text: the notifier escapes it wherever the server reads markup.
  std::string body;
  // With the desktop's default notification sound.
  bool sound = true;
  std::vector<Action> actions;
  std::map<std::string, NotificationValue> userInfo;
  // A picture shown with it; the file must stay until the server read it.
  std::optional<std::filesystem::path> image;
  bool operator==(const NotificationRequest&) const = default;
};

// The user answered a notification: an action of it, or "default" for a
// click on the notification itself.
struct NotificationResponse {
  static constexpr const char* defaultAction = "default";
  std::string identifier;
  std::string action;
  std::map<std::string, NotificationValue> userInfo;
  bool operator==(const NotificationResponse&) const = default;
};

// The desktop's notifications. Main queue: every call, and every answer.
class Notifier {
 public:
  // Nothing on success, else what went wrong, in words.
  using Posted = std::function<void(const std::optional<std::string>& error)>;

  virtual ~Notifier() = default;
  // Whether notifications can be shown now; answered once, later or at once.
  virtual void canShow(std::function<void(bool)> answer) = 0;
  virtual void post(const NotificationRequest& request, Posted posted) = 0;
  // Where responses go from now on; empty: nowhere.
  virtual void setOnResponse(std::function<void(const NotificationResponse&)> responded) = 0;
};

}  // namespace platform
