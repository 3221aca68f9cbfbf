#pragma once

#include "model/ButtonGroup.h"
#include "model/ButtonInfo.h"
#include "model/LauncherConfig.h"
#include "model/ModelApp.h"
#include "model/NodeModel.h"
#include "model/SApp.h"
#include "model/SProcess.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

// The program's single store of configuration, node model and live run-state.
// Created by the first instance() call (on the GUI thread, before any worker
// starts) and destroyed by release(). Accessors return copies.
//
// Threads: the setup and launcher settings are fixed after construction. The
// node model is rebuilt by loadModel() on the GUI thread while the run-state
// refresher reads it from its own thread: a reload builds the new tables
// aside and swaps them in under the model lock, which the model accessors
// take for reading. The run flags, the live application list and the live
// process list (with the total memory) each have their own lock. No operation
// holds two of these locks at once.
class DataMng : public QObject
{
public:
    static DataMng *instance();
    static void release();

    // Setup file
    QMap<QString, QString> getSetupConfig() const;
    QString getSoftwareNameZh() const;
    QString getSoftwareNameEn() const;

    // Node model. loadModel() reloads all five model files (GUI thread).
    void loadModel();
    QString getHostName() const;
    ModelApp getModelApp(int appId) const;
    std::string getAppTagName(int appId) const;
    std::string getAppDescription(int appId) const;
    std::string getProcDescription(int appId, const std::string &procName) const;
    QMap<QString, QMap<int, nodedeck::SApp>> getDeployMap() const;
    std::vector<nodedeck::SApp> getAllDeployedApps() const;
    std::vector<nodedeck::SProcess> getModelProcs() const;
    int getLocalDomainId() const;
    int getProcCount() const;
    bool isUsedNode(const std::string &nodeName) const;

    // Live run-state, published by the refresher
    void setRunApps(const std::vector<nodedeck::SApp> &apps);
    std::vector<nodedeck::SApp> getRunApps() const;
    void setRunProcs(const std::vector<nodedeck::SProcess> &procs, float totalMemory);
    void getRunProcs(std::vector<nodedeck::SProcess> &procs, float &totalMemory) const;

    // Run flags
    bool isBaseMaster() const;
    void setBaseMaster(bool value);
    bool isBaseDbLoaded() const;
    void setBaseDbLoaded(bool value);
    bool isIdle() const;
    void setIdle(bool value);

    // Launcher settings (nodedeck.json)
    bool getButtonInfo(const QString &key, ButtonInfo &info) const;
    QStringList getPage1Keys() const;
    QMap<int, ButtonGroup> getButtonGroups() const;
    QString getStartImage() const;
    QString getStopImage() const;
    QString getStartBarBorderColor() const;
    QString getStopBarBorderColor() const;
    QString getStartBarWaterColor() const;
    QString getStopBarWaterColor() const;
    QString getSysIcon() const;

private:
    DataMng();
    ~DataMng() override;

    bool loadJson();
    void loadSetupConfig();

    // The model loaders, in the order loadModel() runs them; each fills its
    // tables of the model being built.
    void loadLocInfo(NodeModel &model);
    void loadUsedNode(NodeModel &model);
    void loadModelAppInfo(NodeModel &model);
    void loadModelDeployInfo(NodeModel &model);
    void loadLocalProcInfo(NodeModel &model);

    static DataMng *s_instance;

    // Setup file
    QMap<QString, QString> setupMap;
    QString softwareNameZh;
    QString softwareNameEn;

    // Launcher settings, fixed after construction
    LauncherConfig m_config;

    // Node model, under m_modelLock (shared for reading)
    NodeModel m_model;
    mutable std::shared_mutex m_modelLock;

    // Live application list, under m_runAppsLock
    std::vector<nodedeck::SApp> runApps;
    mutable std::mutex m_runAppsLock;

    // Live process list and the memory of its processes, under m_runProcsLock
    std::vector<nodedeck::SProcess> runProcs;
    float totalMemory = 0;
    mutable std::mutex m_runProcsLock;

    // Run flags, under m_flagLock
    bool m_baseMaster = false;
    bool m_baseDbLoaded = false;
    bool m_idle = true;
    mutable std::mutex m_flagLock;
};
