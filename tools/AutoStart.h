#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class AutoStart;
}

// The auto-start settings: start the system at boot, and with it the HMI.
// The HMI choice is offered only while the system choice is checked.
class AutoStart : public QDialog
{
    Q_OBJECT

public:
    AutoStart(bool hmiOn, bool sysOn, QWidget *parent = nullptr);
    ~AutoStart() override;

    bool isSysChecked() const;
    bool isHmiChecked() const;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_sysCheckBox_clicked(bool checked);

private:
    std::unique_ptr<Ui::AutoStart> m_ui;
    bool m_hmiOn = false;
    bool m_sysOn = false;
};
