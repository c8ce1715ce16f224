// Where the logger's lines go: the program's own and every bus session's (status lines, message
// boxes, --print lines) pass through one LoggerOutput, so that how a line is shown is decided
// in one place. Today each goes as it is to the function given (stdout, or a test's list).
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace zuz::cli {

class LoggerOutput {
public:
    explicit LoggerOutput(std::function<void(const std::string&)> writeLine)
        : writeLine_(std::move(writeLine)) {}

    // One whole line, without its line end.
    void Line(const std::string& line) const { writeLine_(line); }

private:
    std::function<void(const std::string&)> writeLine_;
};

}  // namespace zuz::cli
