// The outcome of a call that touches the system, as one small value: the reason in the words of
// the caller's layer (a code; Code{} is success) and the system's error number when the system
// said why (errno, else 0). No text: each layer makes its texts from a result in one place
// (for a file read, FileReadFailureText).
#pragma once

namespace zuz {

template <typename Code>
struct [[nodiscard]] Result {
    Code code{};
    int sysError = 0;
    bool ok() const { return code == Code{}; }
};

}  // namespace zuz
