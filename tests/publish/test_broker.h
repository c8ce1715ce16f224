// A real mosquitto broker for one test, on a free loopback port, with its configuration, its
// persistence and (for TLS) its certificates in the test's temporary folder; and a subscriber
// on libmosquitto that keeps every message it gets. Waits here only keep a broken run from
// hanging; no test asserts on how long anything took.
#pragma once

#include <mosquitto.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"

namespace zuz::test {

class TestBroker {
public:
    struct Options {
        bool persistent = false;   // keeps sessions and retained messages across a restart
        std::string passwordFile;  // mosquitto_passwd file: no anonymous clients
        // Makes a CA and a server certificate for "localhost", and the same of another CA.
        bool tls = false;
        // With tls: the broker shows the certificate signed by the other CA, which CaFile()
        // does not verify (a broker whose certificate was changed).
        bool otherCa = false;
    };
    TestBroker() = default;
    ~TestBroker() { Stop(); }

    // Writes the configuration and starts the broker; false (and why in *problem) on failure.
    bool Start(const Options& options, std::string* problem);
    // Starts it again on the same port with the same configuration (after Stop).
    bool Restart(std::string* problem);
    // Starts it again as Restart does, showing from now on the certificate of the other CA or
    // of ours (with Options::tls).
    bool RestartWithOtherCa(bool otherCa, std::string* problem);
    void Stop();
    // Stops and continues the broker's process (SIGSTOP, SIGCONT): a broker that hangs.
    void Freeze();
    void Thaw();

    int Port() const { return port_; }
    std::string Url() const;
    std::string CaFile() const { return dir_ / "ca.crt"; }
    const std::string& Dir() const { return dir_.Path(); }
    std::string Log() const;

private:
    bool Launch(std::string* problem);
    bool MakeCertificates(std::string* problem);
    void WriteConfiguration();

    TempDir dir_;
    Options options_;
    int port_ = 0;
    ChildProcess broker_;
    bool running_ = false;
};

// A loopback port where nothing listened a moment ago: a broker that is not there.
int UnusedLoopbackPort();

// One received message.
struct Received {
    std::string topic;
    std::string payload;
    bool retained = false;
};

class TestSubscriber {
public:
    TestSubscriber();
    ~TestSubscriber();

    // Subscribes to `topic` (QoS 1). A persistent subscriber (fixed id, no clean session) gets
    // what was published while it or the broker was away.
    bool Start(int port, const std::string& topic, const std::string& caFile = {},
               bool persistent = false);

    std::vector<Received> Messages() const;
    // Waits until `done` holds for the messages so far (true), or timeoutMs has passed (false).
    bool WaitFor(const std::function<bool(const std::vector<Received>&)>& done, int timeoutMs);

private:
    static void OnConnect(struct mosquitto*, void* self, int rc);
    static void OnSubscribe(struct mosquitto*, void* self, int mid, int count, const int* granted);
    static void OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* m);

    struct mosquitto* client_ = nullptr;
    std::string topic_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> messages_;
    bool subscribed_ = false;
};

// Messages on one topic, in arrival order.
std::vector<Received> OnTopic(const std::vector<Received>& messages, const std::string& topic);
// The payload of the first message on `topic`; "(none)" when there is none.
std::string FirstPayload(const std::vector<Received>& messages, const std::string& topic);
// The payloads on `topic` that do not match `pattern` whole (none: all do).
std::vector<std::string> Mismatches(const std::vector<Received>& messages, const std::string& topic,
                                    const std::regex& pattern);

}  // namespace zuz::test
