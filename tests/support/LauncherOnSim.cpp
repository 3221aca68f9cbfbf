/*
 * Drives the launcher's main window end to end on a simulated platform inside a throw-away test
 * home. LauncherOnSim owns the home and the window, runs or replaces the home's node_conductor,
 * and reads the window's state by object name. Its readers return -1, empty or null when the
 * window or the widget is missing. ModalAnswerer polls for popup menus and modal dialogs on a
 * timer, hands each one to a handler and closes whatever the handler leaves open.
 */
#include "tests/support/LauncherOnSim.h"

#include "app/MainWindow.h"
#include "sim/SimProcInfo.h"
#include "startstop/MyProgressBar.h"
#include "supervision/AppMngForm.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

#include <boost/asio/ip/host_name.hpp>

#include <csignal>

LauncherOnSim::LauncherOnSim()
    : m_home(std::make_unique<TestHome>())
{
    // The home is entered only when it could be set up; isValid() reports the failure.
    if (m_home->isValid())
        m_home->enter();
}

LauncherOnSim::~LauncherOnSim()
{
    // The window goes before the programs, and both steps run whatever state the test left behind.
    closeWindow();
    endPrograms();
}

bool LauncherOnSim::isValid() const
{
    return m_home->isValid() && QFileInfo(binPath(QStringLiteral("node_conductor"))).isExecutable();
}

QString LauncherOnSim::binPath(const QString &name) const
{
    return m_home->path(QStringLiteral("bin/x64/") + name);
}

QString LauncherOnSim::host()
{
    boost::system::error_code ec;
    // The error_code overload reports a failure through ec instead of throwing.
    return QString::fromStdString(boost::asio::ip::host_name(ec));
}

MainWindow *LauncherOnSim::openWindow()
{
    m_window = std::make_unique<MainWindow>(true);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        qWarning("LauncherOnSim: the main window was not exposed");
    return m_window.get();
}

void LauncherOnSim::closeWindow()
{
    m_window.reset();
}

int LauncherOnSim::conductor(const QStringList &arguments, QStringList *lines) const
{
    QProcess process;
    process.start(binPath(QStringLiteral("node_conductor")), arguments);
    // A run longer than 120 s is killed, reaped for up to 5 s, and counts as -1.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (lines)
        *lines = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool LauncherOnSim::replaceConductor(const QByteArray &scriptBody) const
{
    const QString path = binPath(QStringLiteral("node_conductor"));
    if (!m_home->writeFile(QStringLiteral("bin/x64/node_conductor"), "#!/bin/sh\n" + scriptBody + "\n"))
        return false;
    // The written script gets owner read, write and execute so it can be run in place of the
    // program.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void LauncherOnSim::endPrograms() const
{
    const std::vector<qint64> pids = SimProcInfo::runningFrom(m_home->path(QStringLiteral("bin/x64")));
    for (qint64 pid : pids) {
        // PIDs 0 and 1 are skipped, because kill() on 0 signals the whole process group and 1 is
        // init.
        if (pid > 1)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    SimProcInfo::waitForEnd(pids, 5000);
}

int LauncherOnSim::panelPage() const
{
    auto *stack = m_window ? m_window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget")) : nullptr;
    return stack ? stack->currentIndex() : -1;
}

int LauncherOnSim::startBarValue() const
{
    auto *bar = m_window ? m_window->findChild<MyProgressBar *>(QStringLiteral("sys_start_bar")) : nullptr;
    return bar ? bar->value() : -1;
}

int LauncherOnSim::stopBarValue() const
{
    auto *bar = m_window ? m_window->findChild<MyProgressBar *>(QStringLiteral("sys_stop_bar")) : nullptr;
    return bar ? bar->value() : -1;
}

QString LauncherOnSim::statusText() const
{
    auto *label = m_window ? m_window->findChild<QLabel *>(QStringLiteral("statusText")) : nullptr;
    return label ? label->text() : QString();
}

QTreeWidget *LauncherOnSim::appTree() const
{
    return m_window ? m_window->findChild<QTreeWidget *>(QStringLiteral("appTreeWidget")) : nullptr;
}

QTreeWidgetItem *LauncherOnSim::appRow(const QString &node, const QString &tag) const
{
    QTreeWidget *tree = appTree();
    if (!tree)
        return nullptr;
    // Top-level rows are nodes matched by column 0; their children are apps matched by the tag
    // stored under TagNameRole.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *nodeRow = tree->topLevelItem(i);
        if (nodeRow->text(0) != node)
            continue;
        for (int j = 0; j < nodeRow->childCount(); ++j) {
            if (nodeRow->child(j)->data(0, AppMngForm::TagNameRole).toString() == tag)
                return nodeRow->child(j);
        }
    }
    return nullptr;
}

QString LauncherOnSim::appState(const QString &node, const QString &tag) const
{
    QTreeWidgetItem *row = appRow(node, tag);
    return row ? row->text(1) + QLatin1Char('/') + row->text(2) : QString();
}

ModalAnswerer::ModalAnswerer(Handler handler)
    : m_handler(std::move(handler))
{
    QObject::connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    // Checks every 20 ms for a new menu or dialog.
    m_timer.start(20);
}

void ModalAnswerer::poll()
{
    // The handler may run a nested event loop in which this timer fires again; m_busy keeps that
    // from handling a widget twice.
    if (m_busy)
        return;
    QWidget *widget = QApplication::activePopupWidget();
    // A popup that is not a menu is passed over in favour of the active modal widget.
    if (!qobject_cast<QMenu *>(widget))
        widget = QApplication::activeModalWidget();
    if (!widget || !widget->isVisible())
        return;
    m_busy = true;
    ++m_count;
    if (auto *menu = qobject_cast<QMenu *>(widget)) {
        for (QAction *action : menu->actions())
            menuEntries << (action->isEnabled() ? action->text() : action->text() + QStringLiteral(" (off)"));
    } else {
        titles << widget->windowTitle();
    }
    m_handler(widget);
    // Whatever the handler leaves visible is rejected if it is a dialog and closed otherwise.
    if (widget->isVisible()) {
        if (auto *dialog = qobject_cast<QDialog *>(widget))
            dialog->reject();
        else
            widget->close();
    }
    m_busy = false;
}

void ModalAnswerer::login(QWidget *dialog, const QString &user, const QString &password)
{
    dialog->findChild<QLineEdit *>(QStringLiteral("userEdit"))->setText(user);
    dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(password);
    QPushButton *ok = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
    // Uses a real mouse click on OK, so the dialog takes its normal accept path.
    QTest::mouseClick(ok, Qt::LeftButton);
}

void ModalAnswerer::cancel(QWidget *dialog)
{
    if (auto *d = qobject_cast<QDialog *>(dialog))
        d->reject();
    else
        dialog->close();
}

void ModalAnswerer::pressButton(QWidget *messageBox, int standardButton)
{
    auto *box = qobject_cast<QMessageBox *>(messageBox);
    // Nothing is clicked when the widget is not a message box or lacks that button.
    QAbstractButton *button = box ? box->button(QMessageBox::StandardButton(standardButton)) : nullptr;
    if (button)
        button->click();
}

void ModalAnswerer::choose(QWidget *widget, const QString &text)
{
    auto *menu = qobject_cast<QMenu *>(widget);
    if (!menu)
        return;
    for (QAction *action : menu->actions()) {
        if (action->text() == text && action->isEnabled()) {
            // Activating the entry and pressing Return triggers it the way a user would.
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
    }
    menu->close();
}
