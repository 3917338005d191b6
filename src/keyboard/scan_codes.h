// PC scan codes of the keys without a character: such a key reaches the program as a
// 0 and then its scan code. Every source of keys (the terminal's key decoder, the
// window's key events) names them from here.
#pragma once

constexpr int SCAN_CTRL_2 = 3; // Ctrl+2 (Ctrl+@)
constexpr int SCAN_SHIFT_TAB = 15;
constexpr int SCAN_F1 = 59; // F1 to F10 are 59 to 68
constexpr int SCAN_F6 = 64;
constexpr int SCAN_HOME = 71, SCAN_UP = 72, SCAN_PAGE_UP = 73;
constexpr int SCAN_LEFT = 75, SCAN_RIGHT = 77;
constexpr int SCAN_END = 79, SCAN_DOWN = 80, SCAN_PAGE_DOWN = 81;
constexpr int SCAN_INSERT = 82, SCAN_DELETE = 83;
constexpr int SCAN_F11 = 133, SCAN_F12 = 134;
