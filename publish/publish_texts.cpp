/*
 * Makes the status-line texts that the publisher and the metrics server show, and turns a
 * PublisherStartResult into a reason. Texts from ConnectedText are recognised again by
 * IsConnectedText through their fixed start, so the two must change together. CA file failures are
 * mapped back through kCaFileFailures to ReadWholeFile's codes, so FileReadFailureText words them
 * as it does for other files; the other failures are worded by strerror or mosquitto_strerror.
 */
#include "publish/publish_texts.h"

#include <mosquitto.h>

#include <cstring>

#include "sys/file_read.h"

namespace zuz::publish {

std::string ConnectedText(const std::string& host, int port) {
    return "MQTT已连接 " + host + ":" + std::to_string(port);
}

bool IsConnectedText(const std::string& text) {
    // Matches ConnectedText's fixed start, including the space after it.
    return text.starts_with("MQTT已连接 ");
}

std::string ConnectionLostText() {
    return "MQTT连接中断，读数暂存，正在重连";
}

std::string RefusedText(int code) {
    // 4: bad user name or password; 5: not authorised.
    if (code == 4 || code == 5) return "MQTT服务器拒绝登录：用户名或密码错误";
    // Any other code is shown as a number, e.g. 2 gives the text ending in "（代码 2）".
    return "MQTT服务器拒绝连接（代码 " + std::to_string(code) + "）";
}

std::string CannotConnectText(const std::string& reason) {
    return "MQTT无法连接：" + reason;
}

std::string DroppedText(std::uint64_t dropped) {
    return "MQTT缓冲已满，已丢弃 " + std::to_string(dropped) + " 条读数";
}

std::string SetupFailedText(const std::string& reason) {
    return "MQTT设置错误：" + reason;
}

namespace {

// The CA file's code as ReadWholeFile gave it.
FileReadFailure CaFileReadFailure(PublisherStartFailure failure) {
    for (const auto& [read, start] : kCaFileFailures)
        if (start == failure) return read;
    // Not reached by the four CA file codes, which are all in the table.
    return FileReadFailure::CannotOpen;
}

}  // namespace

std::string PublisherStartFailureText(const std::string& caFile,
                                      const PublisherStartResult& result) {
    switch (result.code) {
        case PublisherStartFailure::None:
            return {};
        case PublisherStartFailure::NoClient:
            // Here sysError holds errno.
            return std::strerror(result.sysError);
        case PublisherStartFailure::LibraryRefused:
            return mosquitto_strerror(result.sysError);
        case PublisherStartFailure::TlsRefused:
            // Names the CA file, or "CA" when none was given and the system's CA folder was used.
            return (caFile.empty() ? std::string("CA") : caFile) + ": " +
                   mosquitto_strerror(result.sysError);
        // Covers the four CaFile codes. kCaFileMaxBytes is passed so that a too-large text can
        // state the limit.
        default:
            return FileReadFailureText(caFile, MqttPublisher::kCaFileMaxBytes,
                                       {CaFileReadFailure(result.code), result.sysError});
    }
}

std::string AuthFileReadableText(const std::string& path) {
    return "MQTT账号文件可被其他用户读取：" + path + "（建议 chmod 600）";
}

std::string SettingsNotSavedText(const std::string& reason) {
    return "MQTT设置保存失败：" + reason;
}

std::string MetricsServingText(const std::string& bindAddress) {
    return "Prometheus指标已开放 http://" + bindAddress + "/metrics";
}

std::string MetricsCannotListenText(const std::string& bindAddress, const std::string& reason) {
    return "Prometheus指标端口无法监听：" + bindAddress + "（" + reason + "）";
}

}  // namespace zuz::publish
