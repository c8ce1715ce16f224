/*
 * Sets the serial line to 8 data bits, no parity and one stop bit at the requested rate, and words
 * its error codes.
 */
#include "cli/serial_logger_port.h"

#include "serial/serial_error.h"

namespace zuz::cli {

void SerialLoggerPort::Setup(unsigned baudRate) {
    serial_.Setup(static_cast<long>(baudRate), 8, kParityNone, kStopBitsOne);
}

std::string SerialLoggerPort::ErrorText(long error) const {
    return SerialErrorText(error);
}

}  // namespace zuz::cli
