/*
 * Routes the logger's events to the systemd journal or to text and JSON lines. The events are
 * status reports, found instruments, alarms, summaries and channel readings. LoggerOutput keeps
 * the format, the streams, the bus and two name prefixes, all fixed at construction. Each public
 * method builds its text and hands the human-readable line to Say. In JSON mode it may also write
 * a JSON object on the out stream.
 */
#include "cli/logger_output.h"

#include "cli/found_list.h"
#include "cli/json_lines.h"
#include "core/local_time.h"
#include "core/status_text.h"

namespace zuz::cli {
namespace {

// ZUZAVADI_EVENT of a status line.
const char* EventWord(StatusSubject subject) {
    switch (subject) {
        case StatusSubject::General:
            return "status";
        case StatusSubject::Alarm:
            return "alarm";
        case StatusSubject::PortLost:
            return "lost";
        case StatusSubject::PortRestored:
            return "recovered";
        case StatusSubject::RowsStored:
            return "stored";
    }
    // Reached only by a value outside the listed subjects, which is then reported as a plain
    // status.
    return "status";
}

}  // namespace

// Maps levels to syslog priorities: Error 3 (err), Warning 4 (warning), Info 6 (info), with 6 for
// any other value.
int JournalPriority(StatusLevel level) {
    switch (level) {
        case StatusLevel::Error:
            return 3;
        case StatusLevel::Warning:
            return 4;
        case StatusLevel::Info:
            return 6;
    }
    return 6;
}

// A name "A" gives mark_ "[A] " for status text and fieldMark_ "A," for reading fields; an empty
// name leaves both empty.
LoggerOutput::LoggerOutput(LogFormat format, bool printReadings, LogStreams streams,
                           std::string bus, std::string name)
    : format_(format),
      printReadings_(printReadings),
      streams_(std::move(streams)),
      bus_(std::move(bus)),
      mark_(name.empty() ? "" : "[" + name + "] "),
      fieldMark_(name.empty() ? "" : name + ",") {}

void LoggerOutput::Say(const std::string& line, const std::string& message, StatusLevel level,
                       const char* event, unsigned channel) {
    if (streams_.journal != nullptr) {
        std::vector<std::string> fields = {
            "MESSAGE=" + message,
            "PRIORITY=" + std::to_string(JournalPriority(level)),
            "SYSLOG_IDENTIFIER=zuzavadi-log",
        };
        // The process's own lines in a cabinet are no bus's.
        if (!bus_.empty()) fields.push_back("ZUZAVADI_BUS=" + bus_);
        fields.push_back(std::string("ZUZAVADI_EVENT=") + event);
        if (channel != 0) fields.push_back("ZUZAVADI_CHANNEL=" + std::to_string(channel));
        // A journal that refuses the entry falls through to the text streams, so the line is not
        // lost.
        if (streams_.journal->Send(fields)) return;
    }
    // In JSON mode the text line goes to err when one is set, leaving out for JSON objects only.
    if (format_ == LogFormat::Json && streams_.err)
        streams_.err(line);
    else
        streams_.out(line);
}

void LoggerOutput::Status(const StatusReport& report) {
    // The journal gets the text with its control characters escaped and no time stamp, because
    // journal entries carry their own time.
    Say(FormatStatusLine(report.time, mark_ + report.text), EscapeControls(mark_ + report.text),
        report.note.level, EventWord(report.note.subject), report.note.channel);
    // An alarm's object comes with its event (Alarm), which carries this text too.
    if (format_ == LogFormat::Json && report.note.subject != StatusSubject::Alarm)
        streams_.out(JsonStatusLine(bus_, report));
}

void LoggerOutput::Found(unsigned channel, std::uint8_t address, const ChannelReading& c,
                         std::chrono::system_clock::time_point when) {
    const std::string text = FoundInstrumentText(channel, address, c);
    Say(FormatStatusLine(when, mark_ + text), EscapeControls(mark_ + text), StatusLevel::Info,
        "found", channel);
    if (format_ == LogFormat::Json)
        streams_.out(
            JsonFoundLine(bus_, publish::DescribeChannel(channel, address, c), when, text));
}

void LoggerOutput::Alarm(const publish::ChannelAlarm& alarm, const std::string& event,
                         std::chrono::system_clock::time_point when, const std::string& text) {
    if (format_ == LogFormat::Json) streams_.out(JsonAlarmLine(bus_, alarm, event, when, text));
}

void LoggerOutput::Summary(const SummaryFigures& figures,
                           std::chrono::system_clock::time_point when) {
    const std::string text = SummaryText(figures);
    // Unlike the other lines, the summary text reaches the journal unescaped.
    Say(FormatStatusLine(when, mark_ + text), mark_ + text, StatusLevel::Info, "summary", 0);
    if (format_ == LogFormat::Json) streams_.out(JsonSummaryLine(bus_, figures, when, text));
}

void LoggerOutput::OnChannelEvent(const ChannelEvent& event) {
    const ChannelReading& c = event.reading;
    const bool reading = IsReading(event.kind);
    if (format_ == LogFormat::Json) {
        // A Stale event, or a Gap whose reading is not stale, is written as JSON even without
        // --print.
        const bool stale = event.kind == ChannelEventKind::Stale ||
                           (event.kind == ChannelEventKind::Gap && !c.Stale());
        if ((reading && printReadings_) || stale) streams_.out(JsonReadingLine(bus_, event));
        return;
    }
    // Text mode prints only readings, and only with --print.
    if (!reading || !printReadings_) return;
    // event.channel counts from zero, so channel 0 is printed as "1", matching the journal's
    // channel field.
    const std::string fields = std::to_string(event.channel + 1) + "," + c.TitleText() + "," +
                               c.ValueText() + "," + c.UnitText();
    Say(LocalTimeWithMs(event.time) + "," + fieldMark_ + fields, fieldMark_ + fields,
        StatusLevel::Info, "reading", event.channel + 1);
}

}  // namespace zuz::cli
