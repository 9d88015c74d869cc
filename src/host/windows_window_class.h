// How a second copy finds the till's window on Windows: by its window
// class, which no other program registers (a title can be any window's,
// File Explorer's open on a folder of that name among them), and the
// message, registered by name, that asks it to come to the front.
// Constant data; thread-safe.
#pragma once

namespace quorel::win {

inline constexpr wchar_t kWindowClassName[] = L"QuorelRepairWindow";
inline constexpr wchar_t kRaiseMessageName[] = L"QuorelRepair.Raise";

}  // namespace quorel::win
