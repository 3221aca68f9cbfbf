/*
 * Implements the single store of setup values, node model, live run-state and launcher settings.
 * The constructor loads nodedeck.json, then the node model, then the setup file, and finally
 * resets the run flags and the memory figure. loadModel() builds a new NodeModel through five
 * ModelLoader passes, swaps it in under the exclusive model lock, and then restarts the live
 * process list from the model's processes under its own lock. The model accessors take the shared
 * lock and return copies. The run-state calls each use their own mutex. The launcher settings are
 * read from m_config without a lock, because only the constructor loads them.
 */
#include "model/DataMng.h"

#include "platform/util/CCommonConfigParse.h"
#include "platform/util/CFileUtil.h"
#include "platform/log/LogMacros.h"
#include "model/ModelLoader.h"
#include "model/SharedConstants.h"

#include <boost/asio/ip/host_name.hpp>

#include <utility>

namespace {

// The model files, relative to the working directory (the program's directory).
const char *const ModelDirectory = "../../data/sys_model_info/";

// Resolved, like the setup file, through getPathOfCfgFile under "product".
const char *const JsonFile = "nodedeck.json";

} // namespace

DataMng *DataMng::s_instance = nullptr;

DataMng *DataMng::instance()
{
    if (!s_instance)
        s_instance = new DataMng;
    return s_instance;
}

void DataMng::release()
{
    // After release(), the next instance() call builds a new store, which reads every file again.
    delete s_instance;
    s_instance = nullptr;
}

DataMng::DataMng()
{
    // Construction goes on even when loadJson() fails; its result is not looked at.
    loadJson();
    // This also replaces runProcs with the model's processes and sets totalMemory to 0.
    loadModel();
    loadSetupConfig();

    {
        // These repeat the in-class defaults, set here under the flag lock.
        std::lock_guard<std::mutex> lock(m_flagLock);
        m_baseMaster = false;
        m_baseDbLoaded = false;
        m_idle = true;
    }
    std::lock_guard<std::mutex> lock(m_runProcsLock);
    totalMemory = 0;
}

DataMng::~DataMng() = default;

// ---------------------------------------------------------------- setup file

void DataMng::loadSetupConfig()
{
    // The map holds only the six keys read below, so clearing first drops any earlier entries.
    setupMap.clear();
    const std::string path = tarn_public::CFileUtil::getPathOfCfgFile(SETUP_FILE, "product");

    tarn_public::CCommonConfigParse parser;
    parser.load(path);

    std::string value;
    // Each key is stored under its own name, and the value is converted from UTF-8. The one
    // std::string is reused for every key and is not cleared between calls.
    for (const char *key : {KEY_SOFTWARE_VERSION, KEY_IS_MAIN, KEY_IS_DB, KEY_IS_WEB, KEY_MAIN_PATH, KEY_DB_PATH}) {
        parser.getStringValue(SETUP_SECTION, key, value);
        setupMap.insert(QString::fromUtf8(key), QString::fromUtf8(value.c_str()));
    }
    parser.getStringValue(SETUP_SECTION, KEY_SOFTWARE_NAME_EN, value);
    softwareNameEn = QString::fromUtf8(value.c_str());
    parser.getStringValue(SETUP_SECTION, KEY_SOFTWARE_NAME_ZH, value);
    softwareNameZh = QString::fromUtf8(value.c_str());
}

QMap<QString, QString> DataMng::getSetupConfig() const
{
    return setupMap;
}

QString DataMng::getSoftwareNameZh() const
{
    return softwareNameZh;
}

QString DataMng::getSoftwareNameEn() const
{
    return softwareNameEn;
}

// ---------------------------------------------------------------- node model

