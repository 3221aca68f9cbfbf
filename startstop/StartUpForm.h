#pragma once

#include <memory>

#include <QWidget>

namespace Ui {
class StartUpForm;
}

// The start/stop panel of the first tab. It shows one of four pages: 0 system
// stopped (start picture and button), 1 starting (start progress), 2 running
// (stop picture and button), 3 stopping (stop progress). The page is chosen
// from outside through changeIndex; the buttons only ask for a start or, after
// the permission check, for a stop.
class StartUpForm : public QWidget
{
    Q_OBJECT

public:
    explicit StartUpForm(QWidget *parent = nullptr);
    ~StartUpForm() override;

signals:
    void sigStartSystem();
    void sigStopSystem();

public slots:
    void changeIndex(int index);
    void changeStartValue(int value);
    void changeStopValue(int value);
    void initStartValue();
    void initStopValue();
    void startSystem();
    void stopSystem();

private:
    void initStyle();
    void initConnect();

    std::unique_ptr<Ui::StartUpForm> m_ui;
};
