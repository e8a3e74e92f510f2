/*
 * Builds a fixed-size, always-on-top window with one centred, word-wrapped label. The constructor
 * lays out the widgets and then calls retranslateUi, which sets the title and the label text
 * through the translation system.
 */
#include "updateinstallerdialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

UpdateInstallerDialog::UpdateInstallerDialog(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UpdateInstallerDialog"));
    // The minimum and maximum sizes equal the initial size, so the window stays at 550 by 100.
    resize(550, 100);
    setMinimumSize(550, 100);
    setMaximumSize(550, 100);
    m_layout = new QVBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("verticalLayout"));
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    QFont font = m_label->font();
    font.setPointSize(11);
    m_label->setFont(font);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setMargin(10);
    m_layout->addWidget(m_label);
    // This must come after m_label is created, because retranslateUi writes to the label.
    retranslateUi();
}

void UpdateInstallerDialog::retranslateUi()
{
    setWindowTitle(QCoreApplication::translate("UpdateInstallerDialog", "Form"));
    m_label->setText(QCoreApplication::translate("UpdateInstallerDialog",
        "An update for NimboSkyshelf is now available. Please authorize the installation of "
        "update. Once updated the application will automatically start."));
}
