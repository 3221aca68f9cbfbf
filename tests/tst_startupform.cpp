// The start/stop panel: its pages, pictures and bars, and the requests its
// buttons send, the stop request through the real permission dialog.

#include "model/DataMng.h"
#include "app/MainWindow.h"
#include "startstop/MyProgressBar.h"
#include "startstop/StartUpForm.h"
#include "tests/support/TestHome.h"
#include "platform/perm/UserStore.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// This path is relative to the platform home; PanelHome rewrites the file there before the data
// store loads.
const char *const JsonFile = "conf/product/nodedeck.json";

// A platform home and the data store loaded from it. The given settings are
// merged into the launcher's JSON file (null removes). With users, the home
// gets two more: one holding only the stop right, one only the report right.
class PanelHome
{
public:
    enum Users { NoExtraUsers, WithUsers };

    // Reads whatever the home holds at that path, or starts from an empty object when it cannot be
    // read, then writes the merged object back.
    explicit PanelHome(const QJsonObject &settings = QJsonObject(), Users extra = NoExtraUsers)
    {
        // With no settings, the JSON file is left exactly as the home provides it.
        if (!settings.isEmpty()) {
            QFile file(m_home.path(QLatin1String(JsonFile)));
            QJsonObject json;
            if (file.open(QIODevice::ReadOnly))
                json = QJsonDocument::fromJson(file.readAll()).object();
            file.close();
            for (auto it = settings.begin(); it != settings.end(); ++it) {
                // A null value removes the key, so the panel falls back to its built-in value.
                if (it.value().isNull())
                    json.remove(it.key());
                else
                    json.insert(it.key(), it.value());
            }
            m_home.writeFile(QLatin1String(JsonFile), QJsonDocument(json).toJson());
        }
        m_valid = m_home.isValid();
        // The && chain stops at the first failing call and leaves m_valid false. Each user gets
        // only one right, so stopDialog can separate a good login from a missing right.
        if (extra == WithUsers) {
            UserStore users;
            users.load();
            m_valid = m_valid && users.addUser(QStringLiteral("stopper"), QStringLiteral("op-secret-1"))
                && users.grant(QStringLiteral("stopper"), QStringLiteral("FUNC_NOM_SYSTEM_EXIT"))
                && users.addUser(QStringLiteral("reporter"), QStringLiteral("rp-secret-1"))
                && users.grant(QStringLiteral("reporter"), QStringLiteral("FUNC_NOM_RPT_EDIT")) && users.save();
        }
        // The data store is created only after the JSON is written and the home entered, so it
        // reads these settings.
        m_home.enter();
        DataMng::instance();
    }
    // Pairs with the instance() call in the constructor.
    ~PanelHome() { DataMng::release(); }

    bool isValid() const { return m_valid; }
    QString path(const QString &relative) const { return m_home.path(relative); }

private:
    TestHome m_home;
    bool m_valid = false;
};

// Watches for modal dialogs while a click runs and handles each one it finds
// with the given action (which must close it); records their titles.
class DialogDriver : public QObject
{
public:
    // A modal dialog runs its own event loop inside the click, so this timer keeps firing while
    // the click is blocked. Every 20 ms it looks for the active modal dialog.
    explicit DialogDriver(std::function<void(QDialog *)> action)
        : m_action(std::move(action))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // m_busy stops a later round from handling the same dialog while the action itself
            // runs the event loop, as a click on OK can.
            if (dialog && dialog->isVisible() && !m_busy) {
                m_busy = true;
                // The title is recorded before the action, so a test can check whether a dialog
                // appeared and which one.
                titles << dialog->windowTitle();
                m_action(dialog);
                if (dialog->isVisible()) // the action left it open: cancel it
                    dialog->reject();
                m_busy = false;
            }
        });
        m_timer.start(20);
    }

    QStringList titles;

private:
    std::function<void(QDialog *)> m_action;
    QTimer m_timer;
    bool m_busy = false;
};

