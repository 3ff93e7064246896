// The playback redirect's rules of mutes and ownership, over a stand-in for
// the sound server: which outputs are muted and given back, whose mute an
// output keeps, and whose streams move.
#include "platform/linux/pulse_playback_redirect.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/linux/pulse_give_back.h"
#include "platform/linux/pulse_marks.h"

namespace platform::linux::pulse {
namespace pulse_playback_redirect_test {

constexpr const char* self = "4242";
constexpr const char* ownMark = "4242:777";

// A server's sinks and streams in memory; every ask is done at once.
struct StandInServer final : OutputLink {
  std::vector<SinkEntry> sinkList;
  std::vector<InputEntry> inputList;
  std::string defaultSink = "speakers";
  // Every mute asked, in order: (sink name, muted).
  std::vector<std::pair<std::string, bool>> mutesAsked;

  uint32_t sinksMade = 0;

  uint32_t addSink(const std::string& name, bool muted = false, const std::string& owner = "") {
    // A new sink gets a new index, as on the server.
    const auto index = ++sinksMade;
    sinkList.push_back({index, name, index + 100, "", owner, {}, muted});
    return index;
  }
  uint32_t addStream(uint32_t sink, const std::string& process = "100") {
    const auto index = uint32_t(inputList.size() + 50);
    inputList.push_back({index, sink, process});
    return index;
  }
  SinkEntry& sink(const std::string& name) {
    return *std::find_if(sinkList.begin(), sinkList.end(), [&](const auto& s) { return s.name == name; });
  }
  uint32_t playsOn(uint32_t input) const {
    return std::find_if(inputList.begin(), inputList.end(), [&](const auto& i) { return i.index == input; })->sink;
  }

  bool live() const override { return true; }
  std::optional<std::vector<SinkEntry>> sinks() override { return sinkList; }
  std::optional<std::vector<InputEntry>> inputs() override { return inputList; }
  std::optional<std::string> defaultOutput() override { return defaultSink; }
  bool setDefaultOutput(const std::string& name) override {
    defaultSink = name;
    return true;
  }
  std::vector<char> move(const std::vector<std::pair<uint32_t, uint32_t>>& moves) override {
    for (const auto& [input, to] : moves) askMove(input, to);
    return std::vector<char>(moves.size(), 1);
  }
  std::vector<char> mute(const std::vector<std::pair<uint32_t, bool>>& mutes) override {
    for (const auto& [index, muted] : mutes) askMute(index, muted);
    return std::vector<char>(mutes.size(), 1);
  }
  bool unload(uint32_t) override { return false; }
  std::optional<std::set<pid_t>> hosts() override { return std::set<pid_t>{}; }
  void askMute(uint32_t index, bool muted) override {
    for (auto& s : sinkList) {
      if (s.index != index) continue;
      s.muted = muted;
      mutesAsked.emplace_back(s.name, muted);
    }
  }
  void askMove(uint32_t input, uint32_t to) override {
    for (auto& i : inputList) {
      if (i.index == input) i.sink = to;
    }
  }
};

// Speakers that play, headphones their user muted, the tap of ours, and
// another host's tap with a program on it.
struct PlaybackRedirectTest : ::testing::Test {
  StandInServer server;
  PlaybackRedirect redirect{ownMark, self};
  std::optional<Owed> owed;
  Settling settling;
  double now = 100;
  const std::string tapName = sinkName("/home/user/.local/share/tavrin", 0);
  const std::string othersTap = sinkName("/home/other/.local/share/tavrin", 0);
  uint32_t speakers = server.addSink("speakers");
  uint32_t headphones = server.addSink("headphones", true);
  uint32_t tap = server.addSink(tapName, false, ownMark);
  uint32_t theirs = server.addSink(othersTap, false, "1:1");
  uint32_t music = server.addStream(speakers);
  uint32_t call = server.addStream(headphones);
  uint32_t ownSound = server.addStream(speakers, self);
  uint32_t onTheirTap = server.addStream(theirs);
  const AudioSystem::SinkID module = 7;

  PlaybackRedirect::OwnSink ownSink = [this](const std::string& name) { return name == tapName; };

