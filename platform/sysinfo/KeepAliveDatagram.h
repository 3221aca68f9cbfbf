#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace tarn_public {

// The keep-alive datagram that the synchronisation service of every database
// node sends once a second (UDP, exactly 52 bytes):
//
//   offset  size  content
//   0       32    sender's node name, UTF-8, ends at the first zero byte or at the field's end
//   32      16    four 32-bit integers, big-endian: sequence number, process id, 0, 0
//   48      1     1 when the sender holds the floating (virtual) database address, else 0
//   49      3     zero filler
//
// Receivers read only the name and the flag.
class KeepAliveDatagram
{
public:
    static constexpr int Size = 52;
    static constexpr int NameSize = 32;
    static constexpr int FlagOffset = 48;
    static constexpr quint16 DefaultPort = 6034;

    struct Content
    {
        QString nodeName;
        bool holdsFloatingAddress = false;
    };

    // False when the datagram is not exactly Size bytes long.
    static bool decode(const char *data, qint64 size, Content &content);
    // A name longer than the field is cut at a character boundary.
    static QByteArray encode(const QString &nodeName, bool holdsFloatingAddress, quint32 sequence, quint32 pid);

    // The port of the keep-alive datagrams: the platform setting
    // "keepalive_port" (platform.xml), else DefaultPort.
    static quint16 port();
};

} // namespace tarn_public