void DataMng::loadModel()
{
    // The new model is built aside, so that readers on other threads see the
    // old tables or the new ones, never a half-built mix.
    NodeModel model;
    loadLocInfo(model);
    loadUsedNode(model);
    loadModelAppInfo(model);
    loadModelDeployInfo(model);
    loadLocalProcInfo(model);

    // The process list is copied before the swap, because after the swap `model` holds the old
    // tables.
    std::vector<nodedeck::SProcess> procs = model.modelProcs;
    {
        std::unique_lock<std::shared_mutex> lock(m_modelLock);
        // Swapping means readers are blocked only for the exchange, not for the loading above.
        std::swap(m_model, model);
    }
    {
        // The live list starts over from the model; the memory figure, always
        // the sum over that list, with it.
        std::lock_guard<std::mutex> lock(m_runProcsLock);
        // The model lock is released before this lock is taken, so a reader can briefly see the
        // new model beside the old live list.
        runProcs = std::move(procs);
        totalMemory = 0;
    }
    // `model` now holds the old tables and is freed here, outside the locks.
}

void DataMng::loadLocInfo(NodeModel &model)
{
    // Each loader works on its own ModelLoader over the model directory. Only loadLocalProcInfo
    // passes this computer's name, since it alone chooses by node.
    ModelLoader(QString::fromUtf8(ModelDirectory), QString()).loadLocInfo(model);
}

void DataMng::loadUsedNode(NodeModel &model)
{
    ModelLoader(QString::fromUtf8(ModelDirectory), QString()).loadUsedNode(model);
}

void DataMng::loadModelAppInfo(NodeModel &model)
{
    ModelLoader(QString::fromUtf8(ModelDirectory), QString()).loadModelAppInfo(model);
}

void DataMng::loadModelDeployInfo(NodeModel &model)
{
    ModelLoader(QString::fromUtf8(ModelDirectory), QString()).loadModelDeployInfo(model);
}

void DataMng::loadLocalProcInfo(NodeModel &model)
{
    // The process count is logged only when loading succeeds, and it is read from the model being
    // built.
    if (ModelLoader(QString::fromUtf8(ModelDirectory), getHostName()).loadLocalProcInfo(model))
        LOG_INFO("本机一共需要启动%d个进程.", model.procCount);
}

QString DataMng::getHostName() const
{
    boost::system::error_code error;
    // The non-throwing overload is used: on failure the name is empty, so isUsedNode and
    // getLocalDomainId receive an empty host name.
    const std::string name = boost::asio::ip::host_name(error);
    return error ? QString() : QString::fromUtf8(name.c_str());
}

ModelApp DataMng::getModelApp(int appId) const
{
    std::shared_lock<std::shared_mutex> lock(m_modelLock);
    return m_model.getModelApp(appId);
}

std::string DataMng::getAppTagName(int appId) const
{
    std::shared_lock<std::shared_mutex> lock(m_modelLock);
    return m_model.getAppTagName(appId);
}

std::string DataMng::getAppDescription(int appId) const
{
    std::shared_lock<std::shared_mutex> lock(m_modelLock);
    return m_model.getAppDescription(appId);
}

std::string DataMng::getProcDescription(int appId, const std::string &procName) const
{
    std::shared_lock<std::shared_mutex> lock(m_modelLock);
    return m_model.getProcDescription(appId, procName);
}

QMap<QString, QMap<int, nodedeck::SApp>> DataMng::getDeployMap() const
{
    std::shared_lock<std::shared_mutex> lock(m_modelLock);
    // The whole nested map is copied while the shared lock is held.
    return m_model.deployMap;
}

std::vector<nodedeck::SApp> DataMng::getAllDeployedApps() const
{
    std::shared_lock<std::shared_mutex> lock(m_modelLock);
    return m_model.getAllDeployedApps();
}

std::vector<nodedeck::SProcess> DataMng::getModelProcs() const
{
    std::shared_lock<std::shared_mutex> lock(m_modelLock);
    return m_model.modelProcs;
}

int DataMng::getLocalDomainId() const
{
    // The system call is made before the lock is taken, so it never holds up loadModel's swap.
    const QString hostName = getHostName();
    std::shared_lock<std::shared_mutex> lock(m_modelLock);
    return m_model.getLocalDomainId(hostName);
}

