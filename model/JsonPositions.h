#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

// Where the values of a JSON text stand, for messages that name a line and a
// column: each value is found by its JSON pointer ("/page1/2",
// "/buttoninfo/num3/icon"; "~" and "/" in a key written "~0" and "~1"). Also
// the keys that an object holds more than once (the parser keeps the last).
// The text must be one that QJsonDocument accepted.
class JsonPositions
{
public:
    struct Duplicate
    {
        QString pointer;   // of the key written again
        qint64 offset = 0; // of that second key
        qint64 firstOffset = 0;
    };

    explicit JsonPositions(const QByteArray &text);

    // Byte offset of the value at pointer, -1 when there is none.
    qint64 offset(const QString &pointer) const;
    // Line and column (from 1; the column in characters) of a byte offset.
    void lineColumn(qint64 offset, int &line, int &column) const;
    // Both for a pointer; 0 and 0 when there is no such value.
    void place(const QString &pointer, int &line, int &column) const;

    const std::vector<Duplicate> &duplicates() const { return m_duplicates; }

    static QString pointer(const QStringList &parts);

private:
    void skipBlanks();
    void value(const QString &pointer, int depth);
    QString string();

    QByteArray m_text;
    int m_pos = 0;
    QHash<QString, qint64> m_offsets;
    std::vector<Duplicate> m_duplicates;
};
