#pragma once

#include <QObject>

// True while the local real-time database has the base application's
// database loaded, that is while the platform runs on this node.
bool isMemDbLoaded();

// The periodic check. The main window moves it to a thread of its own and
// drives brush() once a second; changeTab tells the start/stop panel which
// page to show (2 running, 0 stopped).
class OnTimeCheckThread : public QObject
{
    Q_OBJECT

public:
    explicit OnTimeCheckThread(QObject *parent = nullptr);

    // blockSignals(true) and blockSignals(false) for callers in other
    // threads: call them through a blocking queued call, so that they run in
    // this object's thread, between two checks.
    Q_INVOKABLE void blockOwnSignals();
    Q_INVOKABLE void unblockOwnSignals();

signals:
    void changeTab(int index);

public slots:
    void brush();
};