// Fills the permission dialog through the object names of its fields and clicks OK. The button
// text is read before the click, because the click may close the dialog.
void login(QDialog *dialog, const QString &user, const QString &password, QString *okText = nullptr)
{
    dialog->findChild<QLineEdit *>(QStringLiteral("userEdit"))->setText(user);
    dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(password);
    QPushButton *ok = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
    if (okText)
        *okText = ok->text();
    QTest::mouseClick(ok, Qt::LeftButton);
}

QStackedWidget *stack(StartUpForm &form)
{
    return form.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
}

// Returns null with a warning naming the widget when it is missing, so the failure that follows
// shows what was absent.
template <typename T>
T *child(StartUpForm &form, const char *name)
{
    T *widget = form.findChild<T *>(QLatin1String(name));
    if (!widget)
        qWarning("no %s", name);
    return widget;
}

// RGB32 drops alpha, so pixel() values compare directly with opaque colours.
QImage grabImage(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Each channel may differ by up to tolerance; the default of 3 absorbs rounding in the painter's
// blending.
bool near(QRgb actual, const QColor &expected, int tolerance = 3)
{
    return qAbs(qRed(actual) - expected.red()) <= tolerance && qAbs(qGreen(actual) - expected.green()) <= tolerance
        && qAbs(qBlue(actual) - expected.blue()) <= tolerance;
}

// Blends c at alpha out of 255 over background, channel by channel, rounding down. For example,
// body (204, 244, 211) under water (0, 202, 33) at 100 gives (124, 227, 141).
QColor over(const QColor &background, const QColor &c, int alpha)
{
    const auto mix = [alpha](int bg, int fg) { return (fg * alpha + bg * (255 - alpha)) / 255; };
    return QColor(mix(background.red(), c.red()), mix(background.green(), c.green()),
                  mix(background.blue(), c.blue()));
}

// Formats a pixel for failure messages.
QString describe(QRgb c)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

} // namespace

class TestStartUpForm : public QObject
{
    Q_OBJECT

private slots:
    void pages();
    void changeIndex_data();
    void changeIndex();
    void bars_data();
    void bars();
    void builtInPictures();
    void configuredPictureIsTiled();
    void startButtonAlwaysSends();
    void stopButtonBusyOpensNothing();
    void stopDialog_data();
    void stopDialog();
    void hostedByMainWindow();
    void screenshots();
};

