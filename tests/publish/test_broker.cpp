#include "test_broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace zuz::test {

int UnusedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

namespace {

bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

bool RunQuietly(const std::vector<std::string>& argv, std::string* problem) {
    std::string out, err;
    const int status = ChildProcess::Run(argv, &out, &err);
    if (status != 0 && problem) *problem = argv[0] + " " + argv[1] + ": " + err;
    return status == 0;
}

}  // namespace

bool TestBroker::MakeCertificates(std::string* problem) {
    const std::string d = dir_.Path() + "/";
    std::ofstream(d + "san.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    // A CA ("ca" or "other-ca") and the server's certificate signed by it.
    const auto make = [&](const std::string& ca, const std::string& server) {
        return RunQuietly({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                           "-keyout", d + ca + ".key", "-out", d + ca + ".crt", "-days", "2",
                           "-subj", "/CN=zuzavadi test " + ca},
                          problem) &&
               RunQuietly(
                   {"/usr/bin/openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout",
                    d + server + ".key", "-out", d + server + ".csr", "-subj", "/CN=localhost"},
                   problem) &&
               RunQuietly({"/usr/bin/openssl", "x509", "-req", "-in", d + server + ".csr", "-CA",
                           d + ca + ".crt", "-CAkey", d + ca + ".key", "-CAcreateserial", "-out",
                           d + server + ".crt", "-days", "2", "-extfile", d + "san.cnf"},
                          problem);
    };
    return make("ca", "server") && make("other-ca", "other-server");
}

bool TestBroker::Start(const Options& options, std::string* problem) {
    options_ = options;
    port_ = UnusedLoopbackPort();
    if (dir_.Path().empty() || port_ == 0) {
        *problem = "no temporary folder or port";
        return false;
    }
    if (options_.tls && !MakeCertificates(problem)) return false;
    return Launch(problem);
}

void TestBroker::WriteConfiguration() {
    std::ofstream conf(dir_ / "mosquitto.conf");
    // Run as whoever runs the test: as root, mosquitto would otherwise become "mosquitto" and
    // lose the test's files.
    if (const passwd* me = getpwuid(getuid())) conf << "user " << me->pw_name << "\n";
    conf << "listener " << port_ << " 127.0.0.1\n";
    if (options_.passwordFile.empty()) {
        conf << "allow_anonymous true\n";
    } else {
        conf << "allow_anonymous false\npassword_file " << options_.passwordFile << "\n";
    }
    const std::string server = options_.otherCa ? "other-server" : "server";
    if (options_.tls)
        conf << "cafile " << CaFile() << "\ncertfile " << (dir_ / (server + ".crt")) << "\nkeyfile "
             << (dir_ / (server + ".key")) << "\n";
    if (options_.persistent)
        conf << "persistence true\npersistence_location " << dir_.Path() << "/\n";
    conf << "max_queued_messages 100000\n";
}

bool TestBroker::Launch(std::string* problem) {
    WriteConfiguration();
    if (!broker_.Start({"/usr/sbin/mosquitto", "-c", dir_ / "mosquitto.conf", "-v"})) {
        *problem = "mosquitto did not start";
        return false;
    }
    for (int i = 0; i < 200; ++i) {
        if (Accepts(port_)) {
            running_ = true;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    broker_.Signal(SIGKILL);
    broker_.Wait(5000);
    *problem = "mosquitto never listened: " + broker_.Stderr();
    return false;
}

bool TestBroker::Restart(std::string* problem) {
    return Launch(problem);
}

bool TestBroker::RestartWithOtherCa(bool otherCa, std::string* problem) {
    options_.otherCa = otherCa;
    return Launch(problem);
}

void TestBroker::Freeze() {
    if (running_) broker_.Signal(SIGSTOP);
}

void TestBroker::Thaw() {
    if (running_) broker_.Signal(SIGCONT);
}

void TestBroker::Stop() {
    if (!running_) return;
    running_ = false;
    broker_.Signal(SIGCONT);
    broker_.Signal(SIGTERM);
    broker_.Wait(10000);
}

std::string TestBroker::Url() const {
    return std::string(options_.tls ? "mqtts://localhost:" : "mqtt://127.0.0.1:") +
           std::to_string(port_);
}

std::string TestBroker::Log() const {
    return broker_.Stderr() + broker_.Stdout();
}

TestSubscriber::TestSubscriber() {
    mosquitto_lib_init();
}

TestSubscriber::~TestSubscriber() {
    if (client_) {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, true);
        mosquitto_destroy(client_);
    }
}

bool TestSubscriber::Start(int port, const std::string& topic, const std::string& caFile,
                           bool persistent) {
    topic_ = topic;
    const std::string id = "zuz-test-sub-" + std::to_string(getpid());
    client_ = mosquitto_new(persistent ? id.c_str() : nullptr, !persistent, this);
    if (!client_) return false;
    mosquitto_connect_callback_set(client_, &TestSubscriber::OnConnect);
    mosquitto_message_callback_set(client_, &TestSubscriber::OnMessage);
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    if (!caFile.empty() && mosquitto_tls_set(client_, caFile.c_str(), nullptr, nullptr, nullptr,
                                             nullptr) != MOSQ_ERR_SUCCESS)
        return false;
    const char* host = caFile.empty() ? "127.0.0.1" : "localhost";
    if (mosquitto_connect(client_, host, port, 30) != MOSQ_ERR_SUCCESS) return false;
    mosquitto_subscribe_callback_set(client_, &TestSubscriber::OnSubscribe);
    if (mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) return false;
    // Nothing published from now on is missed: the subscription is in place.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return subscribed_; });
}

void TestSubscriber::OnSubscribe(struct mosquitto*, void* self, int, int, const int*) {
    auto* s = static_cast<TestSubscriber*>(self);
    std::lock_guard lock(s->mutex_);
    s->subscribed_ = true;
    s->changed_.notify_all();
}

void TestSubscriber::OnConnect(struct mosquitto* client, void* self, int rc) {
    if (rc != 0) return;
    auto* s = static_cast<TestSubscriber*>(self);
    mosquitto_subscribe(client, nullptr, s->topic_.c_str(), 1);
}

void TestSubscriber::OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* m) {
    auto* s = static_cast<TestSubscriber*>(self);
    std::lock_guard lock(s->mutex_);
    s->messages_.push_back(
        {m->topic, std::string(static_cast<const char*>(m->payload), std::size_t(m->payloadlen)),
         m->retain});
    s->changed_.notify_all();
}

std::vector<Received> TestSubscriber::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

bool TestSubscriber::WaitFor(const std::function<bool(const std::vector<Received>&)>& done,
                             int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return done(messages_); });
}

std::vector<Received> OnTopic(const std::vector<Received>& messages, const std::string& topic) {
    std::vector<Received> out;
    for (const Received& m : messages)
        if (m.topic == topic) out.push_back(m);
    return out;
}

std::string FirstPayload(const std::vector<Received>& messages, const std::string& topic) {
    for (const Received& m : messages)
        if (m.topic == topic) return m.payload;
    return "(none)";
}

std::vector<std::string> Mismatches(const std::vector<Received>& messages, const std::string& topic,
                                    const std::regex& pattern) {
    std::vector<std::string> out;
    for (const Received& m : OnTopic(messages, topic))
        if (!std::regex_match(m.payload, pattern)) out.push_back(m.payload);
    return out;
}

}  // namespace zuz::test
