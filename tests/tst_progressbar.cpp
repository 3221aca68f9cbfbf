// The water-level progress display, checked on the pixels it paints.

#include "startstop/MyProgressBar.h"

#include <QFontMetrics>
#include <QImage>
#include <QPaintEvent>
#include <QStackedWidget>
#include <QtTest>

namespace {

const QColor Outer(Qt::black);
const QColor Inner(Qt::gray);
const QColor Wave(0, 0, 255);

QImage render(MyProgressBar &bar)
{
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Source-over of colour c with the given alpha on an opaque background.
QColor over(const QColor &background, const QColor &c, int alpha)
{
    const auto mix = [alpha](int bg, int fg) { return (fg * alpha + bg * (255 - alpha)) / 255; };
    return QColor(mix(background.red(), c.red()), mix(background.green(), c.green()),
                  mix(background.blue(), c.blue()));
}

bool near(QRgb actual, const QColor &expected, int tolerance = 3)
{
    return qAbs(qRed(actual) - expected.red()) <= tolerance && qAbs(qGreen(actual) - expected.green()) <= tolerance
        && qAbs(qBlue(actual) - expected.blue()) <= tolerance && qAlpha(actual) == 255;
}

QString describe(QRgb c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).arg(qAlpha(c));
}

// Bounding box of the white (text) pixels.
QRect whiteInk(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (qRed(c) > 220 && qGreen(c) > 220 && qBlue(c) > 220)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// The panel's set-up: a circle of 200 x 200.
void setUpCircle(MyProgressBar &bar, int border)
{
    bar.setFixedSize(200, 200);
    bar.setShape(1);
    bar.setBorderWidth(border);
    bar.setOuterColor(Outer);
    bar.setInnerColor(Inner);
    bar.setWaveColor(Wave);
}

} // namespace

class TestProgressBar : public QObject
{
    Q_OBJECT

private slots:
    void waterLevel_data();
    void waterLevel();
    void circleBorder_data();
    void circleBorder();
    void shapes_data();
    void shapes();
    void phaseWrapsAtHalfWidth();
    void emptyWidgetPaintsNothing();
    void animatesOnlyWhileShown();
    void screenshots();
};

void TestProgressBar::waterLevel_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("upperWet");
    QTest::addColumn<bool>("lowerWet");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << 0 << false << false << "0%";
    QTest::newRow("half") << 50 << false << true << "50%";
    QTest::newRow("full") << 100 << true << true << "100%";
    QTest::newRow("above the maximum") << 105 << true << true << "105%";
}

// The water fills the inner disc from below up to the value; the number is
// written centred at the bottom with a pixel size of width / 8.
void TestProgressBar::waterLevel()
{
    QFETCH(int, value);
    QFETCH(bool, upperWet);
    QFETCH(bool, lowerWet);
    QFETCH(QString, text);

    MyProgressBar bar;
    setUpCircle(bar, 10);
    bar.setValue(value);
    const QImage image = render(bar);

    const QColor dry = Inner;
    const QColor wet = over(over(Inner, Wave, 100), Wave, 180);
    // Inside the inner disc (centre (100, 100), radius 90), clear of the
    // text at the bottom: just below its top, and well below the middle.
    const QList<QPoint> upper{{100, 14}, {80, 20}, {130, 25}};
    const QList<QPoint> lower{{100, 140}, {40, 120}, {160, 120}};
    for (const QPoint &p : upper)
        QVERIFY2(near(image.pixel(p), upperWet ? wet : dry), qPrintable(describe(image.pixel(p))));
    for (const QPoint &p : lower)
        QVERIFY2(near(image.pixel(p), lowerWet ? wet : dry), qPrintable(describe(image.pixel(p))));

    // Outside the disc nothing is painted.
    QCOMPARE(qAlpha(image.pixel(1, 1)), 0);
    QCOMPARE(qAlpha(image.pixel(198, 198)), 0);

    const QRect ink = whiteInk(image);
    QVERIFY(!ink.isEmpty());
    QVERIFY2(ink.top() > 150 && ink.bottom() >= 185, qPrintable(QStringLiteral("text box %1,%2 %3x%4")
                                                                 .arg(ink.x()).arg(ink.y())
                                                                 .arg(ink.width()).arg(ink.height())));
    QVERIFY(qAbs(ink.center().x() - 100) <= 3);
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(200 / 8);
    const int advance = QFontMetrics(font).horizontalAdvance(text);
    QVERIFY2(qAbs(ink.width() - advance) <= 200 / 16,
             qPrintable(QStringLiteral("ink %1 px, \"%2\" %3 px").arg(ink.width()).arg(text).arg(advance)));
    // Digit height follows the pixel size.
    QVERIFY(ink.height() >= 200 / 8 / 2 && ink.height() <= 200 / 8);
}