void TestStartUpForm::pages()
{
    PanelHome home;
    QVERIFY(home.isValid());
    StartUpForm form;
    QCOMPARE(form.objectName(), QStringLiteral("StartUpForm"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Form"));
    // A new panel opens on page 0.
    QCOMPARE(stack(form)->currentIndex(), 0);

    // The page names in stack order; the index is what changeIndex and changeTab select.
    const QStringList pages{"stop", "starting", "run", "stoping"};
    QCOMPARE(stack(form)->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i)
        QCOMPARE(stack(form)->widget(i)->objectName(), pages.at(i));

    // What each page holds.
    const struct
    {
        int page;
        const char *top;
        const char *button;
        const char *text;
    } content[] = {{0, "startpng", "sys_start_btn", "系统启动"},
                   {1, "sys_start_bar", "sys_start_btn_false", "系统启动"},
                   {2, "stoppng", "sys_stop_btn", "系统停止"},
                   {3, "sys_stop_bar", "sys_stop_btn_false", "系统停止"}};
    // Each page shows a fixed 200 x 200 picture or bar above its button.
    for (const auto &c : content) {
        QWidget *page = stack(form)->widget(c.page);
        QWidget *top = page->findChild<QWidget *>(QLatin1String(c.top));
        QVERIFY2(top, c.top);
        QCOMPARE(top->minimumSize(), QSize(200, 200));
        QCOMPARE(top->maximumSize(), QSize(200, 200));
        auto *button = page->findChild<QPushButton *>(QLatin1String(c.button));
        QVERIFY2(button, c.button);
        QCOMPARE(button->text(), QString::fromUtf8(c.text));
    }
    // The stop button carries this warning as its tooltip.
    QCOMPARE(child<QPushButton>(form, "sys_stop_btn")->toolTip(),
             QStringLiteral("退出系统前,请将所有配置工具和人机界面退出!"));
}

// Pages run from 0 to 3; any other index leaves the current page as it was, whichever page that
// is.
void TestStartUpForm::changeIndex_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("expected");

    QTest::newRow("0 to 1") << 0 << 1 << 1;
    QTest::newRow("1 to 3") << 1 << 3 << 3;
    QTest::newRow("3 to 2") << 3 << 2 << 2;
    QTest::newRow("2 to 0") << 2 << 0 << 0;
    QTest::newRow("4 ignored") << 2 << 4 << 2;
    QTest::newRow("large ignored") << 1 << 1000 << 1;
    QTest::newRow("negative ignored") << 3 << -1 << 3;
}

void TestStartUpForm::changeIndex()
{
    QFETCH(int, from);
    QFETCH(int, index);
    QFETCH(int, expected);

    PanelHome home;
    StartUpForm form;
    // Moving away from page 0 first shows that an ignored index keeps the page it finds, not page
    // 0.
    form.changeIndex(from);
    QCOMPARE(stack(form)->currentIndex(), from);
    form.changeIndex(index);
    QCOMPARE(stack(form)->currentIndex(), expected);
}

void TestStartUpForm::bars_data()
{
    QTest::addColumn<QJsonObject>("settings");
    QTest::addColumn<QColor>("startBody");
    QTest::addColumn<QColor>("startWater");
    QTest::addColumn<QColor>("stopBody");
    QTest::addColumn<QColor>("stopWater");

    // Null removes each colour key, so the built-in colours show.
    const QJsonObject none{{"startbarbodercolor", QJsonValue::Null}, {"startbarwatercolor", QJsonValue::Null},
                           {"stopbarbodercolor", QJsonValue::Null}, {"stopbarwatercolor", QJsonValue::Null}};
    QTest::newRow("built-in colours") << none << QColor(204, 244, 211) << QColor(0, 202, 33)
                                      << QColor(255, 225, 217) << QColor(255, 104, 64);
    // Both a #rrggbb string and a colour name parse; navy gives the same colour as Qt::darkBlue.
    QTest::newRow("configured colours")
        << QJsonObject{{"startbarbodercolor", "#102030"}, {"startbarwatercolor", "navy"},
                       {"stopbarbodercolor", "#a0b0c0"}, {"stopbarwatercolor", "#ff00ff"}}
        << QColor(0x10, 0x20, 0x30) << QColor(Qt::darkBlue) << QColor(0xa0, 0xb0, 0xc0) << QColor(255, 0, 255);
    // An empty or unparsable name falls back to the built-in colour of that bar.
    QTest::newRow("empty and unreadable names")
        << QJsonObject{{"startbarbodercolor", ""}, {"stopbarwatercolor", "no-such-colour"}}
        << QColor(204, 244, 211) << QColor(0, 202, 33) << QColor(255, 225, 217) << QColor(255, 104, 64);
}

// The bars start empty, are one disc of the body colour, and fill with
// water of their colour as the value rises; the value slots reach only
// their own bar.
void TestStartUpForm::bars()
{
    QFETCH(QJsonObject, settings);
    QFETCH(QColor, startBody);
    QFETCH(QColor, startWater);
    QFETCH(QColor, stopBody);
    QFETCH(QColor, stopWater);

    PanelHome home(settings);
    StartUpForm form;
    auto *startBar = child<MyProgressBar>(form, "sys_start_bar");
    auto *stopBar = child<MyProgressBar>(form, "sys_stop_bar");
    // Both bars start at 0.
    QCOMPARE(startBar->value(), 0);
    QCOMPARE(stopBar->value(), 0);

    const QPoint inside(100, 60);   // upper half of the disc, clear of the text
    const QPoint rim(3, 100);       // at the disc's left edge: no ring with border 0
    for (const QPoint &p : {inside, rim}) {
        // An empty bar shows only the body colour at both points, with no ring at the rim.
        QVERIFY2(near(grabImage(startBar).pixel(p), startBody), qPrintable(describe(grabImage(startBar).pixel(p))));
        QVERIFY2(near(grabImage(stopBar).pixel(p), stopBody), qPrintable(describe(grabImage(stopBar).pixel(p))));
    }

    // Only the start bar's value moves; the stop bar stays empty.
    form.changeStartValue(100);
    QCOMPARE(startBar->value(), 100);
    QCOMPARE(stopBar->value(), 0);
    // The water lies over the body twice, at alpha 100 and then 180. For the built-in start
    // colours (204, 244, 211) and (0, 202, 33), this gives (124, 227, 141) and then (36, 209, 64).
    QVERIFY(near(grabImage(startBar).pixel(inside), over(over(startBody, startWater, 100), startWater, 180)));
    QVERIFY(near(grabImage(stopBar).pixel(inside), stopBody));

    form.changeStopValue(130); // not limited
    QCOMPARE(stopBar->value(), 130);
    QVERIFY(near(grabImage(stopBar).pixel(inside), over(over(stopBody, stopWater, 100), stopWater, 180)));

    // Each init resets only its own bar, so the stop bar keeps 130 until initStopValue.
    form.initStartValue();
    QCOMPARE(startBar->value(), 0);
    QCOMPARE(stopBar->value(), 130);
    QVERIFY(near(grabImage(startBar).pixel(inside), startBody));
    form.initStopValue();
    QCOMPARE(stopBar->value(), 0);
}

// Without configured pictures the labels show the built-in ones stretched
// over their 200 x 200.
void TestStartUpForm::builtInPictures()
{
    PanelHome home;
    StartUpForm form;
    const struct
    {
        const char *label;
        const char *resource;
    } pictures[] = {{"startpng", ":/images/start.png"}, {"stoppng", ":/images/stop.png"}};
    for (const auto &picture : pictures) {
        QImage expected(QLatin1String(picture.resource));
        QVERIFY2(!expected.isNull(), picture.resource);
        // Composed on the label's own background, as the label draws it.
        QImage composed(200, 200, QImage::Format_RGB32);
        composed.fill(form.palette().color(QPalette::Window));
        QPainter(&composed).drawImage(QRect(0, 0, 200, 200), expected);

        const QImage shown = grabImage(child<QLabel>(form, picture.label));
        QCOMPARE(shown.size(), QSize(200, 200));
        // Fewer than 200 of the 40 000 pixels may differ by more than 8 in a channel, leaving room
        // for small differences in scaling and smoothing.
        int differing = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                if (!near(shown.pixel(x, y), composed.pixel(x, y), 8))
                    ++differing;
        QVERIFY2(differing < 200, qPrintable(QStringLiteral("%1: %2 pixels differ").arg(picture.label).arg(differing)));
    }
}

// A configured picture is tiled from the top left at its own size.
void TestStartUpForm::configuredPictureIsTiled()
{
    QTemporaryDir dir;
    const QString tileFile = dir.filePath(QStringLiteral("tile.png"));
    // A 30 x 30 tile, red in its top-left 15 x 15 quarter and blue elsewhere.
    QImage tile(30, 30, QImage::Format_RGB32);
    tile.fill(Qt::blue);
    QPainter(&tile).fillRect(0, 0, 15, 15, Qt::red);
    QVERIFY(tile.save(tileFile));

    PanelHome home(QJsonObject{{"startpng", tileFile}});
    StartUpForm form;
    const QImage shown = grabImage(child<QLabel>(form, "startpng"));
    // Each red point lies at 2 modulo 30 in both coordinates; for example, (62, 92) falls at (2,
    // 2) of its tile.
    for (const QPoint &p : {QPoint(2, 2), QPoint(32, 2), QPoint(62, 92), QPoint(182, 182)})
        QVERIFY2(near(shown.pixel(p), Qt::red), qPrintable(describe(shown.pixel(p))));
    // Blue points fall in a tile's blue part: (50, 2) lies at (20, 2) of the second tile, where a
    // picture stretched to 200 would still be red.
    for (const QPoint &p : {QPoint(20, 20), QPoint(50, 2), QPoint(2, 50), QPoint(197, 197)})
        QVERIFY2(near(shown.pixel(p), Qt::blue), qPrintable(describe(shown.pixel(p))));

    // The stop picture stays the built-in one: not the tile's colours.
    const QImage stop = grabImage(child<QLabel>(form, "stoppng"));
    QVERIFY(!near(stop.pixel(2, 2), Qt::red) && !near(stop.pixel(20, 20), Qt::blue));
}

// The start button asks for a start without any check, even while busy; the
// buttons of the progress pages send nothing.
void TestStartUpForm::startButtonAlwaysSends()
{
    PanelHome home;
    StartUpForm form;
    form.show();
    QSignalSpy start(&form, &StartUpForm::sigStartSystem);
    QSignalSpy stop(&form, &StartUpForm::sigStopSystem);
    // The empty action leaves any dialog open, so the driver rejects it; the titles show whether
    // one ever appeared.
    DialogDriver driver([](QDialog *) {});

    QTest::mouseClick(child<QPushButton>(form, "sys_start_btn"), Qt::LeftButton);
    QCOMPARE(start.count(), 1);
    // Marking the store busy does not stop the start request.
    DataMng::instance()->setIdle(false);
    QTest::mouseClick(child<QPushButton>(form, "sys_start_btn"), Qt::LeftButton);
    QCOMPARE(start.count(), 2);

    for (const char *name : {"sys_start_btn_false", "sys_stop_btn_false"}) {
        // Each progress page is made current before its button is clicked.
        form.changeIndex(qstrcmp(name, "sys_start_btn_false") == 0 ? 1 : 3);
        QTest::mouseClick(child<QPushButton>(form, name), Qt::LeftButton);
    }
    QCOMPARE(start.count(), 2);
    QCOMPARE(stop.count(), 0);
    QCOMPARE(driver.titles, QStringList());
}

// While a start, stop or command is in progress the stop button neither asks
// for a permission nor sends anything.
void TestStartUpForm::stopButtonBusyOpensNothing()
{
    PanelHome home;
    StartUpForm form;
    form.changeIndex(2);
    form.show();
    QSignalSpy stop(&form, &StartUpForm::sigStopSystem);
    // Should a dialog open, the driver would log in; the check is that none opens at all.
    DialogDriver driver([](QDialog *dialog) { login(dialog, QStringLiteral("stopper"), QStringLiteral("op-secret-1")); });

    // Busy, as during a start, a stop or a command.
    DataMng::instance()->setIdle(false);
    QTest::mouseClick(child<QPushButton>(form, "sys_stop_btn"), Qt::LeftButton);
    // 100 ms gives the 20 ms driver several rounds to find a dialog.
    QTest::qWait(100);
    QCOMPARE(driver.titles, QStringList());
    QCOMPARE(stop.count(), 0);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestStartUpForm::stopDialog_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("sent");

    // An empty user makes the driver cancel the dialog instead of logging in.
    QTest::newRow("cancelled") << QString() << QString() << 0;
    QTest::newRow("user with the right") << "stopper" << "op-secret-1" << 1;
    QTest::newRow("wrong password") << "stopper" << "op-secret-2" << 0;
    QTest::newRow("user without the right") << "reporter" << "rp-secret-1" << 0;
}

// The stop request goes out only when the permission dialog accepts a user
// holding FUNC_NOM_SYSTEM_EXIT; the panel stays on its page either way.
void TestStartUpForm::stopDialog()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, sent);

    // WithUsers creates the stopper and reporter accounts used in the rows.
    PanelHome home(QJsonObject(), PanelHome::WithUsers);
    QVERIFY(home.isValid());
    StartUpForm form;
    form.changeIndex(2);
    form.show();
    QSignalSpy stop(&form, &StartUpForm::sigStopSystem);
    QString okText;
    bool parented = false;
    DialogDriver driver([&](QDialog *dialog) {
        // Read inside the action, while the dialog is still open.
        parented = dialog->parentWidget() != nullptr;
        if (user.isEmpty())
            dialog->reject();
        else
            login(dialog, user, password, &okText);
    });

    // The click returns only after the dialog's event loop ends, so everything is settled by the
    // checks below.
    QTest::mouseClick(child<QPushButton>(form, "sys_stop_btn"), Qt::LeftButton);
    QCOMPARE(driver.titles, QStringList{QStringLiteral("权限验证")});
    QVERIFY(!parented);
    // The OK button's text is known only when login ran.
    if (!user.isEmpty())
        QCOMPARE(okText, QStringLiteral("验证"));
    QCOMPARE(stop.count(), sent);
    QCOMPARE(stack(form)->currentIndex(), 2);
    // No dialog is left open afterwards.
    QVERIFY(!QApplication::activeModalWidget());
}

