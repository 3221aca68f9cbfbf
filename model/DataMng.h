#pragma once

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

// The program's single store of configuration, node model and live run-state.
// Created by the first instance() call (on the GUI thread, before any worker
// starts) and destroyed by release(). Accessors return copies.
class DataMng : public QObject
{
public:
    static DataMng *instance();
    static void release();

    // Setup file
    QMap<QString, QString> getSetupConfig() const;
    QString getSoftwareNameZh() const;
    QString getSoftwareNameEn() const;

    // Run flags
    bool isBaseMaster() const;
    void setBaseMaster(bool value);
    bool isBaseDbLoaded() const;
    void setBaseDbLoaded(bool value);
    bool isIdle() const;
    void setIdle(bool value);

private:
    DataMng();
    ~DataMng() override;

    void loadSetupConfig();

    static DataMng *s_instance;

    // Setup file
    QMap<QString, QString> setupMap;
    QString softwareNameZh;
    QString softwareNameEn;

    // Run flags, under m_flagLock
    bool m_baseMaster = false;
    bool m_baseDbLoaded = false;
    bool m_idle = true;

    mutable QMutex m_flagLock;
};
