// The program keeps every text and path as UTF-8; Windows takes and gives UTF-16 through its
// wide-character calls. These two convert at that boundary.
#pragma once

#include <string>
#include <string_view>

namespace shrinko2::ui {

// Bytes that are not valid UTF-8 become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace shrinko2::ui
