// The publisher's network thread: it drives libmosquitto's client (connect, the network loop,
// reconnect) and decides when to try again, so that every failure, whichever step it happens
// at, is said once and tried again after RetryDelays' wait, and so that the thread ends soon
// after `networkStop` is set (at once while it waits, within one turn of the network loop
// otherwise; a name lookup in progress runs to its end first). Inside publish/ only.
#pragma once

#include <memory>

#include "publish/publisher_state.h"

namespace zuz::publish {

// The client's callbacks (connect, disconnect, publish acknowledged, log), with the state as
// their user data. Set before the threads start.
void SetConnectionCallbacks(struct mosquitto* client);

// The network thread's body: returns once state->networkStop is set, after setting
// state->networkDone.
void RunBrokerConnection(std::shared_ptr<PublisherState> state);

}  // namespace zuz::publish