  void take() {
    ASSERT_EQ(redirect.take(server, module, tapName, "speakers", redirect.before(), ownSink, owed),
              PlaybackRedirect::Step::done);
    redirect.muteSilenced(server);
    ASSERT_EQ(redirect.moveAll(server, ownSink), PlaybackRedirect::Step::done);
  }
  // The give-back as the host does it: streams first, then mutes, and a
  // look once what it asked has settled.
  Owed giveBack() {
    auto left = redirect.release(tapName);
    if (const auto streams = giveBackStreams(server, left.sink, left.output, "speakers", left.moved)) {
      left.moved = *streams;
    }
    left.silenced = giveBackMutes(server, left.silenced, settling, now).left;
    now += Settling::settleSeconds + 0.01;
    left.silenced = giveBackMutes(server, left.silenced, settling, now).left;
    return left;
  }
  // The server tells of an output's state, looked at after everything we
  // asked so far.
  bool tell(uint32_t index) {
    redirect.lookAsked();
    const auto& sink =
        *std::find_if(server.sinkList.begin(), server.sinkList.end(), [&](const auto& s) { return s.index == index; });
    const bool changed = redirect.outputSeen(server, index, sink.name, sink.muted, owed);
    redirect.lookAnswered();
    return changed;
  }
};

TEST_F(PlaybackRedirectTest, OnlyAnOutputItMutedIsMutedAndGivenBackAndOnlyOurStreamsMove) {
  take();
  EXPECT_TRUE(server.sink("speakers").muted);
  EXPECT_TRUE(server.sink("headphones").muted);
  EXPECT_EQ(server.mutesAsked, (std::vector<std::pair<std::string, bool>>{{"speakers", true}}));
  EXPECT_FALSE(server.sink(othersTap).muted);
  EXPECT_EQ(server.playsOn(music), tap);
  EXPECT_EQ(server.playsOn(call), tap);
  // This process's own sound, and what plays on another host's tap, stay.
  EXPECT_EQ(server.playsOn(ownSound), speakers);
  EXPECT_EQ(server.playsOn(onTheirTap), theirs);
  const auto recorded = redirect.owedNow(tapName, owed);
  EXPECT_EQ(recorded.silenced, (std::map<std::string, bool>{{"speakers", false}}));
  EXPECT_EQ(recorded.moved, (std::map<uint32_t, std::string>{{music, "speakers"}, {call, "headphones"}}));

  const auto left = giveBack();
  EXPECT_TRUE(left.empty());
  EXPECT_FALSE(server.sink("speakers").muted);
  EXPECT_TRUE(server.sink("headphones").muted);
  EXPECT_EQ(server.playsOn(music), speakers);
  EXPECT_EQ(server.playsOn(call), headphones);
  EXPECT_EQ(server.playsOn(onTheirTap), theirs);
}

TEST_F(PlaybackRedirectTest, AMuteItsUserChangesWhileTheTapStandsIsTheUsersFromThenOn) {
  take();
  // A look asked before our mute, answered after it, says nothing of the
  // user: the speakers are still ours to give back.
  redirect.lookAsked();
  redirect.muteSilenced(server);
  EXPECT_FALSE(redirect.outputSeen(server, speakers, "speakers", false, owed));
  redirect.lookAnswered();
  EXPECT_EQ(redirect.keptMute("speakers"), false);

  // The user unmutes them, and later mutes them again: theirs, as they set
  // them, and not given back.
  server.sink("speakers").muted = false;
  EXPECT_TRUE(tell(speakers));
  EXPECT_EQ(redirect.keptMute("speakers"), std::nullopt);
  server.sink("speakers").muted = true;
  EXPECT_FALSE(tell(speakers));
  const auto asked = server.mutesAsked.size();
  giveBack();
  EXPECT_TRUE(server.sink("speakers").muted);
  EXPECT_EQ(server.mutesAsked.size(), asked);
}

TEST_F(PlaybackRedirectTest, AMuteSetThroughTheHostChangesWhatIsGivenBackNotTheOutput) {
  take();
  EXPECT_TRUE(redirect.keepMute(speakers, true));
  EXPECT_FALSE(redirect.keepMute(headphones, false));
  EXPECT_TRUE(server.sink("speakers").muted);
  EXPECT_EQ(redirect.keptMute("speakers"), true);
  giveBack();
  EXPECT_TRUE(server.sink("speakers").muted);
  EXPECT_EQ(server.mutesAsked.back(), (std::pair<std::string, bool>{"speakers", true}));
}

TEST_F(PlaybackRedirectTest, OutputsAndStreamsThatComeWhileTheTapStandsFollowItsRules) {
  take();
  // An output that comes playing is silenced; one that comes muted is its
  // user's.
  const auto hdmi = server.addSink("hdmi");
  const auto dock = server.addSink("dock", true);
  EXPECT_TRUE(tell(hdmi));
  EXPECT_TRUE(server.sink("hdmi").muted);
  EXPECT_FALSE(tell(dock));
  // A stream that starts on it follows onto the tap; one that starts on
  // another host's tap, or is this process's own, stays.
  const auto late = server.addStream(hdmi);
  const auto theirsLate = server.addStream(theirs);
  const auto ownLate = server.addStream(hdmi, self);
  redirect.sinkSeen(hdmi, "hdmi");
  redirect.sinkSeen(theirs, othersTap);
  EXPECT_TRUE(redirect.streamSeen(server, late, hdmi, hdmi, "100"));
  EXPECT_FALSE(redirect.streamSeen(server, theirsLate, theirs, theirs, "100"));
  EXPECT_FALSE(redirect.streamSeen(server, ownLate, hdmi, hdmi, self));
  EXPECT_EQ(server.playsOn(late), tap);
  EXPECT_EQ(server.playsOn(theirsLate), theirs);
  EXPECT_EQ(server.playsOn(ownLate), hdmi);
  EXPECT_EQ(redirect.owedNow(tapName, owed).moved.at(late), "hdmi");

  giveBack();
  EXPECT_EQ(server.playsOn(late), hdmi);
  EXPECT_FALSE(server.sink("hdmi").muted);
  EXPECT_TRUE(server.sink("dock").muted);
}

TEST_F(PlaybackRedirectTest, WhatAGiveBackOfOursStillOwesComesIntoTheNextTap) {
  // A give-back that ran out of time left our sink with the music on it and
  // owes the speakers their sound; the next tap takes both over.
  owed = Owed{tapName, ownMark, "speakers", {{music, "speakers"}}, {{"speakers", false}}};
  const auto leftover = server.addSink(sinkName("/home/user/.local/share/tavrin", 1), false, ownMark);
  server.askMove(music, leftover);
  server.sink("speakers").muted = true;
  take();
  EXPECT_EQ(server.playsOn(music), tap);
  EXPECT_EQ(redirect.keptMute("speakers"), false);
  EXPECT_TRUE(owed->empty());
  giveBack();
  EXPECT_EQ(server.playsOn(music), speakers);
  EXPECT_FALSE(server.sink("speakers").muted);
}

// An output is given back once a read after it settled shows it as owed:
// not when the unmute is answered, nor while it is gone. The server may
// restore its saved mute after ours (answered again), and what keeps
// muting it after a few asks is its user.
TEST_F(PlaybackRedirectTest, AMuteIsGivenBackOnceItReadsSoAfterTheOutputSettled) {
  struct Case {
    const char* name;
    // After the first ask: what mutes the speakers again, and how often.
    int mutedAgain;
    bool givenBack;
  };
  const Case cases[] = {
      {"nothing changes it", 0, true},
      {"the server restores its saved mute once", 1, true},
      {"something mutes it after every ask", Settling::asksPerOutput, false},
  };
  const double settle = Settling::settleSeconds + 0.01;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settling.forget();
    server.sink("speakers").muted = true;
    server.mutesAsked.clear();
    const std::map<std::string, bool> owedMutes{{"speakers", false}};
    auto back = giveBackMutes(server, owedMutes, settling, now);
    EXPECT_EQ(back.left, owedMutes);
    EXPECT_FALSE(back.confirmed);
    EXPECT_TRUE(back.waiting);
    EXPECT_FALSE(server.sink("speakers").muted);
    for (int again = 0; again < c.mutedAgain; ++again) {
      // Muted again a moment after the unmute: nothing is asked before it
      // settled, and it is asked again then.
      now += settle / 3;
      server.sink("speakers").muted = true;
      settling.changed(speakers, now);
      back = giveBackMutes(server, back.left, settling, now + settle / 2);
      EXPECT_TRUE(server.sink("speakers").muted);
      now += settle;
      back = giveBackMutes(server, back.left, settling, now);
    }
    now += settle;
    back = giveBackMutes(server, back.left, settling, now);
    EXPECT_TRUE(back.left.empty());
    EXPECT_EQ(back.confirmed, c.givenBack);
    EXPECT_EQ(server.sink("speakers").muted, !c.givenBack);
    EXPECT_EQ(server.mutesAsked.size(), size_t(std::min(c.mutedAgain + 1, Settling::asksPerOutput)));
    now += 10;
  }

