#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qel::app {

// The pages of the settings window, in the sidebar's order.
enum class LinkSettingsPage { general, soundAndLock, clipboard, peers, passphrase, permissions, testing };

// The colour of a page's tile in the sidebar (settings_look.h gives its
// sRGB value).
enum class TileColour { gray, pink, blue, indigo, orange, teal, brown };

// What the sidebar and the page header show of a page.
struct LinkSettingsPageFacts {
  LinkSettingsPage page;
  // The stored form: the case's name.
  std::string_view raw;
  std::string_view title;
  // The look's symbol drawn in the page's tile.
  std::string_view symbol;
  TileColour tile;
  // False: listed only while the hidden pages are shown.
  bool alwaysListed;
};

// Every page, in order.
std::span<const LinkSettingsPageFacts> linkSettingsPages();
const LinkSettingsPageFacts& facts(LinkSettingsPage page);
// The page whose raw value is exactly `raw` (letter case included).
std::optional<LinkSettingsPage> linkSettingsPage(std::string_view raw);
// The pages the sidebar lists, in order.
std::vector<LinkSettingsPage> listedPages(bool showsTesting);

}  // namespace qel::app
