// The window's choices kept from one run to the next in a file of ours in the user's
// configuration folder ($XDG_CONFIG_HOME/zuzavadi/choices.ini, else ~/.config/zuzavadi/),
// never in Settings.ini, which holds only the bus's addresses, remarks and limits: the channel
// count last chosen, which the start dialog ticks first (it still asks), and the port and baud
// rate of the last connection, which the window selects at start. A port is kept by the name the
// port list gives it, which is its stable /dev/serial/by-id name where udev made one.
//
// "[Window]" with "Channels", "Port" and "Baud". No file, an unreadable one or a value that is
// not a choice leaves the window's own start (2 channels ticked, the first port, 115200).
#pragma once

#include <string>

#include "storage/file_io.h"

namespace zuz::gui {

struct RememberedChoices {
    unsigned channels = 0;  // 0: none
    std::string port;       // empty: none
    unsigned baudRate = 0;  // 0: none
};

// The file's path in the user's configuration folder, as the environment gives it now.
std::string RememberedChoicesPath();

RememberedChoices ReadRememberedChoices(const std::string& path);
// Keeps the choices that are set (not 0 or empty), changing nothing else in the file, and makes
// the folder if need be (replaced as ReplaceFile does).
FileReplaceResult StoreRememberedChoices(const std::string& path, const RememberedChoices& choices);
// The status line when the choices could not be kept in `path`.
std::string ChoicesNotSavedText(const std::string& path, const FileReplaceResult& result);

}  // namespace zuz::gui