  // Gone: owed, nothing asked. Back (muted by the server's saved state):
  // unmuted at once. Quiet since, it is still owed while the server may
  // restore what it saved; the restore comes after a quiet spell (as
  // WirePlumber's on a loaded machine) and is asked back; given back once
  // the restore is past and the output settled.
  server.sinkList.erase(server.sinkList.begin());
  server.mutesAsked.clear();
  auto back = giveBackMutes(server, {{"speakers", false}}, settling, now);
  EXPECT_EQ(back.left.size(), 1u);
  EXPECT_FALSE(back.waiting);
  EXPECT_TRUE(server.mutesAsked.empty());
  const auto again = server.addSink("speakers", true);
  settling.appeared(again, now);
  back = giveBackMutes(server, back.left, settling, now + 0.01);
  EXPECT_EQ(server.mutesAsked, (std::vector<std::pair<std::string, bool>>{{"speakers", false}}));
  EXPECT_EQ(back.left.size(), 1u);
  back = giveBackMutes(server, back.left, settling, now + 0.01 + settle);
  EXPECT_EQ(back.left.size(), 1u);
  EXPECT_TRUE(back.waiting);
  const double restored = now + Settling::restoreSeconds - 0.1;
  server.sink("speakers").muted = true;
  settling.changed(again, restored);
  back = giveBackMutes(server, back.left, settling, restored + settle);
  EXPECT_FALSE(server.sink("speakers").muted);
  EXPECT_EQ(server.mutesAsked.size(), 2u);
  back = giveBackMutes(server, back.left, settling, restored + 2 * settle);
  EXPECT_TRUE(back.left.empty());
  EXPECT_TRUE(back.confirmed);

