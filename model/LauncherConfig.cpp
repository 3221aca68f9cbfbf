/*
 * Reads the launcher's JSON settings file into the public fields of LauncherConfig. load() opens
 * and parses the file, then requires a "buttoninfo" object and reads the buttons it numbers, then
 * the optional "page1" list and "page3" groups, and last the top-level picture, colour and icon
 * texts. Fields are not cleared first, so a second load adds to the maps and lists already there.
 */
#include "model/LauncherConfig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

// A whole JSON number that fits an int; 0 for anything else.
int toCount(const QJsonValue &value)
{
    // A non-number, such as a missing "count" or a text, gives 0, so no buttons or groups are
    // read.
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // The range test comes before the cast, so 3e9 gives 0 instead of an out-of-range conversion;
    // 2.5 fails the trunc test and also gives 0.
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
        || std::trunc(number) != number)
        return 0;
    return static_cast<int>(number);
}

// A value that is not an array gives an empty list; an element that is not a string becomes an
// empty text.
QStringList toTexts(const QJsonValue &value)
{
    QStringList texts;
    for (const QJsonValue &element : value.toArray())
        texts.append(element.toString());
    return texts;
}

} // namespace

bool LauncherConfig::load(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Bytes that are not valid UTF-8 are replaced during this decode, so the parser gets valid
    // UTF-8 back from toUtf8().
    const QString text = QString::fromUtf8(file.readAll());
    file.close();

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qDebug("%s", qPrintable(error.errorString()));
        return false;
    }

    // A top-level array gives an empty object here, which then fails the "buttoninfo" test.
    const QJsonObject top = document.object();
    if (!top.contains(QLatin1String("buttoninfo")))
        return false;

    const QJsonObject buttons = top.value(QLatin1String("buttoninfo")).toObject();
    const int buttonCount = toCount(buttons.value(QLatin1String("count")));
    // With count 3, num0, num1 and num2 are read; if num1 is missing, load returns false with num0
    // already stored.
    for (int i = 0; i < buttonCount; ++i) {
        const QString key = QStringLiteral("num%1").arg(i);
        if (!buttons.contains(key))
            return false;
        const QJsonObject member = buttons.value(key).toObject();
        ButtonInfo button;
        button.key = key;
        button.zh = member.value(QLatin1String("zh")).toString();
        button.en = member.value(QLatin1String("en")).toString();
        button.cmd = member.value(QLatin1String("cmd")).toString();
        button.param = member.value(QLatin1String("param")).toString();
        button.icon = member.value(QLatin1String("icon")).toString();
        // A key read again, by a later load, replaces the earlier button.
        buttonMap.insert(key, button);
    }

    if (top.contains(QLatin1String("page1")))
        page1Keys.append(toTexts(top.value(QLatin1String("page1"))));

    if (top.contains(QLatin1String("page3"))) {
        const QJsonObject groups = top.value(QLatin1String("page3")).toObject();
        const int groupCount = toCount(groups.value(QLatin1String("count")));
        for (int k = 0; k < groupCount; ++k) {
            const QString key = QStringLiteral("group%1").arg(k);
            if (!groups.contains(key))
                return false;
            const QJsonObject member = groups.value(key).toObject();
            ButtonGroup group;
            group.index = k;
            group.zh = member.value(QLatin1String("zh")).toString();
            group.en = member.value(QLatin1String("en")).toString();
            group.value = toTexts(member.value(QLatin1String("value")));
            buttonGroups.insert(k, group);
        }
    }

    // Maps each top-level key to the field it fills; an absent key leaves its field as it was, and
    // a value that is not a string sets an empty text.
    const struct { const char *key; QString *target; } texts[] = {
        {"startpng", &startImage},
        {"stoppng", &stopImage},
        {"startbarbodercolor", &startBarBorderColor},
        {"stopbarbodercolor", &stopBarBorderColor},
        {"startbarwatercolor", &startBarWaterColor},
        {"stopbarwatercolor", &stopBarWaterColor},
        {"sysicon", &sysIcon},
    };
    for (const auto &entry : texts) {
        const QLatin1String key(entry.key);
        if (top.contains(key))
            *entry.target = top.value(key).toString();
    }
    return true;
}
