// The simulator's end of the line: a pseudo-terminal whose slave side the monitor opens as
// its serial port.
//
// The simulator also keeps one descriptor of the slave side open for its whole run (and never
// reads it), so that the master side does not see a hang-up whenever the monitor closes the
// port, and bytes sent while no monitor listens simply wait in the slave's input.
#pragma once

#include <string>

#include "sys/result.h"

namespace zuz::sim {

// The step of opening the pair that failed.
enum class PtyFailure {
    None,
    OpenMaster,     // posix_openpt
    Grant,          // grantpt
    Unlock,         // unlockpt
    Name,           // ptsname
    OpenSlave,      // the slave side's device
    GetAttributes,  // tcgetattr
    SetAttributes,  // tcsetattr
    SetFlags,       // fcntl
};
using PtyResult = Result<PtyFailure>;

class PtyLine {
public:
    PtyLine() = default;
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    // Opens the pair in raw mode (no echo, no line editing, 8 bits), master non-blocking.
    // Nothing stays open when it fails.
    PtyResult Open();
    // Why Open failed: the step (the slave side by its path) and the system's words.
    std::string FailureText(const PtyResult& result) const;
    void Close();

    int MasterFd() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace zuz::sim
