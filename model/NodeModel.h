#pragma once

#include "model/ModelApp.h"
#include "model/SApp.h"
#include "model/SProcess.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// The node model as read from the model files: locations, used nodes,
// applications, deployment and this node's processes. A plain value; the
// queries only read it.
class NodeModel
{
public:
    QMap<int, int> locationDomain;                         // location id -> domain id
    QStringList usedNodes;                                 // used node names, file order
    QMap<QString, int> nodeLocation;                       // node name -> location id
    QMap<int, ModelApp> modelApps;                         // application id -> application
    QMap<QString, QMap<int, nodedeck::SApp>> deployMap;    // used node -> app id -> deployed app
    std::vector<nodedeck::SProcess> modelProcs;            // this node's processes
    int procCount = 0;                                     // number of this node's processes

    // usedNodes as a set, for lookups; kept in step by setUsedNodes().
    void setUsedNodes(const QStringList &nodes);
    bool isUsedNode(const QString &name) const;

    ModelApp getModelApp(int appId) const;
    std::string getAppTagName(int appId) const;
    std::string getAppDescription(int appId) const;
    std::string getProcDescription(int appId, const std::string &procName) const;
    std::vector<nodedeck::SApp> getAllDeployedApps() const;
    int getLocalDomainId(const QString &hostName) const;

private:
    QSet<QString> m_usedNodeSet;
};
