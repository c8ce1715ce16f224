// The logger's port on the real serial device: a SerialPort without a watcher thread, in
// non-blocking read mode; the logger's loop waits on its descriptor.
#pragma once

#include "cli/logger_port.h"
#include "serial/serial_byte_port.h"
#include "serial/serial_port.h"

namespace zuz::cli {

class SerialLoggerPort final : public ILoggerPort {
public:
    ~SerialLoggerPort() override { serial_.Close(); }

    // Opened with time-outs allowed, for the writes' limit.
    long Open(const std::string& device) override {
        return serial_.Open(device.c_str(), 0, 0, true);
    }
    void Setup(unsigned baudRate) override;
    void Close() override { serial_.Close(); }
    std::string ErrorText(long error) const override;
    int Descriptor() const override { return serial_.Handle(); }
    // The bytes go through the same adapter as the window's: bytes read before a failure are
    // handed on, and a write waits at most for its time on the line.
    long Read(std::uint8_t* buffer, std::size_t length, std::size_t* count) override {
        return bytes_.Read(buffer, length, count);
    }
    long Write(const std::uint8_t* data, std::size_t length) override {
        return bytes_.Write(data, length);
    }

private:
    SerialPort serial_;
    SerialBytePort bytes_{serial_};
};

}  // namespace zuz::cli
