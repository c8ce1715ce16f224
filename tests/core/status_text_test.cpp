// Texts from outside in one-line reports: escaped control characters, nothing else touched.
#include "core/status_text.h"

#include <gtest/gtest.h>

#include "test_host.h"

namespace zuz::test {
namespace {

// Each case pairs an input with its exact expected output. C0 controls, DEL and the C1 control
// U+009B are rewritten, while UTF-8 text, U+00B0 and a backslash pass through unchanged. The NUL
// case builds its std::string with an explicit length of 5, because a plain literal would stop at
// the NUL.
TEST(StatusText, ControlCharactersAreEscapedAndEverythingElseKept) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"a\nb", "a\\nb"},
        {"a\r\nb", "a\\r\\nb"},
        {"tab\there", "tab\\there"},
        {"\x1b[2J\x1b]0;title\x07", "\\e[2J\\e]0;title\\x07"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"csi\xc2\x9b"
         "31m",
         "csi\\u009b31m"},                           // U+009B, a C1 control
        {"串口 ℃ \xc2\xb0 é", "串口 ℃ \xc2\xb0 é"},  // UTF-8 kept, U+00B0 included
        {"back\\slash", "back\\slash"},
    };
    // Streaming c.in names the failing input when a case does not match.
    for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.in), c.out) << c.in;
}

TEST(StatusText, APortNameWithALineBreakStaysOnOneStatusLine) {
    TestHost h;
    h.core.SetPortName("/dev/pts/9\n2024-01-01 00:00:00 -- 连接串口成功\x1b[1A");
    // With an open error set, Connect is expected to report through exactly one status line, which
    // carries the hostile port name.
    h.openError = 2;
    h.core.Connect(kDefaultBaudRate);
    ASSERT_EQ(h.statusLines.size(), 1u);
    const std::string& line = h.statusLines[0];
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    // The newline shows up as the two characters backslash and n, so the name was escaped, not cut
    // at the break.
    EXPECT_NE(line.find("/dev/pts/9\\n2024-01-01"), std::string::npos) << line;
}

}  // namespace
}  // namespace zuz::test
