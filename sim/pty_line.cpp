/*
 * Creates a pseudo-terminal pair and sets it up as a raw line. Open works through the POSIX steps
 * in order, and a failing step closes whatever is open and reports which step failed together with
 * errno. FailureText turns that report into a message. Close, which the destructor also runs,
 * releases both descriptors and leaves -1 in each, so a second call closes nothing.
 */
#include "sim/pty_line.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zuz::sim {

PtyLine::~PtyLine() {
    Close();
}

PtyResult PtyLine::Open() {
    auto fail = [&](PtyFailure step) {
        // errno is saved before Close, because its close calls may overwrite it.
        const int error = errno;
        Close();
        return PtyResult{step, error};
    };
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) return fail(PtyFailure::OpenMaster);
    if (grantpt(master_) != 0) return fail(PtyFailure::Grant);
    if (unlockpt(master_) != 0) return fail(PtyFailure::Unlock);
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) return fail(PtyFailure::Name);
    // Stored before the open so that FailureText can name the device when opening it fails.
    slavePath_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave_ < 0) return fail(PtyFailure::OpenSlave);
    termios tio{};
    if (tcgetattr(slave_, &tio) != 0) return fail(PtyFailure::GetAttributes);
    cfmakeraw(&tio);
    // CLOCAL ignores the modem-control lines and CREAD enables receiving.
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    if (tcsetattr(slave_, TCSANOW, &tio) != 0) return fail(PtyFailure::SetAttributes);
    // Reads the current flags first so that adding O_NONBLOCK keeps the flags already set.
    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail(PtyFailure::SetFlags);
    return {};
}

std::string PtyLine::FailureText(const PtyResult& result) const {
    std::string step;
    switch (result.code) {
        case PtyFailure::None:
            return {};
        case PtyFailure::OpenMaster:
            step = "posix_openpt";
            break;
        case PtyFailure::Grant:
            step = "grantpt";
            break;
        case PtyFailure::Unlock:
            step = "unlockpt";
            break;
        case PtyFailure::Name:
            step = "ptsname";
            break;
        case PtyFailure::OpenSlave:
            step = slavePath_;
            break;
        case PtyFailure::GetAttributes:
            step = "tcgetattr";
            break;
        case PtyFailure::SetAttributes:
            step = "tcsetattr";
            break;
        case PtyFailure::SetFlags:
            step = "fcntl";
            break;
    }
    return step + ": " + std::strerror(result.sysError);
}

void PtyLine::Close() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
    slave_ = master_ = -1;
}

}  // namespace zuz::sim
