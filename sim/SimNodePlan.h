#pragma once

#include <QString>

#include <string>
#include <vector>

// What the node model asks of one node: the applications deployed on it, in
// ascending id, each with its processes in the order they start (the
// application's real-time database daemon first).
class SimNodePlan
{
public:
    struct App
    {
        int appId = 0;
        std::string tagName;
        std::vector<std::string> processes;
    };

    static constexpr const char *DaemonName = "rtdb_daemon";

    // Reads the model of the active platform home for the node.
    explicit SimNodePlan(const QString &nodeName);

    const QString &nodeName() const { return m_nodeName; }
    bool isUsedNode() const { return m_usedNode; }
    const std::vector<App> &apps() const { return m_apps; }

    // The application of the model with that tag name (deployed on the node
    // or not); null when the model has none.
    const App *findApp(const std::string &tagName) const;
    const App *findApp(int appId) const;

    int processCount() const;

    // Name of the real-time database lock of an application: "base" for
    // application 1, its tag name otherwise.
    static std::string lockName(int appId, const std::string &tagName);

private:
    QString m_nodeName;
    bool m_usedNode = false;
    std::vector<App> m_apps;     // deployed on the node
    std::vector<App> m_allApps;  // every application of the model, without processes
};
