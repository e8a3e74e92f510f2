// The book list views over a small model, with Qt Quick Test (the QML files are in booklists/).
// Any QML warning fails the run.
#include "bookcoveraccess.h"
#include "booklistfakes.h"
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
        m_setup.start([](const QString &id) { return !id.startsWith(QLatin1String("nocover")); });
        qmlRegisterType<FakeBookList>("com.vellox.test", 1, 0, "FakeBookList");
    }
    void qmlEngineAvailable(QQmlEngine *engine) { m_setup.prepare(engine, m_context); }

private:
    QuickTestSetup m_setup;
    BookListContext m_context;
};

int main(int argc, char **argv)
{
    return quicktestmain::run<Setup>(argc, argv, "tst_ui_booklists", UI_BOOKLISTS_TEST_DIR);
}

#include "tst_ui_booklists.moc"
