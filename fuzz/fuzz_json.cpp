// Fuzzes the reader of the launcher's settings file: an input is the whole
// nodedeck.json. After the load every button that a page names is looked up.

#include "fuzz/FuzzHome.h"
#include "model/LauncherConfig.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzHome::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const FuzzHome &home = FuzzHome::instance();
    const QString relative = QStringLiteral("conf/product/nodedeck.json");
    home.writeFile(relative, QByteArray(reinterpret_cast<const char *>(data), int(size)));

    LauncherConfig config;
    config.load(home.path(relative));

    volatile int sink = 0;
    QStringList keys = config.page1Keys;
    for (const ButtonGroup &group : config.buttonGroups) {
        if (config.buttonGroups.value(group.index).index != group.index)
            __builtin_trap(); // groups are filed under their own number
        keys += group.value;
    }
    for (const QString &key : keys)
        sink += config.buttonMap.value(key).cmd.size();
    for (auto it = config.buttonMap.cbegin(); it != config.buttonMap.cend(); ++it)
        if (it->key != it.key())
            __builtin_trap(); // buttons are filed under their own key
    (void)sink;
    return 0;
}
