// The logger's port in tests: an in-process bus that answers at once, with faults on demand.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli/logger_port.h"
#include "protocol/frame.h"
#include "sim_bus.h"

namespace zuz::test {

// Answers every probe and read at once, as a quick bus. Its descriptor is a pipe's read end
// that holds a byte while replies wait unread; closing the write end is an unplugged port.
class FakeLoggerPort : public cli::ILoggerPort {
public:
    std::map<std::uint8_t, FakeInstrument> instruments;
    long openError = 0;
    long readError = 0;   // from the first read after `failAfterWrites` writes
    long writeError = 0;  // likewise for writes
    int failAfterWrites = -1;
    // After this many writes, the action runs (inside the write, as if during a handler).
    int actAfterWrites = -1;
    std::function<void()> action;

    std::string openedDevice;
    unsigned baudRate = 0;
    int closeCount = 0;
    int writes = 0;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> requests;  // command, address

    ~FakeLoggerPort() override { CloseDescriptors(); }

    long Open(const std::string& device) override {
        openedDevice = device;
        if (openError != 0) return openError;
        if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return 0x20000000 + errno;
        return 0;
    }
    void Setup(unsigned baud) override { baudRate = baud; }
    void Close() override {
        ++closeCount;
        CloseDescriptors();
    }
    std::string ErrorText(long error) const override {
        return "fake reason " + std::to_string(error);
    }
    int Descriptor() const override { return pipe_[0]; }

    // The adapter is pulled out: the loop sees the descriptor hang up.
    void Unplug() {
        if (pipe_[1] >= 0) close(pipe_[1]);
        pipe_[1] = -1;
    }

    long Read(std::uint8_t* buffer, std::size_t length, std::size_t* count) override {
        *count = 0;
        if (Failing() && readError != 0) return readError;
        char drain[64];
        while (pipe_[0] >= 0 && read(pipe_[0], drain, sizeof drain) > 0) {
        }
        while (*count < length && !input_.empty()) {
            buffer[(*count)++] = input_.front();
            input_.pop_front();
        }
        return 0;
    }
    long Write(const std::uint8_t* data, std::size_t length) override {
        ++writes;
        if (writes == actAfterWrites && action) action();
        if (Failing() && writeError != 0) return writeError;
        if (length != 8) return 0;
        const std::uint8_t command = data[3], address = data[4];
        requests.push_back({command, address});
        const auto it = instruments.find(address);
        if (it == instruments.end()) return 0;
        const auto reply = command == CMD_PROBE ? test::ProbeReplyFrame(address, it->second)
                                                : test::ReadReplyFrame(it->second);
        input_.insert(input_.end(), reply.begin(), reply.end());
        if (pipe_[1] >= 0) {
            EXPECT_EQ(write(pipe_[1], "r", 1), 1);
        }
        return 0;
    }

private:
    bool Failing() const { return failAfterWrites >= 0 && writes > failAfterWrites; }
    void CloseDescriptors() {
        for (int& fd : pipe_) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
    int pipe_[2] = {-1, -1};
    std::deque<std::uint8_t> input_;
};

}  // namespace zuz::test
