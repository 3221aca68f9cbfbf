#pragma once

#include <cstdint>
#include <string>

namespace tarn_public {

// The platform domain of a host.
struct SDomainInfo
{
    int32_t domainId = 0;
    std::string nodeName;       // the host asked about
    int32_t locationId = 0;
    std::string description;
};

} // namespace tarn_public
