#include "device/keyboard/character_map.h"

namespace tavrin::CharacterMap {
namespace {

constexpr Modifiers none{};
constexpr Modifiers shift = Modifiers::shift;

}  // namespace

const std::map<std::string, uint16_t, std::less<>>& digits() {
  static const std::map<std::string, uint16_t, std::less<>> map{{"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"5", 23},
                                                                {"6", 22}, {"7", 26}, {"8", 28}, {"9", 25}, {"0", 29}};
  return map;
}

const std::map<std::string, MappedKey, std::less<>>& us() {
  static const std::map<std::string, MappedKey, std::less<>> map{
      {"-", {27, none}},  {"_", {27, shift}}, {"=", {24, none}},  {"+", {24, shift}},  {"[", {33, none}},
      {"{", {33, shift}}, {"]", {30, none}},  {"}", {30, shift}}, {"\\", {42, none}},  {"|", {42, shift}},
      {";", {41, none}},  {":", {41, shift}}, {"'", {39, none}},  {"\"", {39, shift}}, {",", {43, none}},
      {"<", {43, shift}}, {".", {47, none}},  {">", {47, shift}}, {"/", {44, none}},   {"?", {44, shift}},
      {"`", {50, none}},  {"~", {50, shift}}, {"!", {18, shift}}, {"@", {19, shift}},  {"#", {20, shift}},
      {"$", {21, shift}}, {"%", {23, shift}}, {"^", {22, shift}}, {"&", {26, shift}},  {"*", {28, shift}},
      {"(", {25, shift}}, {")", {29, shift}},
  };
  return map;
}

const std::map<std::string, MappedKey, std::less<>>& jis() {
  // The backslash is option and the yen key; "_" has a key of its own.
  static const std::map<std::string, MappedKey, std::less<>> map{
      {"-", {27, none}},   {"=", {27, shift}}, {"^", {24, none}},
      {"~", {24, shift}},  {"¥", {93, none}},  {"|", {93, shift}},
      {"@", {33, none}},   {"`", {33, shift}}, {"[", {30, none}},
      {"{", {30, shift}},  {";", {41, none}},  {"+", {41, shift}},
      {":", {39, none}},   {"*", {39, shift}}, {"]", {42, none}},
      {"}", {42, shift}},  {",", {43, none}},  {"<", {43, shift}},
      {".", {47, none}},   {">", {47, shift}}, {"/", {44, none}},
      {"?", {44, shift}},  {"_", {94, none}},  {"!", {18, shift}},
      {"\"", {19, shift}}, {"#", {20, shift}}, {"$", {21, shift}},
      {"%", {23, shift}},  {"&", {22, shift}}, {"'", {26, shift}},
      {"(", {28, shift}},  {")", {25, shift}}, {"\\", {93, Modifiers::option}},
  };
  return map;
}

std::optional<MappedKey> key(std::string_view character, KeyboardLayoutKind layout) {
  if (const auto digit = digits().find(character); digit != digits().end()) return MappedKey{digit->second, none};
  const auto& table = layout == KeyboardLayoutKind::jis ? jis() : us();
  if (const auto found = table.find(character); found != table.end()) return found->second;
  return std::nullopt;
}

}  // namespace tavrin::CharacterMap
