// Texts from outside (port names, record paths, system messages, command-line words) go into
// one-line reports: the status line, the logger's log. A control character in them would split
// the line or drive the terminal, so they are shown escaped.
#pragma once

#include <string>
#include <string_view>

namespace zuz {

// `text` with every C0 control character and DEL written as an escape: \n, \r, \t, \e (ESC) or
// \xHH; the C1 controls U+0080..U+009F in UTF-8 (which some terminals obey) as \u0080..\u009f.
// Every other byte is kept as it is.
std::string EscapeControls(std::string_view text);

// Once at start, after the locale is set: the C library's texts (strerror) in the user's
// language come as UTF-8, like every text of ours, whatever the locale's own encoding.
void SystemTextsAsUtf8();

}  // namespace zuz
