// Fuzzes the decoder of the keep-alive datagrams that the database check
// takes from UDP: an input is one datagram. Checks what the decoder promises:
// only 52-byte datagrams are taken, the name never reaches past its field,
// and encoding the decoded content gives back the name and the flag.

#include "platform/sysinfo/KeepAliveDatagram.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using tarn_public::KeepAliveDatagram;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    KeepAliveDatagram::Content content;
    const bool taken = KeepAliveDatagram::decode(bytes, static_cast<qint64>(size), content);
    if (taken != (size == std::size_t(KeepAliveDatagram::Size)))
        __builtin_trap();
    if (!taken) {
        if (!content.nodeName.isEmpty() || content.holdsFloatingAddress)
            __builtin_trap(); // a refused datagram leaves nothing behind
        return 0;
    }
    if (content.holdsFloatingAddress != (data[KeepAliveDatagram::FlagOffset] != 0))
        __builtin_trap();
    const void *zero = std::memchr(bytes, 0, KeepAliveDatagram::NameSize);
    const int nameBytes = zero ? int(static_cast<const char *>(zero) - bytes) : KeepAliveDatagram::NameSize;
    if (content.nodeName.toUtf8().size() > 3 * nameBytes)
        __builtin_trap();

    const QByteArray again = KeepAliveDatagram::encode(content.nodeName, content.holdsFloatingAddress, 1, 2);
    KeepAliveDatagram::Content round;
    if (again.size() != KeepAliveDatagram::Size || !KeepAliveDatagram::decode(again.constData(), again.size(), round)
        || round.holdsFloatingAddress != content.holdsFloatingAddress)
        __builtin_trap();
    // The name survives unless encoding had to cut it or it held a zero character.
    if (content.nodeName.toUtf8().size() <= KeepAliveDatagram::NameSize && !content.nodeName.contains(QChar(0))
        && round.nodeName != content.nodeName)
        __builtin_trap();
    return 0;
}
