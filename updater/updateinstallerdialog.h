#pragma once

#include <QDialog>

class QLabel;
class QVBoxLayout;

// The always-on-top notice shown while a silent installer starts.
class UpdateInstallerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UpdateInstallerDialog(QWidget *parent = nullptr);

    QLabel *label() const { return m_label; }

private:
    void retranslateUi();

    QVBoxLayout *m_layout = nullptr;
    QLabel *m_label = nullptr;
};
