#pragma once

#include "platform/sysinfo/SDatabaseInfo.h"
#include "platform/sysinfo/SDomainInfo.h"
#include "platform/sysinfo/SNodeInfo.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace tarn_public {

// Questions about the platform's nodes, domains and databases. Every
// operation returns 0 on success and a non-zero code otherwise.
class CSysInfoInterface
{
public:
    enum Result { Ok = 0, NotFound = 1 };

    virtual ~CSysInfoInterface() = default;

    virtual int getNodeInfo(const std::string &nodeName, SNodeInfo &node) = 0;
    // The domain's first-link database, its model databases and its history databases.
    virtual int getDbInfoOfDomain(int domainId, SDatabaseInfo &firstLink, std::vector<SDatabaseInfo> &databases,
                                  std::vector<SDatabaseInfo> &historyDatabases) = 0;
    virtual int getDomainInfoOfHost(const std::string &hostName, SDomainInfo &domain) = 0;
};

// Makes a system-information access from the platform home (see CSysInfo);
// false, with instance reset, when the platform's settings cannot be read.
bool createSysInfoInstance(boost::shared_ptr<CSysInfoInterface> &instance);

} // namespace tarn_public
