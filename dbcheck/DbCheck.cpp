#include "dbcheck/DbCheck.h"

DbCheck::DbCheck(QWidget *parent)
    : QDialog(parent)
{
}
