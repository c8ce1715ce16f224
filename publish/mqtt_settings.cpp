/*
 * Reads the MQTT user name and password from a two-line file or from the environment, checks topic
 * prefixes and whether a CA file has a TLS address to go with it, and turns the window's MQTT
 * settings into key=value text and back. The auth file is read whole under a size limit before it
 * is parsed, and its permissions are looked at only after it parsed. The settings text written by
 * MqttSettingsText reads back through MqttSettingsFromText to equal settings.
 */
#include "publish/mqtt_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "publish/broker_url.h"
#include "sys/file_read.h"

namespace zuz::publish {
namespace {

// std::getline already drops the LF, so this mainly removes the CR of a CR LF file, which would
// otherwise end up in the user name or the password.
void StripLineEnd(std::string& line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
}

}  // namespace

cmdline::Problem ReadAuthFile(const std::string& path, Credentials& credentials) {
    std::string bytes;
    if (const FileReadResult read = ReadWholeFile(path, kAuthFileMaxBytes, bytes); !read.ok())
        return FileReadFailureText(path, kAuthFileMaxBytes, read);
    // Parsed into a local so that on any failure the caller's credentials stay as they were.
    Credentials c;
    std::istringstream in(bytes);
    std::getline(in, c.user);
    // A file with no second line gives an empty password; lines after the second are ignored.
    std::getline(in, c.password);
    StripLineEnd(c.user);
    StripLineEnd(c.password);
    if (c.user.empty()) return path + ": the first line (the user name) is empty";
    struct stat st {};
    // A failing stat counts as not readable by others. Mode 0640 sets S_IRGRP, so it is true; mode
    // 0600 gives false.
    c.readableByOthers = stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
    credentials = std::move(c);
    return {};
}

bool IsCredentialVariable(std::string_view name) {
    return name.starts_with("ZUZAVADI_MQTT_");
}

std::optional<Credentials> CredentialsFromEnvironment() {
    const char* user = std::getenv(kUserVariable);
    // An empty user is treated as unset. An unset password becomes the empty string.
    if (user == nullptr || *user == '\0') return std::nullopt;
    const char* password = std::getenv(kPasswordVariable);
    return Credentials{user, password ? password : ""};
}

bool IsUsableTopicPrefix(const std::string& prefix) {
    // "site/cab" passes; "/site", "site/" and "site/#" fail.
    return !prefix.empty() && prefix.find_first_of("#+") == std::string::npos &&
           prefix.front() != '/' && prefix.back() != '/';
}

bool CaFileWithoutTls(const MqttSettings& settings) {
    if (settings.caFile.empty() || settings.url.empty()) return false;
    BrokerAddress address;
    // True only for a URL that ParseBrokerUrl accepts (its result is false) and that is not TLS; a
    // URL it rejects gives false.
    return !ParseBrokerUrl(settings.url, address) && !address.tls;
}

std::string DefaultTopicPrefix() {
    char name[256] = {};
    // Passing size - 1 into the zeroed buffer keeps a terminating zero even if the name is cut
    // off. A failed call or an empty name gives "localhost".
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') std::strcpy(name, "localhost");
    return std::string("zuzavadi/") + name;
}

std::string MqttSettingsText(const MqttSettings& s) {
    return "[MQTT]\nUrl=" + s.url + "\nCaFile=" + s.caFile + "\nAuthFile=" + s.authFile +
           "\nTopic=" + s.topicPrefix + "\nDiscovery=" + (s.discovery ? "1" : "0") + "\n";
}

MqttSettings MqttSettingsFromText(std::string_view text) {
    MqttSettings s;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        StripLineEnd(line);
        const std::size_t eq = line.find('=');
        // Skips blank lines and the "[MQTT]" header line.
        if (eq == std::string::npos) continue;
        // The split is at the first '=', so a value may itself contain '='. Keys must match
        // exactly, so "Url =" is not read as Url.
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "Url")
            s.url = value;
        else if (key == "CaFile")
            s.caFile = value;
        else if (key == "AuthFile")
            s.authFile = value;
        else if (key == "Topic")
            s.topicPrefix = value;
        else if (key == "Discovery")
            s.discovery = value == "1";
    }
    // When a key appears twice, the later line wins. Missing keys keep MqttSettings' defaults.
    return s;
}

}  // namespace zuz::publish