  // A server that was away may have brought the output just before it was
  // first read: owed until its restore is past.
  settling.forget();
  settling.serverWasAway();
  now = restored + 10;
  back = giveBackMutes(server, {{"speakers", false}}, settling, now);
  back = giveBackMutes(server, back.left, settling, now + settle);
  EXPECT_EQ(back.left.size(), 1u);
  back = giveBackMutes(server, back.left, settling, now + Settling::restoreSeconds);
  EXPECT_TRUE(back.left.empty());
}

// The server started again while the tap stood and brings the speakers
// back muted by its saved state of our mute: the new tap takes them as
// ours, not as muted by their user, and gives them back when it ends.
// Headphones that come back muted and are owed nothing stay their user's.
TEST_F(PlaybackRedirectTest, AnOutputThatComesBackMutedAndIsOwedIsOursNotItsUsers) {
  server.sinkList.erase(server.sinkList.begin());
  server.inputList.clear();
  owed = Owed{tapName, ownMark, "speakers", {}, {{"speakers", false}}};
  take();
  EXPECT_EQ(redirect.keptMute("speakers"), std::nullopt);
  const auto back = server.addSink("speakers", true);
  EXPECT_TRUE(tell(back));
  EXPECT_EQ(redirect.keptMute("speakers"), false);
  EXPECT_TRUE(owed->silenced.empty());
  EXPECT_EQ(redirect.owedNow(tapName, owed).silenced, (std::map<std::string, bool>{{"speakers", false}}));
  const auto dock = server.addSink("dock", true);
  EXPECT_FALSE(tell(dock));

  EXPECT_TRUE(giveBack().empty());
  EXPECT_FALSE(server.sink("speakers").muted);
  EXPECT_TRUE(server.sink("dock").muted);
  EXPECT_TRUE(server.sink("headphones").muted);
}

}  // namespace pulse_playback_redirect_test
}  // namespace platform::linux::pulse
