/*
 * Answers queries over the tables that ModelLoader fills. Lookups by id fall back to empty texts
 * or default records when nothing matches.
 */
#include "model/NodeModel.h"

void NodeModel::setUsedNodes(const QStringList &nodes)
{
    usedNodes = nodes;
    // The set is rebuilt on every call; assigning usedNodes directly would leave isUsedNode()
    // answering from stale names.
    m_usedNodeSet = QSet<QString>(nodes.cbegin(), nodes.cend());
}

bool NodeModel::isUsedNode(const QString &name) const
{
    return m_usedNodeSet.contains(name);
}

ModelApp NodeModel::getModelApp(int appId) const
{
    return modelApps.value(appId, ModelApp());
}

std::string NodeModel::getAppTagName(int appId) const
{
    const auto it = modelApps.constFind(appId);
    return it == modelApps.cend() ? std::string() : it->tagName;
}

std::string NodeModel::getAppDescription(int appId) const
{
    const auto it = modelApps.constFind(appId);
    return it == modelApps.cend() ? std::string() : it->description;
}

std::string NodeModel::getProcDescription(int appId, const std::string &procName) const
{
    // Linear scan; the first match wins.
    for (const nodedeck::SProcess &proc : modelProcs) {
        if (proc.appId == appId && proc.procName == procName)
            return proc.description;
    }
    return std::string();
}

std::vector<nodedeck::SApp> NodeModel::getAllDeployedApps() const
{
    std::vector<nodedeck::SApp> apps;
    // QMap order: node names ascending, then app ids ascending within each node.
    for (const QMap<int, nodedeck::SApp> &nodeApps : deployMap) {
        for (const nodedeck::SApp &app : nodeApps)
            apps.push_back(app);
    }
    return apps;
}

int NodeModel::getLocalDomainId(const QString &hostName) const
{
    // An unknown host falls back to location 1, and an unknown location to domain 1.
    const int location = nodeLocation.value(hostName, 1);
    return locationDomain.value(location, 1);
}
