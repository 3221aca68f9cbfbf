// Fuzzes the node model loaders through DataMng::loadModel(). The first byte
// of an input chooses the model file that the rest replaces (byte % 5:
// 'A' locations, 'B' nodes, 'C' applications, 'D' deployment, 'E' processes);
// the other four keep the demo home's content. "@HOST@" in the input stands
// for this computer's name. After the load every model accessor is read.

#include "model/DataMng.h"
#include "fuzz/FuzzHome.h"

#include <cstddef>
#include <cstdint>

namespace {

const char *const ModelFiles[] = {
    "data/sys_model_info/SYS_MODEL_LOCATION_INFO.xml",
    "data/sys_model_info/SYS_MODEL_NODE_INFO.xml",
    "data/sys_model_info/SYS_MODEL_APP_INFO.xml",
    "data/sys_model_info/SYS_MODEL_DEPLOY_INFO.xml",
    "data/sys_model_info/SYS_MODEL_PROCESS_INFO.xml",
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const FuzzHome &home = FuzzHome::instance();
    home.enter();
    DataMng::instance();
    home.leave();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const FuzzHome &home = FuzzHome::instance();
    const QString file = QString::fromLatin1(ModelFiles[data[0] % 5]);
    const QByteArray demo = home.demoContent(file);
    home.writeFile(file, QByteArray(reinterpret_cast<const char *>(data) + 1, int(size - 1)));

    DataMng *store = DataMng::instance();
    home.enter();
    store->loadModel();
    home.leave();

    volatile std::size_t sink = 0;
    for (const nodedeck::SApp &app : store->getAllDeployedApps()) {
        sink += store->isUsedNode(app.nodeName);
        sink += store->getModelApp(app.appId).tagName.size() + store->getAppTagName(app.appId).size();
    }
    const std::vector<nodedeck::SProcess> procs = store->getModelProcs();
    for (const nodedeck::SProcess &proc : procs)
        sink += store->getProcDescription(proc.appId, proc.procName).size() + store->getAppDescription(proc.appId).size();
    std::vector<nodedeck::SProcess> live;
    float memory = 0;
    store->getRunProcs(live, memory);
    if (live.size() != procs.size() || store->getProcCount() != int(procs.size()))
        __builtin_trap(); // the live list starts as the model's
    sink += store->getDeployMap().size() + std::size_t(store->getLocalDomainId());
    (void)sink;

    home.writeFile(file, demo);
    return 0;
}
