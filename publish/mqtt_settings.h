// What the logger's --mqtt options and the window's MQTT dialog set, and where the user name and
// password come from: a file of two lines or the environment, never the command line (where
// every user of the machine could read them in the process list).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cmdline/command_line.h"

namespace zuz::publish {

struct MqttSettings {
    std::string url;       // empty: no publishing
    std::string caFile;    // for mqtts://
    std::string authFile;  // first line user name, second line password
    std::string topicPrefix;
    bool discovery = false;

    bool operator==(const MqttSettings&) const = default;
};

struct Credentials {
    std::string user;
    std::string password;
    // From a file that users other than its owner may read (group or others): worth a warning,
    // as ssh gives for a private key.
    bool readableByOthers = false;
};

// The largest auth file read: a user name and a password, or a long token used as one, fit in
// many times over; anything larger is no auth file.
inline constexpr std::size_t kAuthFileMaxBytes = 64 * 1024;

// The environment variables read when there is no auth file.
inline constexpr const char* kUserVariable = "ZUZAVADI_MQTT_USER";
inline constexpr const char* kPasswordVariable = "ZUZAVADI_MQTT_PASSWORD";

// True for the variables of ours that hold credentials: every ZUZAVADI_MQTT_ variable, so that
// one added later is covered too. Programs the logger starts never get them.
bool IsCredentialVariable(std::string_view name);

// The file's first line is the user name, the second the password (line ends CR LF or LF).
// Only a regular file of at most kAuthFileMaxBytes is read, without waiting on anything else at
// the path (a FIFO, a device). What is wrong, naming the file, when it cannot be read or has no
// user name; then `credentials` is unchanged.
cmdline::Problem ReadAuthFile(const std::string& path, Credentials& credentials);
// From ZUZAVADI_MQTT_USER and ZUZAVADI_MQTT_PASSWORD; nothing when the user is not set.
std::optional<Credentials> CredentialsFromEnvironment();

// A CA file given for an address that is not mqtts:// (nothing would use it); false when the
// address is empty or no address at all.
bool CaFileWithoutTls(const MqttSettings& settings);

// "zuzavadi/<hostname>".
std::string DefaultTopicPrefix();
// A prefix that topics can be made of: not empty, no wildcard ('#', '+'), and no '/' at either
// end (which would make an empty topic level).
bool IsUsableTopicPrefix(const std::string& prefix);

// The text of the window's settings file, "MQTT.ini" beside Settings.ini ([MQTT] with the keys
// Url, CaFile, AuthFile, Topic, Discovery; UTF-8), and the settings from it; missing keys give
// the defaults. The window reads and replaces the file through storage's file_io.
std::string MqttSettingsText(const MqttSettings& settings);
MqttSettings MqttSettingsFromText(std::string_view text);

}  // namespace zuz::publish
