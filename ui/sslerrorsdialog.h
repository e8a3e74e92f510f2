#pragma once

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QTextEdit;
class QVBoxLayout;

// The certificate warning form: the warnings, "Ignore future SSL warnings", Proceed and Abort.
class SSLErrorsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SSLErrorsDialog(QWidget *parent = nullptr);

    QVBoxLayout *verticalLayout = nullptr;
    QLabel *label = nullptr;
    QTextEdit *textEdit = nullptr;
    QCheckBox *checkBox = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

private:
    void setupUi();
    void retranslateUi();
};
