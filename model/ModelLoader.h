#pragma once

#include "model/NodeModel.h"

#include <QByteArray>
#include <QMap>
#include <QString>

// Reads the five node model files exported by the modelling tool into a
// NodeModel. Each loader clears its own tables first and needs the tables of
// the loaders before it (locations, nodes, applications, deployment,
// processes). A file that cannot be opened leaves its tables empty without a
// word; one that is not well-formed XML writes "error" to the debug output.
//
// Every child node of a file's document element is one record, whatever its
// tag; a child that is not an element (a comment, say) reads as a record
// without attributes. A missing attribute reads as an empty text, a number
// that does not parse as a decimal integer as 0.
//
// The files are read with a streaming parser, not through a document tree:
// a model of tens of thousands of processes loads several times faster, and
// deeply nested content cannot exhaust the stack. A file found broken part
// way through leaves its tables as if it had not been read at all.
class ModelLoader
{
public:
    // directory: where the model files are, with or without a trailing '/'.
    // hostName: this computer's node name, for the process loader.
    ModelLoader(const QString &directory, const QString &hostName);
    // Reads the files from memory instead: contents maps a file name
    // ("SYS_MODEL_NODE_INFO.xml", ...) to its bytes; a name it lacks is a file
    // that cannot be opened. For a reader that has opened the files itself.
    ModelLoader(const QMap<QString, QByteArray> &contents, const QString &hostName);

    void loadLocInfo(NodeModel &model) const;
    void loadUsedNode(NodeModel &model) const;
    void loadModelAppInfo(NodeModel &model) const;
    void loadModelDeployInfo(NodeModel &model) const;
    // False when the process file could not be read (the lists stay empty).
    bool loadLocalProcInfo(NodeModel &model) const;

    static int toNumber(const QString &text);
    // The number j of a deployment attribute named "NODE<j>" (decimal, no
    // sign, no leading zero), or 0 for any other name.
    static int nodeAttributeNumber(const QStringRef &name);

private:
    QString filePath(const char *fileName) const;
    bool fileContent(const char *fileName, QByteArray &content) const;
    template <typename Visit>
    bool forEachRecordOf(const char *fileName, Visit visit) const;

    QString m_directory;
    QString m_hostName;
    QMap<QString, QByteArray> m_contents;
    bool m_fromMemory = false;
};