void TestProgressBar::circleBorder_data()
{
    QTest::addColumn<int>("border");
    QTest::addColumn<QColor>("outer");
    QTest::addColumn<QColor>("inner");
    QTest::addColumn<bool>("ringVisible");

    QTest::newRow("border 10, two colours") << 10 << QColor(Qt::red) << QColor(Qt::green) << true;
    QTest::newRow("border 0, two colours") << 0 << QColor(Qt::red) << QColor(Qt::green) << false;
    QTest::newRow("border 0, one colour") << 0 << QColor(204, 244, 211) << QColor(204, 244, 211) << false;
}

// With border 0, as the panel sets it, the inner disc covers the outer one
// completely: a single disc of the full diameter.
void TestProgressBar::circleBorder()
{
    QFETCH(int, border);
    QFETCH(QColor, outer);
    QFETCH(QColor, inner);
    QFETCH(bool, ringVisible);

    MyProgressBar bar;
    setUpCircle(bar, border);
    bar.setOuterColor(outer);
    bar.setInnerColor(inner);
    bar.setValue(0);
    const QImage image = render(bar);

    // Pixels of the outer colour that are clearly not the inner one: the ring.
    int ring = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (outer != inner && near(image.pixel(x, y), outer, 60))
                ++ring;
    QCOMPARE(ring > 0, ringVisible && outer != inner);

    // The disc reaches the widget's edges, left, right and top.
    const QColor edge = ringVisible ? outer : inner;
    for (const QPoint &p : {QPoint(3, 100), QPoint(196, 100), QPoint(100, 3)})
        QVERIFY2(near(image.pixel(p), edge), qPrintable(describe(image.pixel(p))));

    if (outer == inner) {
        // One uniform disc: every pixel well inside, above the text, has the colour.
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 200; ++x) {
                const int dx = x - 100, dy = y - 100;
                if (dx * dx + dy * dy < 97 * 97 && !near(image.pixel(x, y), inner))
                    QFAIL(qPrintable(QStringLiteral("(%1,%2) is %3").arg(x).arg(y).arg(describe(image.pixel(x, y)))));
            }
    }
}

void TestProgressBar::shapes_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<bool>("cornerOuter");
    QTest::addColumn<QPoint>("outerPoint");
    QTest::addColumn<QPoint>("innerPoint");

    // On a 300 x 200 bar with border 10. The circle takes the height as its
    // diameter and sits in the middle; the others span the whole widget.
    QTest::newRow("rectangle") << 0 << true << QPoint(5, 100) << QPoint(15, 100);
    QTest::newRow("circle") << 1 << false << QPoint(55, 100) << QPoint(65, 100);
    QTest::newRow("ellipse") << 2 << false << QPoint(5, 100) << QPoint(15, 100);
    QTest::newRow("unknown") << 7 << false << QPoint() << QPoint();
}

// Outer shape, then the inner shape inset by the border; an unknown shape
// draws only the text.
void TestProgressBar::shapes()
{
    QFETCH(int, shape);
    QFETCH(bool, cornerOuter);
    QFETCH(QPoint, outerPoint);
    QFETCH(QPoint, innerPoint);

    MyProgressBar bar;
    bar.setFixedSize(300, 200);
    bar.setShape(shape);
    bar.setOuterColor(Outer);
    bar.setInnerColor(Inner);
    bar.setWaveColor(Wave);
    bar.setValue(0);
    const QImage image = render(bar);

    const QPoint corner(4, 4);
    if (cornerOuter)
        QVERIFY2(near(image.pixel(corner), Outer), qPrintable(describe(image.pixel(corner))));
    else
        QCOMPARE(qAlpha(image.pixel(corner)), 0);

    if (outerPoint.isNull()) {
        QCOMPARE(qAlpha(image.pixel(150, 100)), 0);
        QVERIFY(!whiteInk(image).isEmpty());
        return;
    }
    QVERIFY2(near(image.pixel(outerPoint), Outer), qPrintable(describe(image.pixel(outerPoint))));
    QVERIFY2(near(image.pixel(innerPoint), Inner), qPrintable(describe(image.pixel(innerPoint))));
    QVERIFY2(near(image.pixel(150, 100), Inner), qPrintable(describe(image.pixel(150, 100))));
}

