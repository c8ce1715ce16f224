#include "publish/broker_connection.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "publish/publish_texts.h"
#include "publish/retry_delays.h"

namespace zuz::publish {
namespace {

constexpr int kKeepAliveSeconds = 30;
// The network loop's longest wait for the socket. Stop's disconnect and every queued message
// wake it at once; this only bounds a wake-up that is lost.
constexpr int kLoopTimeoutMs = 1000;

PublisherState& StateOf(void* self) {
    return *static_cast<PublisherState*>(self);
}

void OnConnect(struct mosquitto*, void* self, int rc) {
    PublisherState& s = StateOf(self);
    std::lock_guard lock(s.mutex);
    ++s.answers;
    if (rc != 0) {
        s.SayOnce(RefusedText(rc));
        return;
    }
    ++s.connections;
    s.connected = true;
    s.announce = true;
    s.lastSaid.clear();
    s.Say(ConnectedText(s.config.broker.host, s.config.broker.port));
    if (s.dropped > s.droppedSaid) {
        s.droppedSaid = s.dropped;
        s.Say(DroppedText(s.dropped));
    }
    s.wake.notify_all();
}

void OnDisconnect(struct mosquitto*, void* self, int rc) {
    PublisherState& s = StateOf(self);
    std::lock_guard lock(s.mutex);
    const bool was = s.connected;
    s.connected = false;
    if (rc != 0 && was && !s.networkStop) s.SayOnce(ConnectionLostText());
    s.wake.notify_all();
}

void OnPublish(struct mosquitto*, void* self, int mid) {
    PublisherState& s = StateOf(self);
    std::lock_guard lock(s.mutex);
    if (mid == s.offlineMid) {
        s.offlineMid = -1;
    } else {
        if (s.inflight > 0) --s.inflight;
        ++s.acknowledged;
    }
    s.wake.notify_all();
}

// The library's own words on what went wrong (a certificate that does not verify) say more than
// its error codes do: kept as the reason of the attempt under way.
void OnLog(struct mosquitto*, void* self, int level, const char* text) {
    if (!(level & MOSQ_LOG_ERR) || text == nullptr) return;
    PublisherState& s = StateOf(self);
    std::lock_guard lock(s.mutex);
    s.libraryError = text;
}

// Why an attempt failed, from the library's code and errno after it.
std::string Reason(PublisherState& s, int rc, int error) {
    {
        std::lock_guard lock(s.mutex);
        if (!s.libraryError.empty()) return s.libraryError;
    }
    if (rc == MOSQ_ERR_ERRNO && error != 0) return std::strerror(error);
    // The broker took the connection but never answered (the library gives up after the
    // keep-alive time).
    if (rc == MOSQ_ERR_KEEPALIVE) return std::strerror(ETIMEDOUT);
    return mosquitto_strerror(rc);
}

// A socket that has hung up before the broker answered: the connection was refused or reset.
// (The library does not always notice: over TLS it may write to such a socket again and again
// and call that success.) The system's error number of why, or 0 while the socket is sound.
int HangUpError(int fd) {
    if (fd < 0) return 0;
    pollfd p{fd, POLLIN | POLLOUT, 0};
    if (poll(&p, 1, 0) != 1 || !(p.revents & (POLLHUP | POLLERR))) return 0;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0) return error;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const bool everConnected =
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
    return everConnected ? ECONNRESET : ENOTCONN;
}

bool StopAsked(PublisherState& s) {
    std::lock_guard lock(s.mutex);
    return s.networkStop;
}

// One attempt: connects, then runs the network loop for as long as the connection lasts. The
// reason it failed or ended, or empty when a stop was asked.
std::string Attempt(PublisherState& s, bool first) {
    errno = 0;
    int rc = first ? mosquitto_connect_async(s.client, s.config.broker.host.c_str(),
                                             s.config.broker.port, kKeepAliveSeconds)
                   : mosquitto_reconnect_async(s.client);
    if (rc != MOSQ_ERR_SUCCESS) return Reason(s, rc, errno);
    while (!StopAsked(s)) {
        errno = 0;
        rc = mosquitto_loop(s.client, kLoopTimeoutMs, 1);
        const int error = errno;
        bool connected;
        {
            std::lock_guard lock(s.mutex);
            ++s.networkTurns;
            connected = s.connected;
        }
        if (rc != MOSQ_ERR_SUCCESS) return Reason(s, rc, error);
        if (!connected)
            if (const int error = HangUpError(mosquitto_socket(s.client)))
                return std::strerror(error);
    }
    return {};
}

}  // namespace

void SetConnectionCallbacks(struct mosquitto* client) {
    mosquitto_connect_callback_set(client, &OnConnect);
    mosquitto_disconnect_callback_set(client, &OnDisconnect);
    mosquitto_publish_callback_set(client, &OnPublish);
    mosquitto_log_callback_set(client, &OnLog);
}

void RunBrokerConnection(std::shared_ptr<PublisherState> state) {
    PublisherState& s = *state;
    RetryDelays delays(s.config.firstRetry, s.config.longestRetry);
    for (bool first = true;; first = false) {
        std::uint64_t answers = 0, connections = 0;
        {
            std::lock_guard lock(s.mutex);
            if (s.networkStop) break;
            ++s.attempts;
            s.libraryError.clear();
            answers = s.answers;
            connections = s.connections;
        }
        const std::string why = Attempt(s, first);
        std::unique_lock lock(s.mutex);
        if (s.networkStop) break;
        s.connected = false;
        if (s.connections != connections)
            delays.Reset();  // a loss, said as it happened (OnDisconnect)
        else if (s.answers == answers)
            s.SayOnce(CannotConnectText(why));  // a refusal was said as it came (OnConnect)
        s.wake.notify_all();
        s.wake.wait_for(lock, delays.Next(), [&] { return s.networkStop; });
    }
    std::lock_guard lock(s.mutex);
    s.networkDone = true;
    s.wake.notify_all();
}

}  // namespace zuz::publish
