#include "DataMng.h"

#include "CCommonConfigParse.h"
#include "CFileUtil.h"
#include "SharedConstants.h"

#include <QMutexLocker>

DataMng *DataMng::s_instance = nullptr;

DataMng *DataMng::instance()
{
    if (!s_instance)
        s_instance = new DataMng;
    return s_instance;
}

void DataMng::release()
{
    delete s_instance;
    s_instance = nullptr;
}

DataMng::DataMng()
{
    loadSetupConfig();

    QMutexLocker lock(&m_flagLock);
    m_baseMaster = false;
    m_baseDbLoaded = false;
    m_idle = true;
}

DataMng::~DataMng() = default;

void DataMng::loadSetupConfig()
{
    setupMap.clear();
    const std::string path = tarn_public::CFileUtil::getPathOfCfgFile(SETUP_FILE, "product");

    tarn_public::CCommonConfigParse parser;
    parser.load(path);

    std::string value;
    for (const char *key : {KEY_SOFTWARE_VERSION, KEY_IS_MAIN, KEY_IS_DB, KEY_IS_WEB, KEY_MAIN_PATH, KEY_DB_PATH}) {
        parser.getStringValue(SETUP_SECTION, key, value);
        setupMap.insert(QString::fromUtf8(key), QString::fromUtf8(value.c_str()));
    }
    parser.getStringValue(SETUP_SECTION, KEY_SOFTWARE_NAME_EN, value);
    softwareNameEn = QString::fromUtf8(value.c_str());
    parser.getStringValue(SETUP_SECTION, KEY_SOFTWARE_NAME_ZH, value);
    softwareNameZh = QString::fromUtf8(value.c_str());
}

QMap<QString, QString> DataMng::getSetupConfig() const
{
    return setupMap;
}

QString DataMng::getSoftwareNameZh() const
{
    return softwareNameZh;
}

QString DataMng::getSoftwareNameEn() const
{
    return softwareNameEn;
}

bool DataMng::isBaseMaster() const
{
    QMutexLocker lock(&m_flagLock);
    return m_baseMaster;
}

void DataMng::setBaseMaster(bool value)
{
    QMutexLocker lock(&m_flagLock);
    m_baseMaster = value;
}

bool DataMng::isBaseDbLoaded() const
{
    QMutexLocker lock(&m_flagLock);
    return m_baseDbLoaded;
}

void DataMng::setBaseDbLoaded(bool value)
{
    QMutexLocker lock(&m_flagLock);
    m_baseDbLoaded = value;
}

bool DataMng::isIdle() const
{
    QMutexLocker lock(&m_flagLock);
    return m_idle;
}

void DataMng::setIdle(bool value)
{
    QMutexLocker lock(&m_flagLock);
    m_idle = value;
}
