// The monitor's texts are UTF-8 in std::string and string literals; Qt wants QString.
//
// GUI thread or any: pure conversions.
#pragma once

#include <QString>
#include <string>

namespace zuz::gui {

inline QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
inline QString Q(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace zuz::gui
