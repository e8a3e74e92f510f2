#pragma once

#include <QDialog>

// Base of the program's widget dialogs.
class Dialog : public QDialog
{
    Q_OBJECT
public:
    explicit Dialog(QWidget *parent = nullptr);

    void setDialogSize(const QSize &size);
};
