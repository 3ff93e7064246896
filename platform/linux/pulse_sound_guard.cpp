// The guard's side of the sound: what a host that ended while tapping left
// on the server, given back from its record.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/log.h"
#include "platform/linux/guard_process.h"
#include "platform/linux/pulse_audio_system.h"
#include "platform/linux/pulse_give_back.h"

namespace platform::linux {

using tavrin::Log;

namespace {

using GiveBack = PulseAudioSystem::GiveBack;

// What the records at `record` left, given back over `link` (see
// giveBackLeftovers); `gave` is set when something was given back. The
// records of `handedOver` (the host this guard stands for) are given back
// though it still runs: it let go of its sound and is ending, and its
// sinks go too.
GiveBack giveBackOver(pulse::GuardConnection& link, const std::filesystem::path& record, const std::string& handedOver,
                      bool& gave) {
  pulse::RecordLock writing(record);
  const auto found = record.empty() ? std::vector<pulse::RecordFound>() : pulse::readRecords(record);
  bool othersLeft = false;
  bool owing = false;
  bool answered = false;
  std::string mark;
  std::vector<std::pair<const pulse::RecordFound*, pulse::Owed>> given;
  {
    pulse::LoopLock held(link.loop());
    // A call that runs out of time gives up the rest: tried again later.
    pulse::Silence silence;
    pulse::CallBounds s = link.bounds();
    s.silence = &silence;
    pulse::ServerLink server(s);
    mark = pulse::markOf(s).value_or("");
    const auto sinks = mark.empty() ? std::nullopt : server.sinks();
    if (!sinks) return GiveBack::noAnswer;
    std::optional<std::set<pid_t>> hosts;
    auto removable = [&](const pulse::SinkEntry& sink) {
      return (!handedOver.empty() && sink.owner == handedOver) || pulse::orphaned(server, sink, hosts);
    };
    auto holds = [&](const std::string& name) { return pulse::findSink(*sinks, name) != nullptr; };
    const double now = pulse::monotonicSeconds();
    for (const auto& standing : found) {
      if (!pulse::appliesHere(standing.leftover, mark, holds, handedOver)) {
        othersLeft = true;
        continue;
      }
      const auto result = pulse::giveBackOn(server, standing.leftover.owed, removable, link.settling(), now);
      gave = gave || result.gave;
      owing = owing || !result.left.empty();
      given.emplace_back(&standing, result.left);
    }
    // The sinks of runs that are gone go, with a record or without.
    if (given.empty()) gave = pulse::giveBackOn(server, pulse::Owed{}, removable, link.settling(), now).gave || gave;
    answered = s.live();
  }
  // A record stays until all it owes reads as given back.
  for (const auto& [standing, owed] : given) pulse::replaceRecord(standing->path, standing->leftover, owed, mark);
  if (!answered) return GiveBack::noAnswer;
  if (owing) return GiveBack::owing;
  return othersLeft ? GiveBack::left : GiveBack::done;
}

// Whether a record of ours (or something in its place) still stands.
bool recordStands(const std::filesystem::path& record) {
  std::error_code missing;
  return std::filesystem::exists(record, missing) || std::filesystem::is_symlink(record, missing) ||
         !pulse::readRecords(record).empty();
}

double secondsUntil(std::chrono::steady_clock::time_point until) {
  return std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
}

}  // namespace

PulseAudioSystem::GiveBack PulseAudioSystem::giveBackLeftovers(const std::filesystem::path& record,
                                                               const std::string& server,
                                                               const std::filesystem::path& cookie) {
  pulse::GuardConnection link(server, cookie);
  if (!link.ready()) return GiveBack::noAnswer;
  link.watchSinks();
  // What it gives back is done once it reads so after the outputs settled:
  // a few looks, each after the last change.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                            std::chrono::duration<double>(callSeconds * 2));
  bool gave = false;
  for (;;) {
    const auto outcome = giveBackOver(link, record, {}, gave);
    if (outcome != GiveBack::owing || secondsUntil(until) <= 0) return outcome;
    link.awaitSinkEvent(std::min(pulse::Settling::settleSeconds, std::max(secondsUntil(until), 0.0)));
  }
}

int PulseAudioSystem::runGuard(int pipe, const std::filesystem::path& record, const std::string& server,
                               const std::filesystem::path& cookie) {
  // The host this guard stands for: what it owes is this guard's once the
  // pipe closes, even while the host is still ending.
  const std::string host = pulse::ownerMark(getppid());
  waitForGuardPipe(pipe);
  // Tried until the server answers and every output the record names is
  // back and reads as owed once settled (a server started again may bring
  // them a while after it answers, and restore what it saved for them a
  // moment after they come); after that the record waits for the next run.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                            std::chrono::duration<double>(guardPatienceSeconds));
  bool answered = false;
  bool gave = false;
  bool away = false;
  while (secondsUntil(until) > 0) {
    if (!recordStands(record)) return 0;
    // Waits on one connection as long as the server takes to answer: a
    // stopped one answers the moment it runs again.
    pulse::GuardConnection link(server, cookie, std::max(secondsUntil(until), 0.0));
    if (!link.ready()) {
      // No server: looked for again soon.
      away = true;
      std::this_thread::sleep_for(std::chrono::duration<double>(guardRetrySeconds));
      continue;
    }
    answered = true;
    if (away) link.settling().serverWasAway();
    link.watchSinks();
    for (;;) {
      const auto outcome = giveBackOver(link, record, host, gave);
      if (outcome == GiveBack::done || outcome == GiveBack::left) {
        if (gave) Log::info("sound: the host ended while tapping; the speakers play again");
        return 0;
      }
      if (outcome == GiveBack::noAnswer || secondsUntil(until) <= 0) {
        away = true;
        break;
      }
      // An output is not there yet, or not settled: tried again when a
      // sink comes or changes, or after a short while.
      link.awaitSinkEvent(std::min(guardRetrySeconds * 2, std::max(secondsUntil(until), 0.0)));
    }
  }
  Log::info(answered
                ? "sound: the outputs the host muted did not come back; they get their sound back at its next start"
                : "sound: the sound server does not answer; what the host left is given back at its next start");
  return 0;
}

}  // namespace platform::linux
