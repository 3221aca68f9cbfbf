#pragma once

namespace tarn_net {

// Membership of this process in the platform's message bus. The launcher
// only joins and leaves; it sends and receives nothing.
// Joining twice, or leaving without having joined, returns false.
bool initMsgBus(const char *appName, const char *procName, bool isClient);
bool releaseMsgBus();

// Whether this process has joined the bus, and under which name.
bool isMsgBusJoined();

} // namespace tarn_net
