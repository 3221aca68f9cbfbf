/*
 * Keeps this process's bus membership as a joined flag and an "app/process" member name behind one
 * mutex, so join, leave and query may run on any thread.
 */
#include "platform/bus/MsgBus.h"

#include <mutex>
#include <string>

namespace tarn_net {

namespace {
std::mutex g_mutex;
bool g_joined = false;
std::string g_member;
} // namespace

bool initMsgBus(const char *appName, const char *procName, bool isClient)
{
    (void)isClient;
    std::lock_guard<std::mutex> lock(g_mutex);
    // A second join, or a null or empty name, fails and changes nothing.
    if (g_joined || !appName || !procName || !*appName || !*procName)
        return false;
    g_member = std::string(appName) + "/" + procName;
    g_joined = true;
    return true;
}

bool releaseMsgBus()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_joined)
        return false;
    g_joined = false;
    g_member.clear();
    return true;
}

bool isMsgBusJoined()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_joined;
}

} // namespace tarn_net
