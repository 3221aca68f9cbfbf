#pragma once

#include <QByteArray>
#include <QtGlobal>

// The hello that a later start sends to the primary instance over its local
// socket, in QDataStream format 17 (Qt 5.6), big-endian:
//
//   header  body length L                       quint64
//   body    block name (Latin-1)                QByteArray (quint32 count, bytes)
//           connection type                     quint8
//           sender's instance number            quint32
//           checksum over the body bytes before it  quint16 (qChecksum)
//
// L counts the whole body, checksum included. Bytes after the body are message
// data. The decoder treats everything it gets as hostile: a length above
// MaxBodyLength is refused before anything is allocated, and a body must hold
// exactly the four fields with a matching checksum.
class InstanceHello
{
public:
    static constexpr int HeaderSize = 8;
    // Far above any real hello (a 44-character name makes a 55-byte body).
    static constexpr quint64 MaxBodyLength = 1024;

    QByteArray blockName;
    quint8 connectionType = 0;
    quint32 instanceId = 0;

    // The body of a hello, checksum included.
    QByteArray encodeBody() const;
    // Header and body, ready to be written.
    QByteArray encode() const;

    // The body length announced by an 8-byte header; false when the header is
    // short or the length is 0 or above MaxBodyLength.
    static bool decodeHeader(const QByteArray &header, quint64 *length);
    // Decodes a whole body; false unless it holds exactly the four fields and
    // the checksum matches.
    static bool decodeBody(const QByteArray &body, InstanceHello *hello);
};
