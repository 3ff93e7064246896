#pragma once

#include <cstdint>
#include <functional>
#include <list>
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
// shown() tells which covers are visible now. A test plays another program
// of the session with hideByOther(), moveByOther(), coverOver() and overlay(), which
// change a cover without a line of ops(), then tells the watches with
// notify(); jam() makes a cover ignore every later request.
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
  std::unique_ptr<Watch> watch(std::function<void()> changed) override {
    auto entry = state_->watchers.insert(state_->watchers.end(), std::move(changed));
    return std::make_unique<Held>(state_, entry);
  }

  // Scripting.
  void setScreens(std::vector<Screen> screens) { state_->screens = std::move(screens); }
  void failMaking(DisplayID display) { state_->unmakeable.insert(display); }
  void hideByOther(uint32_t number) { state_->shown.erase(number); }
  void moveByOther(uint32_t number, const tavrin::Rect& frame) { state_->frames[number] = frame; }
  void coverOver(uint32_t number) { state_->covered.insert(number); }
  // Something no raise goes above lies over the cover, or goes.
  void overlay(uint32_t number, bool over = true) {
    if (over) {
      state_->overlaid.insert(number);
    } else {
      state_->overlaid.erase(number);
    }
  }
  void jam(uint32_t number, bool jammed = true) {
    if (jammed) {
      state_->jammed.insert(number);
    } else {
      state_->jammed.erase(number);
    }
  }
  void notify() {
    // A copy: a watcher may end its watch while it is told.
    const auto watchers = state_->watchers;
    for (const auto& watcher : watchers) watcher();
  }
  size_t watching() const { return state_->watchers.size(); }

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
    std::set<uint32_t> covered;
    std::set<uint32_t> overlaid;
    std::set<uint32_t> jammed;
    std::list<std::function<void()>> watchers;
    uint32_t next = 101;
  };
  class Held final : public Watch {
   public:
    Held(std::shared_ptr<State> state, std::list<std::function<void()>>::iterator entry)
        : state_(std::move(state)), entry_(entry) {}
    ~Held() override { state_->watchers.erase(entry_); }

   private:
    std::shared_ptr<State> state_;
    std::list<std::function<void()>>::iterator entry_;
  };
  class Cover final : public CoverWindow {
   public:
    Cover(std::shared_ptr<State> state, uint32_t number) : state_(std::move(state)), number_(number) {}
    ~Cover() override {
      state_->ops.push_back("drop " + name());
      state_->shown.erase(number_);
      state_->frames.erase(number_);
      state_->covered.erase(number_);
    }
    uint32_t number() const override { return number_; }
    void setFrame(const tavrin::Rect& frame) override {
      state_->ops.push_back("frame " + name());
      if (!jammed()) state_->frames[number_] = frame;
    }
    void show() override {
      state_->ops.push_back("show " + name());
      if (!jammed()) state_->shown.insert(number_);
    }
    void hide() override {
      state_->ops.push_back("hide " + name());
      if (!jammed()) state_->shown.erase(number_);
    }
    void raise() override {
      state_->ops.push_back("raise " + name());
      if (!jammed()) state_->covered.erase(number_);
    }
    Standing standing() override {
      return {state_->shown.count(number_) > 0, state_->frames[number_], state_->covered.count(number_) == 0,
              state_->overlaid.count(number_) > 0};
    }

   private:
    std::string name() const { return std::to_string(number_); }
    bool jammed() const { return state_->jammed.count(number_) > 0; }
    std::shared_ptr<State> state_;
    uint32_t number_;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform::fake
