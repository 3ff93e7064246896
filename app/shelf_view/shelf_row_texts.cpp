#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/look/desktop_words.h"
#include "app/shelf_view/shelf_row_texts.h"

#include "app/look/desktop_words.h"
#include "core/localized.h"
#include "core/text.h"
#include "core/unicode.h"
#include "core/widget_snapshot.h"

namespace qel::app {

using tavrin::localized;
using tavrin::ShelfItem;

namespace {

bool isLineBreak(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}

// The first line of `text` that is not blank once trimmed (line breaks of
// every kind end a line).
std::optional<std::string> firstLine(std::string_view text) {
  size_t start = 0;
  size_t pos = 0;
  while (start <= text.size()) {
    size_t end = text.size();
    while (pos < text.size()) {
      const size_t at = pos;
      if (isLineBreak(tavrin::text::decodeUTF8(text, pos))) {
        end = at;
        break;
      }
    }
    // Pieces hold no line break, so this trims only spaces.
    auto line = tavrin::text::trim(text.substr(start, end - start));
    if (!line.empty()) return line;
    if (end == text.size()) break;
    start = pos;
  }
  return std::nullopt;
}

// `value` with `decimals` digits after a "." whatever the C locale says
// (Qt sets it from the environment, where a German one writes ","), then
// the unit.
std::string formatted(double value, int decimals, std::string_view unit) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return std::string(unit);
  return std::string(buffer, result.ptr) + " " + std::string(unit);
}

// A whole count of days, rounded up, clamped into 64 bits; a difference that
// is no number counts as none left.
int64_t daysUp(double seconds) {
  if (std::isnan(seconds)) return 0;
  const double days = std::ceil(seconds / 86400);
  if (days >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (days <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(days);
}

}  // namespace

std::string ShelfRowTexts::title(const ShelfItem& item) {
  if (item.connection) {
    auto text = localized("%@ の接続リンク");
    if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, *item.connection);
    return text;
  }
  if (item.secret.value_or(false)) return localized("パスワード");
  switch (item.kind) {
    case ShelfItem::Kind::text:
      return firstLine(item.preview).value_or(localized("（空白）"));
    case ShelfItem::Kind::image:
      if (!item.width || !item.height) return localized("画像");
      return localized("画像 %lld×%lld", {*item.width, *item.height});
    case ShelfItem::Kind::file:
      return item.name.value_or(item.preview);
  }
  return {};
}

std::string ShelfRowTexts::age(const ShelfItem& item, double now) { return tavrin::WidgetSnapshot::age(item.at, now); }

std::string ShelfRowTexts::size(int64_t bytes) {
  // The unit is chosen before rounding: 999,999 bytes read "1000 KB".
  if (bytes <= 999) return localized("%lld バイト", {bytes});
  const auto n = static_cast<double>(bytes);
  if (bytes < 1000000) return formatted(n / 1000, 0, "KB");
  if (bytes < 1000000000) return formatted(n / 1000000, 1, "MB");
  return formatted(n / 1000000000, 2, "GB");
}

std::optional<std::string> ShelfRowTexts::daysLeft(const ShelfItem& item, double now) {
  if (item.pinned) return std::nullopt;
  const auto days = daysUp(item.at + ShelfItem::maxAge - now);
  if (days <= 1) return localized("今日まで");
  return localized("あと %lld 日", {days});
}

std::string ShelfRowTexts::note(const ShelfItem& item, double now) {
  const auto base = tavrin::unicode::shownName(item.from) + " · " + age(item, now);
  if (item.secret.value_or(false)) return "•••••••• · " + base;
  if (item.kind == ShelfItem::Kind::file) {
    auto line = base + " · " + size(item.bytes);
    if (const auto left = daysLeft(item, now)) line += " · " + *left;
    return line;
  }
  return base;
}

std::string ShelfRowTexts::dropWords(int64_t added, int64_t folders, int64_t tooBig, int64_t failed) {
  std::vector<std::string> parts;
  if (added >= 1) parts.push_back(localized("%lld 件を追加しました", {added}));
  if (folders > 0) parts.push_back(localized("フォルダは入れられません"));
  if (tooBig > 0) parts.push_back(localized("1GB を超えるファイルは入れられません"));
  if (failed > 0) parts.push_back(localized("%lld 件を追加できませんでした", {failed}));
  std::string words;
  for (const auto& part : parts) words += (words.empty() ? "" : localized("。")) + part;
  return words;
}

std::optional<std::string> ShelfRowTexts::standardFolderName(const std::filesystem::path& folder,
                                                             const std::filesystem::path& downloads) {
  const auto standard = [](const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
  };
  if (folder.empty() || downloads.empty() || standard(folder) != standard(downloads)) return std::nullopt;
  return std::string(DesktopWords::downloads);
}

std::string ShelfRowTexts::folderName(const std::filesystem::path& folder, const std::filesystem::path& downloads,
                                      platform::Workspace* workspace) {
  if (auto named = standardFolderName(folder, downloads)) return *named;
  return workspace ? workspace->displayName(folder) : platform::Workspace::nameOnDisk(folder);
}

}  // namespace qel::app
