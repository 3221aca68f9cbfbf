/*
 * Start/stop panel: stacked pages holding the two buttons and the start and stop water-level bars.
 * The constructor builds the UI, styles it from the store's settings (images and bar colours) and
 * connects the buttons. The start button emits sigStartSystem directly. The stop button emits
 * sigStopSystem only after two conditions: the store is idle with no command lock held elsewhere,
 * and a login dialog grants FUNC_NOM_SYSTEM_EXIT. The change and init methods let the owner switch
 * pages and set bar values while a start or stop runs.
 */
#include "startstop/StartUpForm.h"
#include "ui_startupform.h"

#include "platform/log/AuditOperator.h"
#include "platform/perm/CLoginDlg.h"
#include "model/DataMng.h"
#include "platform/util/CommandLock.h"
#include "model/SharedConstants.h"
#include "platform/log/LogMacros.h"
#include "platform/log/LogText.h"

namespace {

// A configured colour name, or the default when none (or an unreadable one) is set.
QColor configuredColor(const QString &name, const QColor &fallback)
{
    // An empty name falls back silently. Only a name that QColor cannot parse is logged.
    if (name.isEmpty())
        return fallback;
    const QColor color(name);
    if (!color.isValid()) {
        LOG_ERROR("StartUpForm::initStyle(): 颜色无效[%s],使用默认颜色", tarn_public::logText(name).c_str());
        return fallback;
    }
    return color;
}

} // namespace

StartUpForm::StartUpForm(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::StartUpForm)
{
    // setupUi must come first, because initStyle and initConnect use the widgets it creates.
    m_ui->setupUi(this);
    initStyle();
    initConnect();
}

StartUpForm::~StartUpForm()
{
}

void StartUpForm::initStyle()
{
    const DataMng *data = DataMng::instance();

    // The built-in pictures are stretched over the label; a configured one is
    // tiled from the top left at its own size.
    const QString startImage = data->getStartImage();
    // A configured image path is put into the style sheet as it stands.
    if (startImage.isEmpty())
        m_ui->startpng->setStyleSheet(QStringLiteral("QLabel{border-image: url(:/images/start.png);}"));
    else
        m_ui->startpng->setStyleSheet(QStringLiteral("QLabel{background-image: url(%1);}").arg(startImage));

    const QString stopImage = data->getStopImage();
    if (stopImage.isEmpty())
        m_ui->stoppng->setStyleSheet(QStringLiteral("QLabel{border-image: url(:/images/stop.png);}"));
    else
        m_ui->stoppng->setStyleSheet(QStringLiteral("QLabel{background-image: url(%1);}").arg(stopImage));

    // Both bars are drawn as circles with no gap between the outer and inner shapes.
    for (MyProgressBar *bar : {m_ui->sys_start_bar, m_ui->sys_stop_bar}) {
        bar->setShape(1);
        bar->setBorderWidth(0);
    }

    // The outer and inner shapes get the same colour, so the circle shows as one body under the
    // water.
    const QColor startBody = configuredColor(data->getStartBarBorderColor(), QColor(204, 244, 211));
    m_ui->sys_start_bar->setOuterColor(startBody);
    m_ui->sys_start_bar->setInnerColor(startBody);
    m_ui->sys_start_bar->setWaveColor(configuredColor(data->getStartBarWaterColor(), QColor(0, 202, 33)));

    const QColor stopBody = configuredColor(data->getStopBarBorderColor(), QColor(255, 225, 217));
    m_ui->sys_stop_bar->setOuterColor(stopBody);
    m_ui->sys_stop_bar->setInnerColor(stopBody);
    m_ui->sys_stop_bar->setWaveColor(configuredColor(data->getStopBarWaterColor(), QColor(255, 104, 64)));

    m_ui->sys_stop_btn->setToolTip(tr("退出系统前,请将所有配置工具和人机界面退出!"));
}

void StartUpForm::initConnect()
{
    // The buttons of the two progress pages stay unconnected.
    connect(m_ui->sys_start_btn, &QPushButton::clicked, this, &StartUpForm::startSystem);
    connect(m_ui->sys_stop_btn, &QPushButton::clicked, this, &StartUpForm::stopSystem);
}

void StartUpForm::changeIndex(int index)
{
    // An index outside 0 to PANEL_PAGE_COUNT-1 is ignored and the current page stays.
    if (index >= 0 && index < PANEL_PAGE_COUNT)
        m_ui->stackedWidget->setCurrentIndex(index);
}

void StartUpForm::changeStartValue(int value)
{
    m_ui->sys_start_bar->setValue(value);
}

void StartUpForm::changeStopValue(int value)
{
    m_ui->sys_stop_bar->setValue(value);
}

// Empties the start bar, for example before a new start. setValue does not repaint, so the change
// appears on the next animation frame.
void StartUpForm::initStartValue()
{
    m_ui->sys_start_bar->setValue(0);
}

void StartUpForm::initStopValue()
{
    m_ui->sys_stop_bar->setValue(0);
}

void StartUpForm::startSystem()
{
    emit sigStartSystem();
}

void StartUpForm::stopSystem()
{
    // No stop while a start, a stop or a command is in progress.
    if (!DataMng::instance()->isIdle() || tarn_public::CommandLock::heldElsewhere())
        return;

    // The dialog is modal. Only an exec result of 1 leads on to the stop; any other result leaves
    // the system running.
    CLoginDlg dialog;
    dialog.setCheckPerm(QStringLiteral("FUNC_NOM_SYSTEM_EXIT"));
    dialog.setOkButtonText(tr("验证"));
    dialog.setTitle(tr("权限验证"));
    if (dialog.exec() == 1) {
        // who is built from the verified user and the permission, and lives to the end of the
        // block, so it exists while sigStopSystem is emitted.
        const tarn_public::AuditOperator who(dialog.userName(), QStringLiteral("FUNC_NOM_SYSTEM_EXIT"));
        emit sigStopSystem();
    }
}
