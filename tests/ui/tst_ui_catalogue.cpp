// The Browse and Search pages over catalogue models of their own, with Qt Quick Test (the QML
// files are in catalogue/). Any QML warning fails the run.
#include "cataloguefakes.h"
#include "korvaneaccess.h"
#include "korvanecall.h"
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
        // Covers of the result rows come from a stand-in.
        m_server.start();
        NetworkAccessManager::setProbePort(m_server.probePort());
        KorvaneAccess::instance(m_server.url());
        standincovers::serveCovers(m_server, [](const QString &) { return true; });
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
    CatalogueContext m_context;
};

int main(int argc, char **argv)
{
    return quicktestmain::run<Setup>(argc, argv, "tst_ui_catalogue", UI_CATALOGUE_TEST_DIR);
}

#include "tst_ui_catalogue.moc"
