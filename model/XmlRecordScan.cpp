#include "model/XmlRecordScan.h"

#include <QXmlStreamReader>

#include <algorithm>

XmlRecordScan::XmlRecordScan(const QByteArray &content, int depth, bool withText)
{
    QXmlStreamReader reader(content);
    reader.setNamespaceProcessing(false);
    int level = 0;
    QString parent;
    Record *textOf = nullptr;
    // Where the next token begins: the reader reports the place after the
    // token it has just read (column from 0), and every token starts where
    // the one before ended, except after a text: the reader has read the '<'
    // that ends a text already.
    qint64 line = reader.lineNumber();
    qint64 column = reader.columnNumber();
    bool afterText = false;
    while (!reader.atEnd()) {
        const qint64 startLine = line;
        const qint64 startColumn = afterText ? column - 1 : column;
        const QXmlStreamReader::TokenType token = reader.readNext();
        line = reader.lineNumber();
        column = reader.columnNumber();
        afterText = token == QXmlStreamReader::Characters;
        switch (token) {
        case QXmlStreamReader::DTD:
            // The reader passes over the blanks before it without a token: its
            // place is looked up in the content.
            if (m_dtdLine == 0) {
                const int at = content.indexOf("<!DOCTYPE");
                const int lineStart = content.lastIndexOf('\n', at) + 1;
                m_dtdLine = at < 0 ? int(startLine) : 1 + int(content.left(at).count('\n'));
                m_dtdColumn = at < 0 ? int(startColumn) + 1
                                     : 1 + QString::fromUtf8(content.mid(lineStart, at - lineStart)).size();
            }
            break;
        case QXmlStreamReader::StartElement:
            ++level;
            if (level == 1)
                m_documentElement = reader.qualifiedName().toString();
            if (level == depth - 1)
                parent = reader.qualifiedName().toString();
            if (level == depth) {
                Record record;
                record.line = int(startLine);
                record.column = int(startColumn) + 1;
                record.name = reader.qualifiedName().toString();
                record.parent = parent;
                record.attributes = reader.attributes();
                m_records.push_back(std::move(record));
                textOf = withText ? &m_records.back() : nullptr;
            }
            break;
        case QXmlStreamReader::EndElement:
            if (level == depth && textOf) {
                textOf->text = textOf->text.trimmed();
                textOf = nullptr;
            }
            --level;
            break;
        case QXmlStreamReader::Characters:
            if (textOf && level >= depth)
                textOf->text += reader.text();
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        m_hasError = true;
        m_errorLine = int(reader.lineNumber());
        // The reader has read the character it stumbled on.
        m_errorColumn = std::max(1, int(reader.columnNumber()));
        m_errorText = reader.errorString();
    }
}
