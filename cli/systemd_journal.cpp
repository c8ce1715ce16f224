#include "cli/systemd_journal.h"

#include <sys/uio.h>
// The entries carry our fields only, not the place in our source that sent them.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

namespace zuz::cli {

bool SystemdJournal::Send(const std::vector<std::string>& fields) {
    std::vector<iovec> parts;
    parts.reserve(fields.size());
    for (const std::string& field : fields)
        parts.push_back({const_cast<char*>(field.data()), field.size()});
    return sd_journal_sendv(parts.data(), int(parts.size())) >= 0;
}

}  // namespace zuz::cli
