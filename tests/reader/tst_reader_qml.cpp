// The reading view from QML (Qt Quick Test) over fixture books made here, with a stand-in for
// the main window's interface object.

#include "ebookitem.h"
#include "fixturebooks.h"
#include "readertestenv.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

class UiStandIn : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString eBookFileName MEMBER eBookFileName NOTIFY eBookFileNameChanged)
    Q_PROPERTY(QString eBookID MEMBER eBookID NOTIFY eBookIDChanged)
    Q_PROPERTY(int syncs MEMBER syncs)
    Q_PROPERTY(int loads MEMBER loads)
    Q_PROPERTY(int requestedTabs MEMBER requestedTabs)

public:
    QString eBookFileName;
    QString eBookID;
    int syncs = 0;
    int loads = 0;
    int requestedTabs = 0;

    Q_INVOKABLE void setCursor(const QString &) { }
    Q_INVOKABLE void syncBookmarks(const QString &, QObject *) { ++syncs; }
    Q_INVOKABLE void invokeLoadBookmarks(const QString &, QObject *) { ++loads; }
    Q_INVOKABLE void markBookForReopen(const QString &) { }
    Q_INVOKABLE void requestTab(const QString &) { ++requestedTabs; }
    Q_INVOKABLE void clearEBookFileName()
    {
        eBookFileName.clear();
        emit eBookFileNameChanged();
    }

signals:
    void eBookFileNameChanged();
    void eBookIDChanged();
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        startReaderTestEnvironment();
        registerEBookQmlTypes();
        QString error;
        const QString epub = m_dir.filePath("view.epub");
        const QString pdf = m_dir.filePath("view.pdf");
        QList<fixtures::PdfPage> pages = fixtures::samplePages(5);
        pages[2].text = "Page 3 zebra";
        if (!fixtures::writeEpub(epub, "View", fixtures::sampleChapters(6, 10), &error)
            || !fixtures::writePdf(
                pdf, "View", pages, { { "Start", 0, 0 }, { "Later", 2, 0 } }, &error))
            qFatal("fixture books: %s", qPrintable(error));
        fixtures::writeFile(m_dir.filePath("broken.epub"), "not a zip archive");
        QVariantMap books;
        books["epub"] = epub;
        books["pdf"] = pdf;
        books["broken"] = m_dir.filePath("broken.epub");
        engine->rootContext()->setContextProperty("fixtureBooks", books);
        engine->rootContext()->setContextProperty("ui", &m_ui);
        engine->rootContext()->setContextProperty("uiStandIn", &m_ui);
        engine->addImportPath(QStringLiteral(READER_QML_DIR));
    }

private:
    QTemporaryDir m_dir;
    UiStandIn m_ui;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_reader_qml, Setup)
#include "tst_reader_qml.moc"
