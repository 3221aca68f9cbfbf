#pragma once

#include <QByteArray>
#include <QString>
#include <QXmlStreamAttributes>

#include <vector>

// The elements of one depth of an XML document, with where each begins, for
// messages that name a line and a column; and where the document is broken.
// The document element has depth 1, the records of a node model file
// depth 2, the keys of a configuration file (document, section, key) depth 3.
class XmlRecordScan
{
public:
    struct Record
    {
        int line = 0;              // of the element's '<', from 1
        int column = 0;            // from 1, in characters
        QString name;              // the element's tag
        QString parent;            // the tag of the element that holds it
        QXmlStreamAttributes attributes;
        QString text;              // its text, trimmed (only when texts are asked for)
    };

    // Reads content; keeps the elements at the given depth, with their texts
    // when withText is true.
    XmlRecordScan(const QByteArray &content, int depth, bool withText = false);

    bool hasError() const { return m_hasError; }
    int errorLine() const { return m_errorLine; }
    int errorColumn() const { return m_errorColumn; }
    QString errorText() const { return m_errorText; }

    // The place of a document type declaration, 0 when there is none.
    int dtdLine() const { return m_dtdLine; }
    int dtdColumn() const { return m_dtdColumn; }

    QString documentElement() const { return m_documentElement; }
    const std::vector<Record> &records() const { return m_records; }

private:
    std::vector<Record> m_records;
    QString m_documentElement;
    bool m_hasError = false;
    int m_errorLine = 0;
    int m_errorColumn = 0;
    QString m_errorText;
    int m_dtdLine = 0;
    int m_dtdColumn = 0;
};
