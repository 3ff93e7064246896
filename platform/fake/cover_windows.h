#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/cover_windows.h"

namespace platform::fake {

// Screens a test sets, and covers that record what was done to them: each
// call is one line of ops() ("make 1 -> 101", "frame 101", "show 101",
// "hide 101", "raise 101", "drop 101"; covers are numbered 101, 102 ...).
// shown() tells which covers are visible now.
class CoverWindows final : public platform::CoverWindows {
 public:
  std::vector<Screen> screens() override { return state_->screens; }
  std::unique_ptr<CoverWindow> make(const Screen& screen) override {
    if (state_->unmakeable.count(screen.display)) {
      state_->ops.push_back("make " + std::to_string(screen.display) + " failed");
      return nullptr;
    }
    const uint32_t number = state_->next++;
    state_->ops.push_back("make " + std::to_string(screen.display) + " -> " + std::to_string(number));
    state_->frames[number] = screen.frame;
    return std::make_unique<Cover>(state_, number);
  }

  // Scripting.
  void setScreens(std::vector<Screen> screens) { state_->screens = std::move(screens); }
  void failMaking(DisplayID display) { state_->unmakeable.insert(display); }

  // Inspection.
  const std::vector<std::string>& ops() const { return state_->ops; }
  void clearOps() { state_->ops.clear(); }
  const std::set<uint32_t>& shown() const { return state_->shown; }
  // Covers that exist now, with their frames.
  const std::map<uint32_t, tavrin::Rect>& frames() const { return state_->frames; }

 private:
  struct State {
    std::vector<Screen> screens;
    std::set<DisplayID> unmakeable;
    std::vector<std::string> ops;
    std::set<uint32_t> shown;
    std::map<uint32_t, tavrin::Rect> frames;
    uint32_t next = 101;
  };
  class Cover final : public CoverWindow {
   public:
    Cover(std::shared_ptr<State> state, uint32_t number) : state_(std::move(state)), number_(number) {}
    ~Cover() override {
      state_->ops.push_back("drop " + name());
      state_->shown.erase(number_);
      state_->frames.erase(number_);
    }
    uint32_t number() const override { return number_; }
    void setFrame(const tavrin::Rect& frame) override {
      state_->ops.push_back("frame " + name());
      state_->frames[number_] = frame;
    }
    void show() override {
      state_->ops.push_back("show " + name());
      state_->shown.insert(number_);
    }
    void hide() override {
      state_->ops.push_back("hide " + name());
      state_->shown.erase(number_);
    }
    void raise() override { state_->ops.push_back("raise " + name()); }

   private:
    std::string name() const { return std::to_string(number_); }
    std::shared_ptr<State> state_;
    uint32_t number_;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform::fake