// The main window puts the panel into its "startUpFrame" and switches its
// page through changeTab.
void TestStartUpForm::hostedByMainWindow()
{
    TestHome home;
    QVERIFY(home.isValid());
    home.enter();
    MainWindow window(true);
    auto *frame = window.findChild<QFrame *>(QStringLiteral("startUpFrame"));
    QVERIFY(frame);
    auto *layout = qobject_cast<QGridLayout *>(frame->layout());
    QVERIFY(layout);
    // The frame's layout holds the panel alone, with no margins and spacing 6.
    QCOMPARE(layout->spacing(), 6);
    QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(layout->count(), 1);
    auto *panel = qobject_cast<StartUpForm *>(layout->itemAt(0)->widget());
    QVERIFY(panel);
    QCOMPARE(panel->parentWidget(), frame);

    auto *pages = panel->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QCOMPARE(pages->currentIndex(), 0);
    // changeTab is emitted directly; the page follows it as it follows changeIndex, and 4 is
    // ignored the same way.
    emit window.changeTab(3);
    QCOMPARE(pages->currentIndex(), 3);
    emit window.changeTab(4);
    QCOMPARE(pages->currentIndex(), 3);
}

// Not a check: with NODEDECK_SCREENSHOT_DIR set (scripts/bar-screenshots),
// saves the panel's four pages, the bars at 77 %, for a person to look at.
void TestStartUpForm::screenshots()
{
    const QString dir = QString::fromLocal8Bit(qgetenv("NODEDECK_SCREENSHOT_DIR"));
    if (dir.isEmpty())
        QSKIP("NODEDECK_SCREENSHOT_DIR not set");
    QVERIFY(QDir().mkpath(dir));

    PanelHome home;
    StartUpForm form;
    // A fixed size and 77 % on both bars keep the four images comparable between runs.
    form.resize(300, 375);
    form.changeStartValue(77);
    form.changeStopValue(77);
    form.show();
    for (int page = 0; page < 4; ++page) {
        form.changeIndex(page);
        const QString file = QStringLiteral("%1/panel-page%2.png").arg(dir).arg(page);
        QVERIFY2(form.grab().save(file), qPrintable(file));
        qInfo("%s", qPrintable(file));
    }
}

// QTEST_MAIN builds the application object and runs the slots in declaration order.
QTEST_MAIN(TestStartUpForm)
#include "tst_startupform.moc"
