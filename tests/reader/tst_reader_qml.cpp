// The reading view from QML (Qt Quick Test) over fixture books made here, with a stand-in for
// the main window's interface object.

#include "ebookitem.h"
#include "fixturebooks.h"
#include "readertestenv.h"

#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>
#include <QtTest>

#include <utility>

// Records what the reading view asks of the main window; dialogs answer `dialogAnswer`.
class UiStandIn : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString eBookFileName MEMBER eBookFileName NOTIFY eBookFileNameChanged)
    Q_PROPERTY(QString eBookID MEMBER eBookID NOTIFY eBookIDChanged)
    Q_PROPERTY(int syncs MEMBER syncs)
    Q_PROPERTY(int loads MEMBER loads)
    Q_PROPERTY(int requestedTabs MEMBER requestedTabs)
    Q_PROPERTY(QStringList calls MEMBER calls)
    Q_PROPERTY(QObject *lastItem MEMBER lastItem)
    Q_PROPERTY(bool dialogAnswer MEMBER dialogAnswer)
    Q_PROPERTY(bool childWindowsClosed MEMBER childWindowsClosed)
    Q_PROPERTY(QObject *messageWatches MEMBER messageWatches)

public:
    QString eBookFileName;
    QString eBookID;
    int syncs = 0;
    int loads = 0;
    int requestedTabs = 0;
    QStringList calls;
    QObject *lastItem = nullptr;
    bool dialogAnswer = false;
    bool childWindowsClosed = true;
    // While set, the next message box stays open as a patron reading it would: until this object
    // is gone or well past the time the tab takes to destroy a closed view.
    QObject *messageWatches = nullptr;

    Q_INVOKABLE void setCursor(QObject *object, const QString &shape)
    {
        calls << QStringLiteral("setCursor %1 %2").arg(object ? object->objectName() : "-", shape);
    }
    Q_INVOKABLE void syncBookmarks(const QString &, QObject *) { ++syncs; }
    Q_INVOKABLE void invokeLoadBookmarks(const QString &, QObject *) { ++loads; }
    Q_INVOKABLE void markBookForReopen(const QString &id) { calls << "markBookForReopen " + id; }
    Q_INVOKABLE void requestTab(const QString &) { ++requestedTabs; }
    Q_INVOKABLE void clearEBookFileName()
    {
        eBookFileName.clear();
        emit eBookFileNameChanged();
    }
    Q_INVOKABLE bool showEBookDetailsDialog(const QString &id, QObject *item)
    {
        return dialog("showEBookDetailsDialog " + id, item);
    }
    Q_INVOKABLE bool showSearchEBookDialog(QObject *item)
    {
        return dialog("showSearchEBookDialog", item);
    }
    Q_INVOKABLE bool showAddBookmarkDialog(QObject *item)
    {
        return dialog("showAddBookmarkDialog", item);
    }
    Q_INVOKABLE bool showEditBookmarkDialog(QObject *item, int index)
    {
        return dialog("showEditBookmarkDialog " + QString::number(index), item);
    }
    Q_INVOKABLE void showCountDownDialog() { calls << "showCountDownDialog"; }
    Q_INVOKABLE bool closeAllChildWindows()
    {
        calls << "closeAllChildWindows";
        return childWindowsClosed;
    }
    Q_INVOKABLE void showMessage(const QString &title, const QString &text)
    {
        calls << "showMessage " + title + ": " + text;
        if (messageWatches) {
            const QPointer<QObject> watched = std::exchange(messageWatches, nullptr);
            // The patron reads for a second, longer than a closed view takes to go on a quiet
            // machine; a busy one only makes the view's going later.
            const bool gone = QTest::qWaitFor([&watched] { return watched.isNull(); }, 1000);
            calls << (gone ? QStringLiteral("view gone") : QStringLiteral("message read"));
        }
    }

signals:
    void eBookFileNameChanged();
    void eBookIDChanged();
    void closeEBookRequest();
    // Raised by a dialog stand-in while it is "open", so a test can act as the dialog would.
    void dialogOpened(const QString &name);

private:
    bool dialog(const QString &name, QObject *item)
    {
        calls << name;
        lastItem = item;
        emit dialogOpened(name);
        return dialogAnswer;
    }
};

// The loans list as the reading view sees it: only its expiry signal.
class LoansStandIn : public QObject
{
    Q_OBJECT

signals:
    void bookExpired(const QString &expiredBookId);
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
        QQmlContext *context = engine->rootContext();
        context->setContextProperty("ui", &m_ui);
        context->setContextProperty("uiStandIn", &m_ui);
        context->setContextProperty("loansStandIn", &m_loans);
        context->setContextProperty("digitalLibrary",
            QVariantMap { { "myBooks",
                QVariantMap {
                    { "loanedDocuments", QVariant::fromValue<QObject *>(&m_loans) } } } });
        context->setContextProperty("smallFontSize", 11);
        context->setContextProperty("normalFontSize", 13);
        context->setContextProperty("veryLargeFontSize", 18);
        context->setContextProperty("massiveFontSize", 22);
    }

private:
    QTemporaryDir m_dir;
    UiStandIn m_ui;
    LoansStandIn m_loans;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_reader_qml, Setup)
#include "tst_reader_qml.moc"
