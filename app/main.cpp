#include "platform/util/CFileUtil.h"
#include "app/MainWindow.h"
#include "app/SingleApplication.h"
#include "platform/log/LogMacros.h"
#include "platform/util/PlatformConfig.h"

#include <QDir>
#include <QMessageBox>
#include <QTranslator>

int main(int argc, char **argv)
{
    // A further start by the same user from the same program file ends in here
    // (exit code 0), after telling the running launcher.
    SingleApplication app(argc, argv, false, SingleApplication::PerUser, 1000);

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

    // A refused further start brings this launcher's window up, also from the tray.
    QObject::connect(&app, &SingleApplication::instanceStarted, &app, [&window]() {
        LOG_INFO("收到另一次启动，显示主窗口");
        window.resumeRefresh();
        window.show();
        window.showNormal();
        window.raise();
        window.activateWindow();
    });

    if (window.isRunning()) {
        QMessageBox::critical(nullptr, QObject::tr("警告"), QObject::tr("正在运行"), QMessageBox::Ok,
                              QMessageBox::NoButton);
        return 0;
    }

    window.show();
    window.startHmiTimer();
    return app.exec();
}
