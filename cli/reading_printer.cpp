/*
 * Turns each channel event that IsReading accepts into one comma-separated line, with the channel
 * made 1-based, and passes it to the injected line writer.
 */
#include "cli/reading_printer.h"

#include "core/local_time.h"

namespace zuz::cli {

void ReadingPrinter::OnChannelEvent(const ChannelEvent& event) {
    if (!IsReading(event.kind)) return;
    const ChannelReading& c = event.reading;
    writeLine_(LocalTimeWithMs(event.time) + "," + std::to_string(event.channel + 1) + "," +
               c.TitleText() + "," + c.ValueText() + "," + c.UnitText());
}

}  // namespace zuz::cli
