// The whole lines of a text whose lines end in "\r\n" (the recording and the alarm log): the text
// after the last "\r\n", a line still being written, is left out.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zuz::test {

inline std::vector<std::string> CrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// The whole lines of the file at `path` (none when it cannot be read).
inline std::vector<std::string> CrLfFileLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return CrLfLines(text.str());
}

}  // namespace zuz::test
