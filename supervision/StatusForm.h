#pragma once

#include <memory>

#include <QWidget>

namespace Ui {
class StatusForm;
}

// The status strip below the tabs: the latest progress text on the left, the
// local network state on the right.
class StatusForm : public QWidget
{
    Q_OBJECT

public:
    explicit StatusForm(QWidget *parent = nullptr);
    ~StatusForm() override;

    void setNetOnline();
    void setNetOffline();

public slots:
    void slotLogText(QString logText);

private:
    std::unique_ptr<Ui::StatusForm> m_ui;
};
