// A full disk for one scope: the process (and what it starts) may not grow a file beyond a number
// of bytes, so writes past it fail with EFBIG as on a full disk. SIGXFSZ is ignored meanwhile
// (and across exec) so that the write fails instead of the process ending. Both are restored at
// the end of the scope.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace zuz::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &oldAction_);
        if (getrlimit(RLIMIT_FSIZE, &old_) != 0) return;
        struct rlimit small = old_;
        small.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() { Lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // The limit is in force.
    bool Set() const { return set_; }
    // Ends the limit before the end of the scope.
    void Lift() {
        if (lifted_) return;
        lifted_ = true;
        if (set_) setrlimit(RLIMIT_FSIZE, &old_);
        set_ = false;
        sigaction(SIGXFSZ, &oldAction_, nullptr);
    }

private:
    struct rlimit old_ {};
    struct sigaction oldAction_ {};
    bool set_ = false;
    bool lifted_ = false;
};

}  // namespace zuz::test
