// The journal through libsystemd's sd_journal_sendv (the program only links libsystemd).
#pragma once

#include "cli/logger_output.h"

namespace zuz::cli {

class SystemdJournal final : public IJournal {
public:
    bool Send(const std::vector<std::string>& fields) override;
};

}  // namespace zuz::cli
