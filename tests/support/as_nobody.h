// Running part of a test as an unprivileged user: the suite runs as root, which may write and
// replace any file, so what a user meets in a folder or file that is not theirs is seen only
// after dropping to someone else.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zuz::test {

// The user and group "nobody".
inline constexpr unsigned kNobodyId = 65534;

// Runs `body` in a child process as nobody (user and group 65534, no other groups) and gives
// back what it returned; nullopt when the child could not become nobody (the test does not run
// as root) or did not end normally. `body` must not touch gtest: it runs in another process.
std::optional<bool> RunAsNobody(const std::function<bool()>& body);

// Why a test that needs RunAsNobody cannot run here ("" when it can): not root, or nobody
// cannot reach `folder`.
std::string AsNobodyUnavailable(const std::string& folder);

}  // namespace zuz::test
