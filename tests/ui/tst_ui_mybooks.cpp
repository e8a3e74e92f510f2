// The My Books pages over small fake lists, with Qt Quick Test (the QML files are in mybooks/).
// Any QML warning fails the run.
#include "bookcoveraccess.h"
#include "korvanecall.h"
#include "mybooksfakes.h"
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
        m_setup.start([](const QString &id) { return !id.startsWith(QLatin1String("nocover")); });
    }
    void qmlEngineAvailable(QQmlEngine *engine) { m_setup.prepare(engine, m_context); }

private:
    QuickTestSetup m_setup;
    MyBooksContext m_context;
};

int main(int argc, char **argv)
{
    return quicktestmain::run<Setup>(argc, argv, "tst_ui_mybooks", UI_MYBOOKS_TEST_DIR);
}

#include "tst_ui_mybooks.moc"
