#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/stream_config.h"

#include "hostkit/api/curtain_handling.h"
#include "hostkit/session/input_handling.h"
#include "hostkit/session/peer_store.h"
#include "hostkit/session/screen_streaming.h"
#include "hostkit/session/tailnet_reading.h"

namespace tavrin::test {

// Stand-ins for the neighbouring services the session server drives. Each
// records what it was asked, under a lock, so a test on another thread can
// read it.

class RecordingInput final : public qel::InputHandling {
 public:
  void handle(const tavrin::ClientMessage& message) override {
    std::lock_guard lock(mutex_);
    ++handled_;
    if (onHandle) onHandle(message);
  }
  void releaseAll() override {
    std::lock_guard lock(mutex_);
    ++releases_;
  }
  int handled() const {
    std::lock_guard lock(mutex_);
    return handled_;
  }
  int releases() const {
    std::lock_guard lock(mutex_);
    return releases_;
  }
  // Sees each handled message (for tests that know the message type).
  std::function<void(const tavrin::ClientMessage&)> onHandle;

 private:
  mutable std::mutex mutex_;
  int handled_ = 0;
  int releases_ = 0;
};

class RecordingScreen final : public qel::ScreenStreaming {
 public:
  void start(const tavrin::StreamConfig& config, OnFrame onFrame, OnError onError) override {
    {
      std::lock_guard lock(mutex_);
      onFrame_ = std::move(onFrame);
      onError_ = std::move(onError);
    }
    note("start " + std::to_string(config.maxEdge) + " " + std::to_string(config.fps) + " " +
         std::to_string(config.bitrateMbps).substr(0, 4));
  }
  void stop() override { note("stop"); }
  void acknowledge() override { note("ack"); }
  void requestKeyFrame() override { note("keyFrame"); }
  void update(const tavrin::StreamConfig& config) override { note("update " + std::to_string(config.maxEdge)); }
  void setAudio(int64_t kbps, OnPacket onPacket) override {
    const bool handler = static_cast<bool>(onPacket);
    {
      std::lock_guard lock(mutex_);
      onPacket_ = std::move(onPacket);
    }
    note("audio " + std::to_string(kbps) + (handler ? "" : " (no handler)"));
  }
  void switchDisplay(std::function<void(bool)> done) override {
    note("switch");
    if (holdSwitches) {
      std::lock_guard lock(mutex_);
      heldSwitches_.push_back(std::move(done));
      return;
    }
    done(switchAnswer);
  }
  // Answers the oldest held switch; false when none is held.
  bool answerSwitch(bool switched) {
    std::function<void(bool)> done;
    {
      std::lock_guard lock(mutex_);
      if (heldSwitches_.empty()) return false;
      done = std::move(heldSwitches_.front());
      heldSwitches_.erase(heldSwitches_.begin());
    }
    done(switched);
    return true;
  }
  bool mutesMac() const override { return mutes; }
  void drawPointer(bool draw) override { note(draw ? "drawPointer" : "noPointer"); }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  // The handlers of the last start and the last sound setting, as the
  // capture would call them from its own threads.
  OnFrame frameHandler() const {
    std::lock_guard lock(mutex_);
    return onFrame_;
  }
  OnError errorHandler() const {
    std::lock_guard lock(mutex_);
    return onError_;
  }
  OnPacket packetHandler() const {
    std::lock_guard lock(mutex_);
    return onPacket_;
  }
  bool switchAnswer = false;
  // Switches wait for answerSwitch instead of being answered at once.
  bool holdSwitches = false;
  bool mutes = false;

