#pragma once

#include <functional>
#include <string>

namespace qel::app {

// Measures of the code on its white card, in pixels: the drawn code's side,
// the white margin around it and the card's corner radius.
struct ConnectCardMeasures {
  double side = 240;
  double quiet = 10;
  double radius = 8;
  double cardSide() const { return side + 2 * quiet; }
};

// The pairing view's state and texts: the code on its card, one line of
// instructions and one copy button. The view runs the copy action it is
// given and knows nothing of what it copies. Main thread.
class ConnectViewModel {
 public:
  static constexpr ConnectCardMeasures card{240, 10, 8};
  static constexpr int width = 320;
  static constexpr int padding = 20;
  static constexpr int spacing = 14;
  static constexpr const char* instructions =
      "iPhone や iPad のカメラで読み取ってください。読み取れないときは URL をコピーして、Tavrin に貼り付けます。";

  explicit ConnectViewModel(std::function<void()> copy) : copy_(std::move(copy)) {}

  // The button's label: it turns at the first press, whatever the copy
  // did, and stays so for the life of the view.
  std::string buttonTitle() const {
    return copied_ ? "コピーしました（2 分で消えます）" : "URL をコピー（2 分で消えます）";
  }
  bool copied() const { return copied_; }
  // Runs the copy action, every time, then marks the view copied.
  void press() {
    if (copy_) copy_();
    copied_ = true;
  }

 private:
  std::function<void()> copy_;
  bool copied_ = false;
};

}  // namespace qel::app
