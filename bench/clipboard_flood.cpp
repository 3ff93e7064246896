// Programs that ask the tray application's clipboard for its types without
// pause: the QelHost executable on a private Xvfb holds the device's copy
// on the clipboard, `--programs` programs (default 3) ask it for its
// TARGETS, each again the moment it is answered, for `--seconds` (default
// 10), while the device turns the curtain on and off and waits each time
// for the host's answer; SIGTERM then ends the host with the flood going.
//
//   bench_clipboard_flood [--programs=N] [--seconds=S] [--runs=R]
//
// Figures per run, with the machine's load average: the curtain's answers
// (count, median, longest; goal: longest at most 0.5 s), the requests the
// host answered of those asked, the host's resident memory before and after
// the flood (goal: within 20 MB), and SIGTERM to exit (goal: at most 1 s).
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/tray_host_with_device.h"

namespace {

double argument(int argc, char** argv, const std::string& name, double fallback) {
  const std::string prefix = "--" + name + "=";
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind(prefix, 0) == 0) return std::atof(argv[i] + prefix.size());
  return fallback;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  const auto programs = static_cast<size_t>(argument(argc, argv, "programs", 3));
  const double seconds = argument(argc, argv, "seconds", 10);
  const int runs = static_cast<int>(argument(argc, argv, "runs", 1));
  int missed = 0;
  for (int i = 0; i < runs; ++i) {
    qel::app::TrayHostWithDevice desk;
    if (const auto failure = desk.start(); !failure.empty()) {
      std::fprintf(stderr, "run %d: %s\n", i + 1, failure.c_str());
      return 1;
    }
    const auto loadBefore = loadAverage();
    const auto run = qel::app::floodTheHostsClipboard(desk, seconds, programs);
    if (!run.failure.empty()) {
      std::fprintf(stderr, "run %d: %s\n%s\n", i + 1, run.failure.c_str(), desk.errors->text.c_str());
      return 1;
    }
    auto sorted = run.curtain;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    const double grownMB = static_cast<double>(run.residentAfterKB - run.residentBeforeKB) / 1024;
    const bool ended = run.status && WIFEXITED(*run.status) && WEXITSTATUS(*run.status) == 0;
    const bool curtainMet = run.longestCurtain() <= 0.5;
    const bool stopMet = ended && run.stopSeconds <= 1.0;
    const bool memoryMet = grownMB <= 20;
    missed += !curtainMet + !stopMet + !memoryMet;
    std::printf(
        "run %d: %zu programs for %.0f s, load %s (before) %s (after)\n"
        "  curtain: %zu answers, median %.3f s, longest %.3f s (goal 0.5 s: %s)\n"
        "  requests: %llu answered of %llu asked\n"
        "  resident: %.1f MB -> %.1f MB, %+.1f MB (goal 20 MB: %s)\n"
        "  stop: %.3f s after SIGTERM, %s (goal 1 s: %s)\n",
        i + 1, programs, seconds, loadBefore.c_str(), loadAverage().c_str(), run.curtain.size(), median,
        run.longestCurtain(), verdict(curtainMet), static_cast<unsigned long long>(run.answered),
        static_cast<unsigned long long>(run.asked), static_cast<double>(run.residentBeforeKB) / 1024,
        static_cast<double>(run.residentAfterKB) / 1024, grownMB, verdict(memoryMet), run.stopSeconds,
        ended ? "status 0" : "NOT ended with status 0", verdict(stopMet));
    std::fflush(stdout);
  }
  return missed == 0 ? 0 : 3;
}
