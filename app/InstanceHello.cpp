/*
 * Turns a hello into bytes and back. encodeBody streams the three fields and appends a checksum
 * over what it has written so far, and encode puts the body's length in front. On receipt,
 * decodeHeader yields the length to wait for and decodeBody checks a body of exactly that length.
 */
#include "app/InstanceHello.h"

#include <QDataStream>
#include <QIODevice>

namespace {

constexpr int StreamVersion = QDataStream::Qt_5_6; // 17

} // namespace

QByteArray InstanceHello::encodeBody() const
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out.setByteOrder(QDataStream::BigEndian);
    out << blockName << connectionType << instanceId;
    // The checksum covers only the bytes streamed before it. For a 2-byte name the body is 4+2+1+4
    // = 11 bytes plus 2 of checksum, 13 in all, and encode makes a 21-byte message.
    out << qChecksum(body.constData(), uint(body.size()));
    return body;
}

QByteArray InstanceHello::encode() const
{
    const QByteArray body = encodeBody();
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out.setByteOrder(QDataStream::BigEndian);
    out << quint64(body.size());
    message.append(body);
    return message;
}

bool InstanceHello::decodeHeader(const QByteArray &header, quint64 *length)
{
    if (header.size() < HeaderSize)
        return false;
    QDataStream in(header);
    in.setVersion(StreamVersion);
    in.setByteOrder(QDataStream::BigEndian);
    quint64 value = 0;
    in >> value;
    // A header cut short leaves the status other than Ok. A length of 0 or above 1024 is refused
    // before the caller allocates for it.
    if (in.status() != QDataStream::Ok || value == 0 || value > MaxBodyLength)
        return false;
    *length = value;
    return true;
}

bool InstanceHello::decodeBody(const QByteArray &body, InstanceHello *hello)
{
    if (body.size() < 2 || quint64(body.size()) > MaxBodyLength)
        return false;
    QDataStream in(body);
    in.setVersion(StreamVersion);
    in.setByteOrder(QDataStream::BigEndian);
    InstanceHello decoded;
    quint16 checksum = 0;
    in >> decoded.blockName >> decoded.connectionType >> decoded.instanceId >> checksum;
    // A status other than Ok catches a body that ends too early, including a name count that runs
    // past the end. atEnd rejects any trailing byte.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return false;
    // The stored checksum must match the one recomputed over every byte except the last two.
    if (checksum != qChecksum(body.constData(), uint(body.size() - 2)))
        return false;
    *hello = decoded;
    return true;
}
