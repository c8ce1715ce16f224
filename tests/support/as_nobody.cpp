/*
 * Runs a callable as the user nobody in a forked child and passes back its answer through the exit
 * status: 0 for true, 1 for false, 3 when dropping groups, group or user failed. The parent reaps
 * the child, retrying when interrupted. AsNobodyUnavailable uses this to tell whether such a test
 * can run, checking for root first and then whether nobody can enter the folder.
 */
#include "as_nobody.h"

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace zuz::test {

std::optional<bool> RunAsNobody(const std::function<bool()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        // Group first: once the user is nobody, the group can no longer be changed.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyId) != 0 || ::setuid(kNobodyId) != 0)
            ::_exit(3);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    // Death by a signal or any exit code above 1, such as the 3 from a failed switch, becomes
    // nullopt, so only 0 and 1 carry body's answer.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return std::nullopt;
    return WEXITSTATUS(status) == 0;
}

std::string AsNobodyUnavailable(const std::string& folder) {
    if (::geteuid() != 0) return "not root: cannot run a part of the test as another user";
    const auto reached = RunAsNobody([&] { return ::access(folder.c_str(), X_OK) == 0; });
    if (!reached) return "cannot become the user nobody";
    if (!*reached) return "nobody cannot reach " + folder;
    return "";
}

}  // namespace zuz::test
