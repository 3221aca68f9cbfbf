#pragma once

#include "model/ButtonInfo.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QToolButton;
class ToolRunner;

namespace Ui {
class ButtonForm;
}

// One row of the workbox's tool buttons, configured in the launcher's
// settings file. Kind 1 is the untitled row of the first tab (buttons at the
// right), kind 3 a titled group of the workbox tab (buttons at the left). A
// click runs the button's command: the database check, the auto-start
// settings, a console script, a platform program with its arguments or a
// batch file; the report composer asks for the operator's permission first.
class ButtonForm : public QWidget
{
    Q_OBJECT

public:
    static constexpr int KindFirstTab = 1;
    static constexpr int KindWorkbox = 3;

    ButtonForm(int kind, bool isChinese, QWidget *parent = nullptr);
    ~ButtonForm() override;

    // Builds the row from the buttons' keys; keys without a button are left out.
    void setButtons(const QStringList &keys);
    void setTitle(const QString &title);
    void setTitleHidden(bool hidden);

signals:
    void sigLogText(QString logText);

private:
    void onButtonClicked(QToolButton *button, const QString &cmd, const QString &param);
    // Asks the permission dialog; on success m_operator names who passed.
    bool checkPermission();

    std::unique_ptr<Ui::ButtonForm> m_ui;
    int m_kind;
    bool m_isChinese;
    ToolRunner *m_runner = nullptr;
    QString m_operator;
};
