// Every line of the logger goes through one LoggerOutput: the status lines, the readings of
// --print, the instruments found, alarms, stale channels and summaries. It decides where and in
// which form:
//   text (default)  status lines "YYYY-mm-dd HH:MM:SS -- text" and the --print lines
//                   "time,channel,title,value,unit" on stdout;
//   under journald  the same lines as journal entries, without their time stamp (the journal
//                   has its own), with a priority (error 3, warning 4, info 6) and the fields
//                   ZUZAVADI_BUS, ZUZAVADI_EVENT and, for a channel's, ZUZAVADI_CHANNEL;
//   json            one JSON object a line on stdout (cli/json_lines.h) and nothing else there;
//                   the status lines as text on stderr (or in the journal).
// Each output names its bus (ZUZAVADI_BUS, JSON's "bus"): the port, or a cabinet bus's name,
// which its lines for people carry too: "YYYY-mm-dd HH:MM:SS -- [NAME] text" and, with --print,
// "time,NAME,channel,title,value,unit".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/log_format.h"
#include "cli/run_summary.h"
#include "core/status_report.h"
#include "publish/payloads.h"
#include "reading/channel_sink.h"

namespace zuz::cli {

// The journal's native interface: one entry of "KEY=value" fields (MESSAGE, PRIORITY, ...);
// false when the journal did not take it (the line then goes to stdout, which journald reads
// too, without its fields).
class IJournal {
public:
    virtual ~IJournal() = default;
    virtual bool Send(const std::vector<std::string>& fields) = 0;
};

struct LogStreams {
    std::function<void(const std::string&)> out;  // one line for stdout, without its line end
    std::function<void(const std::string&)> err;  // one line for stderr; none: stdout
    IJournal* journal = nullptr;                  // set while stdout goes to journald
};

// The journal's priority of a level: 3 (err), 4 (warning), 6 (info).
int JournalPriority(StatusLevel level);

class LoggerOutput final : public IChannelSink {
public:
    // `name`: the cabinet bus's, for its lines; empty for the command line's one bus.
    LoggerOutput(LogFormat format, bool printReadings, LogStreams streams, std::string bus,
                 std::string name = {});

    // A status line of the core or the logger.
    void Status(const StatusReport& report);
    // One instrument found (`channel` 1-based), once finding is over.
    void Found(unsigned channel, std::uint8_t address, const ChannelReading& c,
               std::chrono::system_clock::time_point when);
    // An alarm event as consumers are told it, after its status line (json only: the text
    // formats have said it with that line).
    void Alarm(const publish::ChannelAlarm& alarm, const std::string& event,
               std::chrono::system_clock::time_point when, const std::string& text);
    void Summary(const SummaryFigures& figures, std::chrono::system_clock::time_point when);

    // Readings (with --print) and, in json, stale channels.
    void OnChannelEvent(const ChannelEvent& event) override;

    LogFormat Format() const { return format_; }

private:
    // A line meant for people: a journal entry with `message`, or `line` on stdout (text) or
    // stderr (json).
    void Say(const std::string& line, const std::string& message, StatusLevel level,
             const char* event, unsigned channel);

    LogFormat format_;
    bool printReadings_;
    LogStreams streams_;
    std::string bus_;
    std::string mark_;       // "[NAME] " before a status text, or nothing
    std::string fieldMark_;  // "NAME," before a --print line's fields, or nothing
};

}  // namespace zuz::cli
