#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class VersionForm;
}

// The version tab: the product version, which roles (main program, database,
// web) are installed on this node and the main program's path, from the setup
// file as the store holds it. A double-click on the path shows it in the
// file manager.
class VersionForm : public QWidget
{
    Q_OBJECT

public:
    explicit VersionForm(QWidget *parent = nullptr);
    ~VersionForm() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillValues();

    std::unique_ptr<Ui::VersionForm> m_ui;
};
