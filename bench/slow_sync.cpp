// A slow disk for the benchmarks: preloaded into a program (LD_PRELOAD), it makes every
// fdatasync wait ZUZ_SLOW_SYNC_MS milliseconds (default 300) before the real one, as an SD card
// or a network folder may. bench/request_gaps.sh uses it to show whether the recording's syncs
// hold up the polling.
#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

extern "C" int fdatasync(int fd) {
    using Sync = int (*)(int);
    static const Sync real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fdatasync"));
    const char* text = std::getenv("ZUZ_SLOW_SYNC_MS");
    const long ms = text != nullptr ? std::atol(text) : 300;
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return real != nullptr ? real(fd) : 0;
}
