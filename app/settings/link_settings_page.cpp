#include "app/settings/link_settings_page.h"

namespace qel::app {

namespace {

constexpr LinkSettingsPageFacts pages[] = {
    {LinkSettingsPage::general, "general", "一般", "gearshape.fill", TileColour::gray, true},
    {LinkSettingsPage::soundAndLock, "soundAndLock", "音とロック", "speaker.wave.2.fill", TileColour::pink, true},
    {LinkSettingsPage::clipboard, "clipboard", "クリップボード", "doc.on.clipboard.fill", TileColour::blue, true},
    {LinkSettingsPage::peers, "peers", "パソコン同士", "laptopcomputer", TileColour::indigo, true},
    {LinkSettingsPage::passphrase, "passphrase", "合言葉", "key.fill", TileColour::orange, true},
    {LinkSettingsPage::permissions, "permissions", "許可", "hand.raised.fill", TileColour::teal, true},
    {LinkSettingsPage::testing, "testing", "テスト用", "hammer.fill", TileColour::brown, false},
};

}  // namespace

std::span<const LinkSettingsPageFacts> linkSettingsPages() { return pages; }

const LinkSettingsPageFacts& facts(LinkSettingsPage page) {
  for (const auto& line : pages)
    if (line.page == page) return line;
  return pages[0];
}

std::optional<LinkSettingsPage> linkSettingsPage(std::string_view raw) {
  for (const auto& line : pages)
    if (line.raw == raw) return line.page;
  return std::nullopt;
}

std::vector<LinkSettingsPage> listedPages(bool showsTesting) {
  std::vector<LinkSettingsPage> listed;
  for (const auto& line : pages)
    if (line.alwaysListed || showsTesting) listed.push_back(line.page);
  return listed;
}

}  // namespace qel::app
