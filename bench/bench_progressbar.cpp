// Cost of the water-level progress display.
//   bench_progressbar [SECONDS]     (default 5 seconds per idle scenario)
// Prints the time of one repaint of a 200 x 200 bar, and the processor share
// of the start/stop panel and of the main window left idle on the offscreen
// platform: with both bars on hidden pages (the usual state of the first tab)
// and, for comparison, with one bar shown and animating.

#include "model/DataMng.h"
#include "sim/DemoHome.h"
#include "app/MainWindow.h"
#include "startstop/MyProgressBar.h"
#include "platform/util/PlatformHome.h"
#include "startstop/StartUpForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
        + usage.ru_stime.tv_usec / 1e6;
}

void benchRepaint()
{
    MyProgressBar bar;
    bar.setFixedSize(200, 200);
    bar.setShape(1);
    bar.setBorderWidth(0);
    bar.setOuterColor(QColor(204, 244, 211));
    bar.setInnerColor(QColor(204, 244, 211));
    bar.setWaveColor(QColor(0, 202, 33));
    bar.setValue(77);

    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    const int rounds = 20;
    const int perRound = 100;
    std::vector<double> perRepaintUs;
    for (int i = 0; i < 50; ++i) // warm-up
        bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < perRound; ++i)
            bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        perRepaintUs.push_back(timer.nsecsElapsed() / 1e3 / perRound);
    }
    std::sort(perRepaintUs.begin(), perRepaintUs.end());
    const double median = perRepaintUs[perRepaintUs.size() / 2];
    std::printf("repaint of one 200x200 bar (value 77): median %.1f us, best %.1f us (%d x %d repaints)\n",
                median, perRepaintUs.front(), rounds, perRound);
    std::printf("  at 12.5 repaints/s one shown bar needs about %.2f %% of a core for painting\n",
                median * 12.5 / 1e4);
}

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop for the given time and returns the processor share
// (user + system time of the whole process over wall time) in percent of one core.
double idleShare(int seconds)
{
    runEventLoop(300); // let the first paint and layout settle
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runEventLoop(seconds * 1000);
    return 100.0 * (cpuSeconds() - cpu0) / (wall.nsecsElapsed() / 1e9);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A private temporary directory: the main window's local server must not
    // meet a launcher running on this computer.
    QTemporaryDir privateTmp;
    if (!privateTmp.isValid())
        return 1;
    qputenv("TMPDIR", privateTmp.path().toLocal8Bit());
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    QTemporaryDir homeDir;
    DemoHome::Options options;
    options.root = homeDir.path();
    DemoHome home(options);
    if (!homeDir.isValid() || !home.write()) {
        std::fprintf(stderr, "cannot write a platform home: %s\n", qPrintable(home.errorString()));
        return 1;
    }
    qputenv(tarn_public::PlatformHome::EnvVar, homeDir.path().toLocal8Bit());

    benchRepaint();

    {
        DataMng::instance();
        StartUpForm panel;
        panel.show();
        panel.changeIndex(0);
        std::printf("panel idle on page 0, bars hidden: %.2f %% of a core (%d s)\n", idleShare(seconds), seconds);
        panel.changeIndex(1);
        panel.changeStartValue(77);
        std::printf("panel on page 1, start bar shown:  %.2f %% of a core (%d s)\n", idleShare(seconds), seconds);
        panel.hide();
        std::printf("panel hidden (window in the tray): %.2f %% of a core (%d s)\n", idleShare(seconds), seconds);
        DataMng::release();
    }

    {
        MainWindow window(true);
        window.show();
        std::printf("main window idle on the first tab: %.2f %% of a core (%d s)\n", idleShare(seconds), seconds);
        emit window.changeTab(1);
        std::printf("main window, start progress shown: %.2f %% of a core (%d s)\n", idleShare(seconds), seconds);
    }
    return 0;
}
