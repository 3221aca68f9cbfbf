#include "platform/util/CFileUtil.h"
#include "app/MainWindow.h"
#include "platform/util/PlatformConfig.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTranslator>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);

    QDir::setCurrent(QString::fromUtf8(tarn_public::CFileUtil::getCurModuleDir().c_str()));

    const std::string language = tarn_public::getCurLanguage("zh");
    const std::string qmPath =
        tarn_public::CFileUtil::getPathOfResFile("nodedeck/translate/" + language + ".qm", "product", "zh");
    if (!qmPath.empty()) {
        auto *translator = new QTranslator; // lives as long as the program
        translator->load(QString::fromUtf8(qmPath.c_str()));
        QCoreApplication::installTranslator(translator);
    }
    const bool isChinese = language == "zh";

    MainWindow window(isChinese, nullptr);

    if (window.isRunning()) {
        QMessageBox::critical(nullptr, QObject::tr("警告"), QObject::tr("正在运行"), QMessageBox::Ok,
                              QMessageBox::NoButton);
        return 0;
    }

    window.show();
    window.startHmiTimer();
    return app.exec();
}