int DataMng::getProcCount() const
{
    std::shared_lock<std::shared_mutex> lock(m_modelLock);
    return m_model.procCount;
}

bool DataMng::isUsedNode(const std::string &nodeName) const
{
    const QString name = QString::fromStdString(nodeName);
    std::shared_lock<std::shared_mutex> lock(m_modelLock);
    return m_model.isUsedNode(name);
}

// ---------------------------------------------------------------- run-state

void DataMng::setRunApps(const std::vector<nodedeck::SApp> &apps)
{
    std::lock_guard<std::mutex> lock(m_runAppsLock);
    // The whole list is replaced, not merged.
    runApps = apps;
}

std::vector<nodedeck::SApp> DataMng::getRunApps() const
{
    std::lock_guard<std::mutex> lock(m_runAppsLock);
    return runApps;
}

void DataMng::setRunProcs(const std::vector<nodedeck::SProcess> &procs, float memory)
{
    std::lock_guard<std::mutex> lock(m_runProcsLock);
    // The caller supplies the memory figure. It is stored with the list under the same lock so
    // that readers always get a matching pair.
    runProcs = procs;
    totalMemory = memory;
}

void DataMng::getRunProcs(std::vector<nodedeck::SProcess> &procs, float &memory) const
{
    std::lock_guard<std::mutex> lock(m_runProcsLock);
    // Both are copied under one lock, so the memory figure belongs to the returned list.
    procs = runProcs;
    memory = totalMemory;
}

bool DataMng::isBaseMaster() const
{
    // Each flag is read and written on its own. No call updates two flags together.
    std::lock_guard<std::mutex> lock(m_flagLock);
    return m_baseMaster;
}

void DataMng::setBaseMaster(bool value)
{
    std::lock_guard<std::mutex> lock(m_flagLock);
    m_baseMaster = value;
}

bool DataMng::isBaseDbLoaded() const
{
    std::lock_guard<std::mutex> lock(m_flagLock);
    return m_baseDbLoaded;
}

void DataMng::setBaseDbLoaded(bool value)
{
    std::lock_guard<std::mutex> lock(m_flagLock);
    m_baseDbLoaded = value;
}

bool DataMng::isIdle() const
{
    std::lock_guard<std::mutex> lock(m_flagLock);
    return m_idle;
}

void DataMng::setIdle(bool value)
{
    std::lock_guard<std::mutex> lock(m_flagLock);
    m_idle = value;
}

// ---------------------------------------------------------------- launcher settings

bool DataMng::loadJson()
{
    const std::string path = tarn_public::CFileUtil::getPathOfCfgFile(JsonFile, "product");
    return m_config.load(QString::fromUtf8(path.c_str()));
}

bool DataMng::getButtonInfo(const QString &key, ButtonInfo &info) const
{
    // For an unknown key this returns false and leaves info unchanged.
    const auto it = m_config.buttonMap.constFind(key);
    if (it == m_config.buttonMap.cend())
        return false;
    info = *it;
    return true;
}

QStringList DataMng::getPage1Keys() const
{
    // No lock is taken for m_config, since loadJson() runs only in the constructor.
    return m_config.page1Keys;
}

QMap<int, ButtonGroup> DataMng::getButtonGroups() const
{
    return m_config.buttonGroups;
}

QString DataMng::getStartImage() const
{
    return m_config.startImage;
}

QString DataMng::getStopImage() const
{
    return m_config.stopImage;
}

QString DataMng::getStartBarBorderColor() const
{
    return m_config.startBarBorderColor;
}

QString DataMng::getStopBarBorderColor() const
{
    return m_config.stopBarBorderColor;
}

QString DataMng::getStartBarWaterColor() const
{
    return m_config.startBarWaterColor;
}

QString DataMng::getStopBarWaterColor() const
{
    return m_config.stopBarWaterColor;
}

QString DataMng::getSysIcon() const
{
    return m_config.sysIcon;
}
