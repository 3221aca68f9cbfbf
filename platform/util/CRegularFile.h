#pragma once

#include <QByteArray>
#include <QString>

#include <string>

namespace tarn_public {

// Reads a file that must be a regular file: opened once without following a
// symbolic link and without blocking (a FIFO never stalls the reader), close
// on exec, and then checked on the open descriptor, so that nothing can be
// swapped in between the check and the read.
class CRegularFile
{
public:
    enum Access {
        AnyMode,    // any owner and mode
        OwnerOnly   // owned by this process's user, no access for group or others (chmod 600)
    };

    enum Result { Ok, Missing, Refused };

    // Reads at most maxBytes; a longer file is refused. error never holds
    // the content.
    static Result read(const QString &path, Access access, qint64 maxBytes, QByteArray &content, std::string &error);
};

} // namespace tarn_public
