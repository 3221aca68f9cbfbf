/*
 * Sets the "verify_ip" entries of the platform's node_conductor.xml and reports whether the
 * machine has a usable network interface. updateVerifyIp reads the file with a size bound, screens
 * it with a streaming reader, and only then parses it into a DOM tree. It edits the entries in
 * that tree, writes the whole document out with 4-space indentation, and replaces the file.
 * isOnline only inspects the local interfaces.
 */
#include "app/NetworkFlag.h"

#include "platform/log/LogMacros.h"
#include "platform/os/SafeFile.h"
#include "platform/util/CFileUtil.h"

#include <QBuffer>
#include <QDomDocument>
#include <QNetworkInterface>
#include <QTextStream>
#include <QXmlStreamReader>

using nodedeck::os::SafeFile;

namespace {

// The DOM parser expands entities and recurses per nesting level: a document
// that declares a DTD or nests deeper than any configuration does is refused
// before it gets there.
bool isPlainDocument(const QByteArray &content)
{
    // For example, the 65th nested start element is refused.
    constexpr int MaxDepth = 64;
    QXmlStreamReader reader(content);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return false;
        case QXmlStreamReader::StartElement:
            // depth counts the elements that are open at this point, so siblings do not add up.
            // Only nesting does.
            if (++depth > MaxDepth)
                return false;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // A truncated or malformed document ends with hasError set, so it is refused here before the
    // DOM parser ever sees it.
    return !reader.hasError();
}

} // namespace

bool NetworkFlag::updateVerifyIp(int value)
{
    const std::string path = tarn_public::CFileUtil::getPathOfCfgFile("node_conductor.xml", "platform");
    const std::string shownPath = SafeFile::printable(path);

    std::string content;
    // Reading stops at MaxFileBytes (16 MiB). OpenFailed gets its own message, and every other
    // non-OK result is reported as a read failure in the next check.
    const SafeFile::ReadResult read = SafeFile::readRegular(path, MaxFileBytes, content);
    if (read == SafeFile::OpenFailed) {
        LOG_ERROR("updateVerifyIp(): 文件打开失败,路径:[%s]", shownPath.c_str());
        return false;
    }
    // fromRawData does not copy, so content must stay alive and unchanged while bytesRead and the
    // parse use it.
    const QByteArray bytesRead = QByteArray::fromRawData(content.data(), int(content.size()));
    QDomDocument document;
    // The conditions short-circuit: the screen runs before setContent, and a failed read is never
    // screened.
    if (read != SafeFile::ReadOk || !isPlainDocument(bytesRead) || !document.setContent(bytesRead)) {
        LOG_ERROR("updateVerifyIp(): 文件读取失败,路径:[%s]", shownPath.c_str());
        return false;
    }
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("root")) {
        LOG_ERROR("updateVerifyIp(): 文件内容错误,不包含[root],路径:[%s]", shownPath.c_str());
        return false;
    }
    // Only root's first child is examined. When that child is a comment or is not "module", the
    // function fails without logging anything.
    const QDomNode first = root.firstChild();
    if (!first.isElement() || first.nodeName() != QLatin1String("module"))
        return false;

    bool matched = false;
    // Every matching entry is updated, not just the first, so duplicate entries all end up with
    // the same value.
    for (QDomNode child = first.firstChild(); !child.isNull(); child = child.nextSibling()) {
        QDomElement entry = child.toElement();
        if (!entry.isNull() && entry.attribute(QStringLiteral("key")) == QLatin1String("verify_ip")) {
            // The int is written as decimal text; for example, 1 becomes "1".
            entry.setAttribute(QStringLiteral("value"), value);
            matched = true;
        }
    }
    // With no "verify_ip" entry the file on disk is left untouched.
    if (!matched)
        return false;

    QByteArray bytes;
    {
        // The inner scope destroys the stream, which flushes it, so bytes holds the whole document
        // before the write.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QTextStream stream(&buffer);
        // EncodingFromDocument uses the encoding named in the file's XML declaration, if there is
        // one.
        document.save(stream, 4, QDomNode::EncodingFromDocument);
    }
    if (!SafeFile::replace(path, bytes.toStdString(), 0644)) {
        LOG_ERROR("updateVerifyIp(): 文件写入失败,路径:[%s]", shownPath.c_str());
        return false;
    }
    LOG_DEBUG("updateVerifyIp(): verify_ip=%d", value);
    return true;
}

bool NetworkFlag::isOnline()
{
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const QNetworkInterface::InterfaceFlags flags = interface.flags();
        // A single interface is enough. It must be up, running, not loopback, and have at least
        // one address entry.
        if ((flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::IsRunning)
            && !(flags & QNetworkInterface::IsLoopBack) && !interface.addressEntries().isEmpty())
            return true;
    }
    return false;
}
