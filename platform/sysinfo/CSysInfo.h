#pragma once

#include "platform/sysinfo/CSysInfoInterface.h"
#include "platform/sysinfo/CSysInfoSettings.h"

#include <QMap>
#include <QString>

namespace tarn_public {

// The system information of the platform home, read once when made:
// - from the node model (data/sys_model_info): the nodes, whether each is in
//   service (IS_USED 1), its type and location, and each location's domain;
// - from the database settings (CSysInfoSettings): each node's mode and
//   network addresses, and the databases of each domain with their passwords.
class CSysInfo : public CSysInfoInterface
{
public:
    // False with error set when the database settings cannot be read.
    bool load(std::string &error);
    // The same from settings already read and a model folder (tests).
    void setUp(const CSysInfoSettings &settings, const QString &modelDir);

    int getNodeInfo(const std::string &nodeName, SNodeInfo &node) override;
    int getDbInfoOfDomain(int domainId, SDatabaseInfo &firstLink, std::vector<SDatabaseInfo> &databases,
                          std::vector<SDatabaseInfo> &historyDatabases) override;
    int getDomainInfoOfHost(const std::string &hostName, SDomainInfo &domain) override;

private:
    struct ModelNode
    {
        bool used = false;
        int type = 0;
        int locationId = 0;
    };

    void readModel(const QString &modelDir);
    SDatabaseInfo toRecord(const CSysInfoSettings::Database &db) const;

    CSysInfoSettings m_settings;
    QMap<QString, ModelNode> m_nodes;
    QMap<int, int> m_locationDomain;
};

} // namespace tarn_public
