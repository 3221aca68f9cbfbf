#pragma once

#include <QDialog>

// The database check dialog.
class DbCheck : public QDialog
{
    Q_OBJECT

public:
    explicit DbCheck(QWidget *parent = nullptr);
};
