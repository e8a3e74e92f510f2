#include "dialog.h"

Dialog::Dialog(QWidget *parent)
    : QDialog(parent)
{ }

void Dialog::setDialogSize(const QSize &size)
{
    setFixedSize(size);
}
