// A status line as the core says it, with what a host that files its lines needs beside the
// text: how grave it is and what it is about. The window shows the text alone; the logger gives
// the journal a priority and fields, and --format json a kind.
#pragma once

#include <chrono>
#include <string>

namespace zuz {

enum class StatusLevel { Info, Warning, Error };

// What a line is about, where a host may want to pick it out.
enum class StatusSubject {
    General,
    Alarm,         // an alarm event of `channel`
    PortLost,      // the port has gone while connected
    PortRestored,  // the lost port is open again
    RowsStored,    // the count of rows on the disk ("已存储N条数据")
};

// How a status text is meant, as the core passes it with the text.
struct StatusNote {
    StatusLevel level = StatusLevel::Info;
    StatusSubject subject = StatusSubject::General;
    unsigned channel = 0;  // 1-based; 0: the bus as a whole
};

inline constexpr StatusNote kWarning{StatusLevel::Warning};
inline constexpr StatusNote kError{StatusLevel::Error};

struct StatusReport {
    std::chrono::system_clock::time_point time;
    std::string text;
    StatusNote note;
};

}  // namespace zuz
