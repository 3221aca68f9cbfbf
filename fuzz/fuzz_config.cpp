// Fuzzes the settings parser (CCommonConfigParse): the input is a settings
// file, read from memory, then the setup keys are looked up. Every tenth
// input also goes through a file, as the launcher reads it.

#include "platform/util/CCommonConfigParse.h"

#include <QTemporaryDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const char *const Keys[][2] = {
    {"setup_config", "software_version"}, {"setup_config", "isMain"}, {"setup_config", "isDb"},
    {"setup_config", "isWeb"},            {"setup_config", "MainPath"}, {"setup_config", "DbPath"},
    {"setup_config", "software_name_en"}, {"setup_config", "software_name_zh"}, {"platform", "language"},
    {"platform", "rdb_driver"},
};

void lookUp(const tarn_public::CCommonConfigParse &parser, int status)
{
    for (const auto &key : Keys) {
        std::string value = "stale";
        const int found = parser.getStringValue(key[0], key[1], value);
        if (status != tarn_public::CCommonConfigParse::Ok && found != tarn_public::CCommonConfigParse::NotLoaded)
            __builtin_trap(); // a failed load leaves nothing
        if (found != tarn_public::CCommonConfigParse::Ok && !value.empty())
            __builtin_trap(); // a missing key clears the value
        if (value.size() > std::size_t(tarn_public::CCommonConfigParse::MaxValueChars) * 3)
            __builtin_trap(); // values are bounded
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static unsigned count = 0;
    const std::string content(reinterpret_cast<const char *>(data), size);

    tarn_public::CCommonConfigParse parser;
    lookUp(parser, parser.loadContent(content));

    if (++count % 10 == 0) {
        static QTemporaryDir dir; // removed when the process ends
        const QString path = dir.path() + QStringLiteral("/setup_config.xml");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(content.data(), qint64(content.size()));
        file.close();
        tarn_public::CCommonConfigParse fromFile;
        const int status = fromFile.load(path.toStdString());
        lookUp(fromFile, status);
        if (status != parser.loadContent(content))
            __builtin_trap(); // the file reads as its content
    }
    return 0;
}
