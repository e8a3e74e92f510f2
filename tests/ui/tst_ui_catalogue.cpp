// The Browse and Search pages over catalogue models of their own, with Qt Quick Test (the QML
// files are in catalogue/). Any QML warning fails the run.
#include "cataloguefakes.h"
#include "korvanecall.h"
#include "quicktestmain.h"
#include "quicktestsetup.h"

#include <QQmlEngine>
#include <QtQuickTest/quicktest.h>

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        // Covers of the result rows come from a stand-in.
        m_setup.start([](const QString &) { return true; });
    }
    void qmlEngineAvailable(QQmlEngine *engine) { m_setup.prepare(engine, m_context); }

private:
    QuickTestSetup m_setup;
    CatalogueContext m_context;
};

int main(int argc, char **argv)
{
    return quicktestmain::run<Setup>(argc, argv, "tst_ui_catalogue", UI_CATALOGUE_TEST_DIR);
}

#include "tst_ui_catalogue.moc"
