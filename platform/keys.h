// PC key codes as the BIOS keyboard service hands them over: an ordinary key
// is its character code, an extended key its scan code x 256. The front ends
// produce them and the text user interface reads them, from this one table.
#pragma once

constexpr int KeyBackspace = 8, KeyTab = 9, KeyEnter = 13, KeyEsc = 27, KeySpace = 32;
constexpr int KeyShiftTab = 0x0F00;
constexpr int KeyF1 = 0x3B00, KeyF10 = 0x4400;  // F1 to F10 are 3Bh to 44h in a row
constexpr int KeyHome = 0x4700, KeyUp = 0x4800, KeyPgUp = 0x4900, KeyLeft = 0x4B00;
constexpr int KeyRight = 0x4D00, KeyEnd = 0x4F00, KeyDown = 0x5000, KeyPgDn = 0x5100;
constexpr int KeyIns = 0x5200, KeyDel = 0x5300;
constexpr int KeyF11 = 0x8500, KeyF12 = 0x8600;

// F1 to F10: n from 1 to 10.
constexpr int KeyF(int n) { return KeyF1 + ((n - 1) << 8); }
static_assert(KeyF(10) == KeyF10);
