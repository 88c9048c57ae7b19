// The US layout's characters per set 1 scan code, in four columns: no
// modifier, Shift, Ctrl, Shift with Ctrl. The Ctrl columns hold what the
// Windows US layout gives: control codes for letters and a handful of
// symbols, nothing for the rest.
#include "input/key_layout.h"

#include <array>

namespace tarn::input {

namespace {

struct KeyChars {
  unsigned char plain, shift, ctrl, shiftCtrl;
};

struct KeyRow {
  int scanCode;
  KeyChars chars;
};

constexpr KeyRow kRows[] = {
    {1, {27, 27, 27, 0}},        // Escape
    {2, {'1', '!', 0, 0}},       {3, {'2', '@', 0, 0}},   {4, {'3', '#', 0, 0}},
    {5, {'4', '$', 0, 0}},       {6, {'5', '%', 0, 0}},   {7, {'6', '^', 0, 30}},
    {8, {'7', '&', 0, 0}},       {9, {'8', '*', 0, 0}},   {10, {'9', '(', 0, 0}},
    {11, {'0', ')', 0, 0}},      {12, {'-', '_', 0, 31}}, {13, {'=', '+', 0, 0}},
    {14, {8, 8, 127, 0}},        // Backspace
    {15, {9, 9, 0, 0}},          // Tab
    {26, {'[', '{', 27, 0}},     {27, {']', '}', 29, 0}},
    {28, {13, 13, 10, 0}},       // Enter
    {39, {';', ':', 0, 0}},      {40, {'\'', '"', 0, 0}}, {41, {'`', '~', 0, 0}},
    {43, {'\\', '|', 28, 0}},    {51, {',', '<', 0, 0}},  {52, {'.', '>', 0, 0}},
    {53, {'/', '?', 0, 0}},
    {55, {'*', '*', 0, 0}},      // keypad *
    {57, {' ', ' ', ' ', 0}},    // Space
    {74, {'-', '-', 0, 0}},      // keypad -
    {78, {'+', '+', 0, 0}},      // keypad +
    {86, {'\\', '|', 28, 0}},    // the key beside left Shift on ISO keyboards
};

// The letters by row of the keyboard.
constexpr struct {
  int firstScanCode;
  const char* letters;
} kLetterRows[] = {{16, "qwertyuiop"}, {30, "asdfghjkl"}, {44, "zxcvbnm"}};

// The keypad's digit keys are absent on purpose: without Num Lock (and the
// translation never sees it) they are the cursor block, which has no
// characters.
constexpr std::array<KeyChars, 128> makeTable() {
  std::array<KeyChars, 128> table{};
  for (const auto& row : kRows) table[row.scanCode] = row.chars;
  for (const auto& row : kLetterRows) {
    for (int i = 0; row.letters[i] != 0; ++i) {
      const auto c = static_cast<unsigned char>(row.letters[i]);
      const auto control = static_cast<unsigned char>(c - 'a' + 1);
      table[row.firstScanCode + i] = {c, static_cast<unsigned char>(c - 32), control, control};
    }
  }
  return table;
}

constexpr auto kTable = makeTable();

}  // namespace

int usBaseCharacter(int scanCode) {
  if (scanCode < 0 || scanCode >= 128) return 0;
  return kTable[scanCode].plain;
}

int usCharacter(int scanCode, const Modifiers& modifiers) {
  if (scanCode < 0 || scanCode >= 128) return 0;
  // Alt alone leaves the character as it is; with Ctrl it would be AltGr,
  // which this layout does not have.
  if (modifiers.alt && modifiers.ctrl) return 0;
  const KeyChars& k = kTable[scanCode];
  if (modifiers.ctrl) return modifiers.shift ? k.shiftCtrl : k.ctrl;
  return modifiers.shift ? k.shift : k.plain;
}

int layoutCharacter(int base, int scanCode, const Modifiers& modifiers) {
  const int usBase = usBaseCharacter(scanCode);
  // Printable ASCII and the printable upper half of Latin-1 (the code page
  // programs draw with) are the characters a layout can give here.
  const bool usable = (base > ' ' && base < 127) || (base >= 0xA0 && base <= 0xFF);
  if (!usable || usBase == 0 || base == usBase) return usCharacter(scanCode, modifiers);
  if (modifiers.alt && modifiers.ctrl) return 0;
  if (base >= 'a' && base <= 'z') {
    if (modifiers.ctrl) return base - 'a' + 1;
    return modifiers.shift ? base - 32 : base;
  }
  // What Shift or Ctrl make of another layout's other keys is not known
  // (Shift on the French e-acute key gives "2", on the German o-umlaut key
  // its capital).
  return modifiers.shift || modifiers.ctrl ? 0 : base;
}

}  // namespace tarn::input
