#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "device/keyboard/panel_placement.h"

namespace {

using tavrin::KeyboardLayoutKind;
using tavrin::KeyPage;
using tavrin::PanelMode;
namespace KL = tavrin::KeyboardLayouts;

// The panels a device shows, by name.
struct Panel {
  const char* name;
  KL::Placement placement;
};

std::vector<Panel> panels(tavrin::Size size) {
  std::vector<Panel> all;
  const auto add = [&](const char* name, PanelMode mode, auto&& setUp) {
    KL::Placement placement;
    placement.mode = mode;
    placement.size = size;
    setUp(placement);
    all.push_back(Panel{name, std::move(placement)});
  };
  const auto none = [](KL::Placement&) {};
  for (const auto kind : {KeyboardLayoutKind::us, KeyboardLayoutKind::jis}) {
    const bool jis = kind == KeyboardLayoutKind::jis;
    add(jis ? "jis_whole" : "us_whole", PanelMode::macbook, [&](KL::Placement& p) { p.layout = kind; });
    add(jis ? "jis_folded" : "us_folded", PanelMode::macbook, [&](KL::Placement& p) {
      p.layout = kind;
      p.splitX = size.width / 2;
    });
    add(jis ? "jis_split" : "us_split", PanelMode::split, [&](KL::Placement& p) {
      p.layout = kind;
      p.splitX = size.width / 2;
      p.halvesGap = 40;
      p.screenSharing = true;
    });
  }
  add("flick", PanelMode::flick, none);
  add("large_code", PanelMode::large, [](KL::Placement& p) { p.page = KeyPage::code; });
  add("large_numbers", PanelMode::large, [](KL::Placement& p) { p.page = KeyPage::codeNumbers; });
  add("large_more_dev", PanelMode::large, [](KL::Placement& p) {
    p.page = KeyPage::codeMore;
    p.devRow = true;
  });
  add("trackpad_strip", PanelMode::trackpad, none);
  add("trackpad_window", PanelMode::trackpad, [](KL::Placement& p) { p.window = true; });
  add("shortcuts_16", PanelMode::shortcuts, [](KL::Placement& p) { p.shortcuts = tavrin::ShortcutButton::defaults(); });
  return all;
}

void place(benchmark::State& state, KL::Placement placement) {
  KL::place(placement);  // the fixed rows are built once, outside the timing
  for (auto _ : state) {
    auto keys = KL::place(placement);
    benchmark::DoNotOptimize(keys.data());
    benchmark::ClobberMemory();
  }
}

// One benchmark per panel and size: place/<panel>/<width>x<height>.
const bool registered = [] {
  for (const auto size : {tavrin::Size{390, 277}, tavrin::Size{1024, 400}}) {
    for (auto& panel : panels(size)) {
      const auto name = std::string("place/") + panel.name + "/" + std::to_string(int(size.width)) + "x" +
                        std::to_string(int(size.height));
      benchmark::RegisterBenchmark(name.c_str(), place, panel.placement)->Unit(benchmark::kMicrosecond);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