// Every repaint moves the waves by 0.6 rad; past half the width (110 at the
// default width 220) the phase starts again at 0: after 101 repaints from the
// initial 50, then every 184 repaints.
void TestProgressBar::phaseWrapsAtHalfWidth()
{
    MyProgressBar bar;
    QCOMPARE(bar.size(), QSize(220, 220));
    QCOMPARE(bar.offset(), 50.0);
    bar.setShape(1);
    bar.setWaveColor(Wave);
    bar.setValue(50);

    QImage at100;
    for (int i = 1; i <= 100; ++i)
        at100 = render(bar);
    QVERIFY(bar.offset() > 109.9 && bar.offset() <= 110.0);
    const QImage at101 = render(bar);
    QCOMPARE(bar.offset(), 0.0);
    QVERIFY(at100 != at101); // the waves did move

    QImage image;
    for (int i = 102; i <= 285; ++i) {
        image = render(bar);
        QVERIFY2(i == 285 || bar.offset() > 0.0, qPrintable(QString::number(i)));
    }
    QCOMPARE(bar.offset(), 0.0);
    QCOMPARE(image, at101); // same phase, same picture
}

// A paint request for an empty widget must not divide by its zero width:
// nothing is painted and the waves do not move.
void TestProgressBar::emptyWidgetPaintsNothing()
{
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type != QtDebugMsg && type != QtInfoMsg)
                warnings << text;
        });

    MyProgressBar bar;
    bar.setValue(50);
    bar.resize(0, 0);
    QPaintEvent event(QRect(0, 0, 0, 0));
    QCoreApplication::sendEvent(&bar, &event);
    bar.resize(0, 200);
    QCoreApplication::sendEvent(&bar, &event);

    qInstallMessageHandler(previous);
    QCOMPARE(warnings, QStringList());
    QCOMPARE(bar.offset(), 50.0);
}

// The animation timer runs only while the bar is on screen: a bar on a page
// that is not shown does no work and its waves stay still.
void TestProgressBar::animatesOnlyWhileShown()
{
    QStackedWidget stack;
    auto *page0 = new QWidget;
    auto *bar = new MyProgressBar;
    stack.addWidget(page0);
    stack.addWidget(bar);
    QVERIFY(!bar->isAnimating());
    stack.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stack));

    QTest::qWait(5 * MyProgressBar::FrameInterval);
    QVERIFY(!bar->isAnimating());
    QCOMPARE(bar->offset(), 50.0);

    stack.setCurrentIndex(1);
    QVERIFY(bar->isAnimating());
    QTRY_VERIFY(bar->offset() >= 50.0 + 3 * 0.6 - 1e-9);

    stack.setCurrentIndex(0);
    QVERIFY(!bar->isAnimating());
    const double still = bar->offset();
    QTest::qWait(5 * MyProgressBar::FrameInterval);
    QCOMPARE(bar->offset(), still);

    stack.setCurrentIndex(1);
    QVERIFY(bar->isAnimating());
    stack.hide(); // the window goes to the tray
    QVERIFY(!bar->isAnimating());
}

// Not a check: with NODEDECK_SCREENSHOT_DIR set (scripts/bar-screenshots),
// saves the panel's two bars at 0, 77 and 100 % for a person to look at.
void TestProgressBar::screenshots()
{
    const QString dir = QString::fromLocal8Bit(qgetenv("NODEDECK_SCREENSHOT_DIR"));
    if (dir.isEmpty())
        QSKIP("NODEDECK_SCREENSHOT_DIR not set");
    QVERIFY(QDir().mkpath(dir));

    struct Colours
    {
        const char *name;
        QColor body;
        QColor water;
    };
    const Colours bars[] = {{"start", QColor(204, 244, 211), QColor(0, 202, 33)},
                            {"stop", QColor(255, 225, 217), QColor(255, 104, 64)}};
    for (const Colours &colours : bars) {
        for (int value : {0, 77, 100}) {
            MyProgressBar bar;
            setUpCircle(bar, 0);
            bar.setOuterColor(colours.body);
            bar.setInnerColor(colours.body);
            bar.setWaveColor(colours.water);
            bar.setValue(value);
            QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(bar.palette().color(QPalette::Window));
            bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            const QString file = QStringLiteral("%1/bar-%2-%3.png").arg(dir, QLatin1String(colours.name)).arg(value);
            QVERIFY2(image.save(file), qPrintable(file));
            qInfo("%s", qPrintable(file));
        }
    }
}

QTEST_MAIN(TestProgressBar)
#include "tst_progressbar.moc"
