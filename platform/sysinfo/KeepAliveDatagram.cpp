/*
 * Builds and reads the fixed 52-byte keep-alive datagram, and picks its UDP port from the platform
 * settings. decode reads back only the name and the flag that encode writes, and port reads the
 * setting afresh on each call.
 */
#include "platform/sysinfo/KeepAliveDatagram.h"

#include "platform/util/PlatformConfig.h"

#include <QtEndian>

#include <cstring>

namespace tarn_public {

bool KeepAliveDatagram::decode(const char *data, qint64 size, Content &content)
{
    // Reset first, so a rejected datagram leaves an empty name and a false flag.
    content = Content();
    if (size != Size || !data)
        return false;
    const void *zero = std::memchr(data, 0, NameSize);
    // The name ends at the first zero byte inside the field: "scada-a" followed by zeros gives
    // length 7, and a field with no zero byte uses all 32 bytes.
    const int nameLength = zero ? static_cast<int>(static_cast<const char *>(zero) - data) : NameSize;
    content.nodeName = QString::fromUtf8(data, nameLength);
    // Any nonzero byte counts as set.
    content.holdsFloatingAddress = data[FlagOffset] != 0;
    return true;
}

QByteArray KeepAliveDatagram::encode(const QString &nodeName, bool holdsFloatingAddress, quint32 sequence, quint32 pid)
{
    // Zero-filled, so a shorter name is terminated and bytes 40 to 47 and the filler stay zero.
    QByteArray datagram(Size, '\0');
    QByteArray name = nodeName.toUtf8();
    if (name.size() > NameSize) {
        // For example, a 3-byte character at bytes 30 to 32 has continuation bytes (10xxxxxx) at
        // 32 and 31, so cut drops to 30 and 30 bytes of the name remain.
        int cut = NameSize;
        // Never end inside a multi-byte character.
        while (cut > 0 && (static_cast<unsigned char>(name.at(cut)) & 0xc0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    std::memcpy(datagram.data(), name.constData(), static_cast<size_t>(name.size()));
    // The sequence goes in bytes 32 to 35 and the pid in bytes 36 to 39, both big-endian.
    qToBigEndian<quint32>(sequence, datagram.data() + NameSize);
    qToBigEndian<quint32>(pid, datagram.data() + NameSize + 4);
    datagram[FlagOffset] = holdsFloatingAddress ? 1 : 0;
    return datagram;
}

quint16 KeepAliveDatagram::port()
{
    bool ok = false;
    const int value = QString::fromStdString(getPlatformSetting("keepalive_port", "")).trimmed().toInt(&ok);
    // An empty, non-numeric, zero or out-of-range setting falls back to DefaultPort.
    return ok && value > 0 && value <= 65535 ? static_cast<quint16>(value) : DefaultPort;
}

} // namespace tarn_public
