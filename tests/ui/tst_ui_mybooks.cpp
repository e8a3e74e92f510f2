// The My Books pages over small fake lists, with Qt Quick Test (the QML files are in mybooks/).
// Any QML warning fails the run.
#include "bookcoveraccess.h"
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "mybooksfakes.h"
#include "nativescrollbar.h"
#include "networkaccessmanager.h"
#include "quicktestmain.h"
#include "standincovers.h"
#include "standinserver.h"
#include "uibase.h"

#include <QApplication>
#include <QDir>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest/quicktest.h>

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        QDir(m_root.path()).mkdir(QStringLiteral("appdata"));
        qputenv("APPDATA", QDir(m_root.path()).filePath(QStringLiteral("appdata")).toUtf8());
        qApp->setProperty("CacheDirectoryName", QStringLiteral("/Shelf/PC/"));
        m_server.start();
        NetworkAccessManager::setProbePort(m_server.probePort());
        KorvaneAccess::instance(m_server.url());
        standincovers::serveCovers(
            m_server, [](const QString &id) { return !id.startsWith(QLatin1String("nocover")); });
        UIBase::instance();
        NativeScrollBar::registerType();
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        UIBase::setCommonContextProperties(engine->rootContext());
        m_context.apply(engine->rootContext());
    }

private:
    QTemporaryDir m_root;
    StandinServer m_server;
    MyBooksContext m_context;
};

int main(int argc, char **argv)
{
    return quicktestmain::run<Setup>(argc, argv, "tst_ui_mybooks", UI_MYBOOKS_TEST_DIR);
}

#include "tst_ui_mybooks.moc"
