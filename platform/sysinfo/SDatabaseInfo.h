#pragma once

#include <cstdint>
#include <string>

namespace tarn_public {

// One database of a platform domain, as the system information knows it.
struct SDatabaseInfo
{
    std::string nodeName;       // node that hosts the database
    int32_t dbType = 0;         // 1 Oracle, 2 MySQL, 3 openGauss, 4 Kingbase
    std::string serviceName;    // database (service) name to connect to
    int32_t port = 0;
    std::string userName;
    std::string password;       // never logged nor shown
    int32_t domainId = 0;
    std::string description;
    int32_t dbRole = 0;         // 0 model database, 1 history database
    char isFirstLink = 0;       // 1: the domain's first-link database
    char reserved = 0;
};

} // namespace tarn_public
