#include "platform/linux/mac_key_symbols.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <array>

namespace platform::linux {

namespace {

constexpr uint32_t none = 0;

// Indexed by virtual key code.
constexpr std::array<uint32_t, 128> table = {
    XK_a, XK_s, XK_d, XK_f, XK_h, XK_g, XK_z, XK_x,                                              // 0-7
    XK_c, XK_v, XK_section, XK_b, XK_q, XK_w, XK_e, XK_r,                                        // 8-15
    XK_y, XK_t, XK_1, XK_2, XK_3, XK_4, XK_6, XK_5,                                              // 16-23
    XK_equal, XK_9, XK_7, XK_minus, XK_8, XK_0, XK_bracketright, XK_o,                           // 24-31
    XK_u, XK_bracketleft, XK_i, XK_p, XK_Return, XK_l, XK_j, XK_apostrophe,                      // 32-39
    XK_k, XK_semicolon, XK_backslash, XK_comma, XK_slash, XK_n, XK_m, XK_period,                 // 40-47
    XK_Tab, XK_space, XK_grave, XK_BackSpace, XK_KP_Enter, XK_Escape, XK_Super_R, XK_Super_L,    // 48-55
    XK_Shift_L, XK_Caps_Lock, XK_Alt_L, XK_Control_L, XK_Shift_R, XK_Alt_R, XK_Control_R, none,  // 56-63
    XK_F17, XK_KP_Decimal, none, XK_KP_Multiply, none, XK_KP_Add, none, XK_Clear,                // 64-71
    XF86XK_AudioRaiseVolume, XF86XK_AudioLowerVolume, XF86XK_AudioMute, XK_KP_Divide,            // 72-75
    XK_KP_Enter, none, XK_KP_Subtract, XK_F18,                                                   // 76-79
    XK_F19, XK_KP_Equal, XK_KP_0, XK_KP_1, XK_KP_2, XK_KP_3, XK_KP_4, XK_KP_5,                   // 80-87
    XK_KP_6, XK_KP_7, XK_F20, XK_KP_8, XK_KP_9, XK_yen, XK_underscore, XK_KP_Separator,          // 88-95
    XK_F5, XK_F6, XK_F7, XK_F3, XK_F8, XK_F9, XK_Muhenkan, XK_F11,                               // 96-103
    XK_Henkan, XK_F13, XK_F16, XK_F14, none, XK_F10, XK_Menu, XK_F12,                            // 104-111
    // The help position is where a PC keyboard's Insert key arrives.
    none, XK_F15, XK_Insert, XK_Home, XK_Prior, XK_Delete, XK_F4, XK_End,  // 112-119
    XK_F2, XK_Next, XK_F1, XK_Left, XK_Right, XK_Down, XK_Up, none,        // 120-127
};

struct ShownKey {
  uint16_t code;
  char32_t plain;
  char32_t shifted;
};

// The main block of a US keyboard, and the keys outside it a device may send
// (the ISO key, and a JIS keyboard's own two).
constexpr ShownKey ansiKeys[] = {
    {0, U'a', U'A'},  {1, U's', U'S'},  {2, U'd', U'D'},   {3, U'f', U'F'},  {4, U'h', U'H'},  {5, U'g', U'G'},
    {6, U'z', U'Z'},  {7, U'x', U'X'},  {8, U'c', U'C'},   {9, U'v', U'V'},  {10, U'§', U'±'}, {11, U'b', U'B'},
    {12, U'q', U'Q'}, {13, U'w', U'W'}, {14, U'e', U'E'},  {15, U'r', U'R'}, {16, U'y', U'Y'}, {17, U't', U'T'},
    {18, U'1', U'!'}, {19, U'2', U'@'}, {20, U'3', U'#'},  {21, U'4', U'$'}, {22, U'6', U'^'}, {23, U'5', U'%'},
    {24, U'=', U'+'}, {25, U'9', U'('}, {26, U'7', U'&'},  {27, U'-', U'_'}, {28, U'8', U'*'}, {29, U'0', U')'},
    {30, U']', U'}'}, {31, U'o', U'O'}, {32, U'u', U'U'},  {33, U'[', U'{'}, {34, U'i', U'I'}, {35, U'p', U'P'},
    {37, U'l', U'L'}, {38, U'j', U'J'}, {39, U'\'', U'"'}, {40, U'k', U'K'}, {41, U';', U':'}, {42, U'\\', U'|'},
    {43, U',', U'<'}, {44, U'/', U'?'}, {45, U'n', U'N'},  {46, U'm', U'M'}, {47, U'.', U'>'}, {50, U'`', U'~'},
    {93, U'¥', U'|'}, {94, U'_', U'_'},
};

// Where a JIS keyboard shows other characters than a US one.
constexpr ShownKey jisKeys[] = {
    {19, U'2', U'"'}, {22, U'6', U'&'}, {26, U'7', U'\''}, {28, U'8', U'('}, {25, U'9', U')'},
    {29, U'0', U'0'}, {27, U'-', U'='}, {24, U'^', U'~'},  {33, U'@', U'`'}, {30, U'[', U'{'},
    {41, U';', U'+'}, {39, U':', U'*'}, {42, U']', U'}'},
};

}  // namespace

std::optional<ShownCharacters> shownCharacters(uint16_t code, ShownKeyboard keyboard) {
  if (keyboard == ShownKeyboard::jis) {
    for (const auto& key : jisKeys) {
      if (key.code == code) return ShownCharacters{key.plain, key.shifted};
    }
  }
  for (const auto& key : ansiKeys) {
    if (key.code == code) return ShownCharacters{key.plain, key.shifted};
  }
  return std::nullopt;
}

std::optional<uint32_t> keysymForMacKeyCode(uint16_t code) {
  if (code >= table.size() || table[code] == none) return std::nullopt;
  return table[code];
}

uint32_t keysymForCodePoint(char32_t c) {
  // The named symbol where X has one (Cyrillic_pe, EuroSign, the Greek and
  // Hebrew letters): what layouts bind, and what older programs know.
  if (const uint32_t sym = xkb_utf32_to_keysym(uint32_t(c)); sym != XKB_KEY_NoSymbol) return sym;
  return 0x01000000u | uint32_t(c);
}

char32_t characterOfKeysym(uint32_t sym) {
  // The keypad's keys type digits and signs too, but programs read them as
  // the keypad (a terminal's application keypad sends other bytes).
  if (sym >= XK_KP_Space && sym <= XK_KP_Equal) return 0;
  const uint32_t c = xkb_keysym_to_utf32(sym);
  if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) return 0;
  return char32_t(c);
}

}  // namespace platform::linux