 private:
  void note(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::function<void(bool)>> heldSwitches_;
  OnFrame onFrame_;
  OnError onError_;
  OnPacket onPacket_;
};

class RecordingCurtain final : public qel::CurtainHandling {
 public:
  void raise(bool blockInput, Done done) override {
    calls.push_back(blockInput ? "raise(block)" : "raise");
    pending.push_back(std::move(done));
    if (answerAtOnce) finishRaise(refusal);
  }
  void lower() override { calls.push_back("lower"); }
  void setSuspended(bool suspended) override { calls.push_back(suspended ? "suspend" : "resume"); }
  void setOnFailed(Failed failed) override { onFailed = std::move(failed); }
  // Completes the oldest raise still waiting.
  void finishRaise(std::optional<std::string> answer = std::nullopt) {
    if (pending.empty()) return;
    auto done = std::move(pending.front());
    pending.erase(pending.begin());
    if (done) done(std::move(answer));
  }

  bool answerAtOnce = true;
  std::optional<std::string> refusal;
  std::vector<std::string> calls;
  std::vector<Done> pending;
  Failed onFailed;
};

class RecordingPeerStore final : public qel::PeerStore {
 public:
  void addObserver(std::function<void()> observer) override {
    std::lock_guard lock(mutex_);
    observers_.push_back(std::move(observer));
  }
  std::vector<qel::LinkPeer> peers() const override {
    std::lock_guard lock(mutex_);
    return peers_;
  }
  std::optional<std::string> peerID(const std::string& pass) const override {
    std::lock_guard lock(mutex_);
    for (const auto& peer : peers_)
      if (peer.ourPass == pass) return peer.id;
    return std::nullopt;
  }
  std::optional<std::string> issuePass(const std::string& id, const std::string& name) override {
    std::string pass;
    {
      std::lock_guard lock(mutex_);
      // A new pass each time, as the real store makes.
      pass = "pass" + std::to_string(issued.size() + 1) + "-for-" + id;
      pass.resize(32, 'x');
      issued.emplace_back(id, name);
      for (auto& peer : peers_)
        if (peer.id == id) peer.ourPass = pass;
    }
    notify();
    return pass;
  }
  void add(const std::string& id, const std::string& name, const std::string& host, uint16_t port,
           const std::string& theirPass) override {
    {
      std::lock_guard lock(mutex_);
      std::erase_if(peers_, [&](const qel::LinkPeer& p) { return p.id == id; });
      peers_.push_back({id, name, host, port, theirPass, {}});
    }
    notify();
  }
  bool remove(const std::string& id) override {
    size_t removed;
    {
      std::lock_guard lock(mutex_);
      removed = std::erase_if(peers_, [&](const qel::LinkPeer& p) { return p.id == id; });
      if (removed) removedIDs.push_back(id);
    }
    if (removed) notify();
    return removed > 0;
  }

  // Replaces every peer at once, in this order, as one change.
  void set(std::vector<qel::LinkPeer> peers) {
    {
      std::lock_guard lock(mutex_);
      peers_ = std::move(peers);
    }
    notify();
  }

  std::vector<std::pair<std::string, std::string>> issued;
  std::vector<std::string> removedIDs;

 private:
  void notify() {
    std::vector<std::function<void()>> observers;
    {
      std::lock_guard lock(mutex_);
      observers = observers_;
    }
    for (auto& observer : observers) observer();
  }
  mutable std::mutex mutex_;
  std::vector<qel::LinkPeer> peers_;
  std::vector<std::function<void()>> observers_;
};

class RecordingTailnet final : public qel::TailnetReading {
 public:
  std::vector<tavrin::TailnetPeer> read(double timeout) override {
    std::lock_guard lock(mutex_);
    timeouts.push_back(timeout);
    return peers;
  }
  std::vector<tavrin::TailnetPeer> peers;
  std::vector<double> timeouts;

 private:
  std::mutex mutex_;
};

class RecordingWake final : public qel::WakeSending {
 public:
  std::optional<tavrin::WakeRefusal> send(const std::string& hardwareAddress) override {
    std::lock_guard lock(mutex_);
    sent.push_back(hardwareAddress);
    return answer;
  }
  std::optional<tavrin::WakeRefusal> answer;
  std::vector<std::string> sent;

 private:
  std::mutex mutex_;
};

}  // namespace tavrin::test
