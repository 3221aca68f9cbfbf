#pragma once

#include <cstdint>
#include <string>

namespace tarn_public {

// One node of the platform, as the system information knows it.
struct SNodeInfo
{
    std::string nodeName;
    int32_t locationId = 0;
    int32_t nodeType = 0;
    std::string description;
    int32_t mode = 0;           // 4: the node takes part in the synchronisation service
    bool enabled = false;       // the node is in service
    int32_t addrCount = 0;      // number of networks (0 to 2)
    // Two groups of four, one per network: name, address, reserved, reserved.
    // netInfo[1] is the address on network 1, netInfo[5] on network 2.
    std::string netInfo[8];
};

} // namespace tarn_public
