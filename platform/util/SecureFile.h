#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace tarn_public {

// Files and folders of the platform home, opened and made the careful way:
// a file read where a regular file is meant is opened without following a
// symbolic link at its name and without blocking on a FIFO, and is checked as
// the file that was opened (not again by name); folders get the mode asked
// for, whatever the umask.
class SecureFile
{
public:
    enum class ReadStatus {
        Ok,
        Missing,     // nothing at the path
        NotRegular,  // a symbolic link, FIFO, folder, device...
        TooLarge,    // longer than the bound
        Untrusted,   // owner or mode not acceptable (see Trust)
        Failed,      // any other error (no permission, read error)
    };

    // What a file must satisfy beyond being regular.
    enum class Trust {
        Any,
        // Owned by the effective user of this process and writable by nobody
        // else (no group or other write bit): a file that decides who may do
        // what.
        OwnerOnlyWrite,
        // Owned by the effective user and open to nobody else at all (chmod
        // 600): a file that holds a secret.
        OwnerOnly,
    };

    // Reads a regular file whole into content. error receives a sentence for
    // the log (the path is not in it).
    static ReadStatus read(const QString &path, qint64 maxBytes, QByteArray &content, QString *error = nullptr,
                           Trust trust = Trust::Any);

    // Whether something other than a regular file (a symbolic link above all)
    // sits at the path; false when there is nothing or a regular file.
    static bool isOtherThanRegularFile(const QString &path);

    // Creates the folder and any missing parents with the given mode (not
    // masked by the umask). An existing folder owned by this user that is
    // writable by its group or by others beyond the mode loses those bits.
    // False with error set when a component cannot be made or is not a folder.
    static bool makeDirectory(const QString &path, mode_t mode, QString *error = nullptr);
};

} // namespace tarn_public
