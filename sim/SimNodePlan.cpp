/*
 * Turns the node model into the plan for one node. The model files are loaded through ModelLoader,
 * then every model application is recorded by id and tag only. Each application deployed on the
 * node is also recorded, with its process names, and the real-time database daemon is moved to the
 * front. Both lookups search the deployed list before the full list. So a hit on a deployed
 * application carries its processes, while one known only to the model has an empty process list.
 */
#include "sim/SimNodePlan.h"

#include "model/ModelLoader.h"
#include "model/NodeModel.h"
#include "platform/util/PlatformHome.h"

SimNodePlan::SimNodePlan(const QString &nodeName)
    : m_nodeName(nodeName)
{
    NodeModel model;
    const ModelLoader loader(tarn_public::PlatformHome::modelDir(), nodeName);
    loader.loadLocInfo(model);
    loader.loadUsedNode(model);
    loader.loadModelAppInfo(model);
    loader.loadModelDeployInfo(model);
    loader.loadLocalProcInfo(model);

    // m_allApps keeps only id and tag, so findApp answers for applications the node does not
    // deploy, but with no processes.
    for (const ModelApp &modelApp : model.modelApps) {
        App app;
        app.appId = modelApp.appId;
        app.tagName = modelApp.tagName;
        m_allApps.push_back(app);
    }

    m_usedNode = model.isUsedNode(nodeName);
    // A node with no deployment entry gets an empty map here, so m_apps stays empty. QMap iterates
    // in ascending key order, which fixes the order of m_apps.
    const QMap<int, nodedeck::SApp> deployed = model.deployMap.value(nodeName);
    for (const nodedeck::SApp &deployedApp : deployed) {
        App app;
        app.appId = deployedApp.appId;
        app.tagName = deployedApp.tagName;
        for (const nodedeck::SProcess &proc : model.modelProcs) {
            if (proc.appId != app.appId)
                continue;
            // Other processes keep their modelProcs order while the daemon goes in front. For
            // example, [a, rtdb_daemon, b] becomes [rtdb_daemon, a, b].
            if (proc.procName == DaemonName)
                app.processes.insert(app.processes.begin(), proc.procName);
            else
                app.processes.push_back(proc.procName);
        }
        m_apps.push_back(app);
    }
}

// Returns a pointer into a member vector, which stays valid as long as the plan lives.
const SimNodePlan::App *SimNodePlan::findApp(const std::string &tagName) const
{
    for (const App &app : m_apps) {
        if (app.tagName == tagName)
            return &app;
    }
    // Searched only after m_apps, so an application both deployed and in the model is returned
    // with its processes.
    for (const App &app : m_allApps) {
        if (app.tagName == tagName)
            return &app;
    }
    return nullptr;
}

const SimNodePlan::App *SimNodePlan::findApp(int appId) const
{
    for (const App &app : m_apps) {
        if (app.appId == appId)
            return &app;
    }
    for (const App &app : m_allApps) {
        if (app.appId == appId)
            return &app;
    }
    return nullptr;
}

int SimNodePlan::processCount() const
{
    int count = 0;
    for (const App &app : m_apps)
        count += static_cast<int>(app.processes.size());
    return count;
}

std::string SimNodePlan::lockName(int appId, const std::string &tagName)
{
    return appId == 1 ? std::string("base") : tagName;
}
