#pragma once

#include "korvaneaccess.h"
#include "nativescrollbar.h"
#include "networkaccessmanager.h"
#include "standincovers.h"
#include "standinserver.h"
#include "uibase.h"

#include <QApplication>
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>

// What the Qt Quick Tests of the views share: a data folder of their own, a stand-in on
// 127.0.0.1 that the service points at and that serves the covers, and the program's QML types
// and context properties.
class QuickTestSetup
{
public:
    // For the set-up's applicationAvailable(): covers are served for the ids hasCover accepts.
    void start(const standincovers::HasImage &hasCover)
    {
        QDir(m_root.path()).mkdir(QStringLiteral("appdata"));
        qputenv("APPDATA", QDir(m_root.path()).filePath(QStringLiteral("appdata")).toUtf8());
        qApp->setProperty("CacheDirectoryName", QStringLiteral("/Shelf/PC/"));
        m_server.start();
        NetworkAccessManager::setProbePort(m_server.probePort());
        KorvaneAccess::instance(m_server.url());
        standincovers::serveCovers(m_server, hasCover);
        UIBase::instance();
        NativeScrollBar::registerType();
    }

    // For the set-up's qmlEngineAvailable(): a prepared view's context properties, then the
    // fakes' own.
    template <typename Context> void prepare(QQmlEngine *engine, Context &context)
    {
        UIBase::setCommonContextProperties(engine->rootContext());
        context.apply(engine->rootContext());
    }

private:
    QTemporaryDir m_root;
    StandinServer m_server;
};
