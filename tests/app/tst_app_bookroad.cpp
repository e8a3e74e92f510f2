// The road of a book, end to end against the stand-in: borrow, download with progress, open in
// the reader tab, turn pages with the keyboard, add a bookmark, start again on the same profile
// and find the book open at the same page with its bookmark, the service holding the same map;
// return it, and it closes and leaves the reading library. A failed download says so and is
// fetched again when the book is opened.

#include "ebook.h"
#include "ebookadaptor.h"
#include "ebookbookmarksmodel.h"
#include "loantestsupport.h"
#include "windowtestsupport.h"
#include "pcappwindow.h"
#include "screen.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QUrlQuery>
#include <QtTest>

using namespace apptest;

namespace {

QVariant roleOf(const QString &documentId, int role)
{
    LoanedDocuments *loans = LoanFixture::loans();
    for (int row = 0; row < loans->rowCount(); ++row) {
        const QModelIndex index = loans->index(row);
        if (index.data(BookListModel::BookIDRole).toString() == documentId)
            return index.data(role);
    }
    return QVariant();
}

} // namespace

class TestBookRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void roadOfABook();
    void failedDownloadIsFetchedAgain();

private:
    // One run of the program: signed in, the adaptor, the window shown.
    void startRun();
    void endRun();
    QQuickItem *qmlItem(const char *name) const;
    EBook *openBook() const;
    bool waitForReader();

    LoanFixture m_fixture;
    std::unique_ptr<RecordingScreen> m_screen;
    std::unique_ptr<PCAppWindow> m_window;
};

void TestBookRoad::initTestCase()
{
    m_screen = std::make_unique<RecordingScreen>();
    QVERIFY(m_fixture.start());
}

void TestBookRoad::cleanupTestCase()
{
    endRun();
}

void TestBookRoad::startRun()
{
    QVERIFY(m_fixture.signIn());
    m_window = std::make_unique<PCAppWindow>();
    m_window->setEReaderManager(EBookAdaptor::instance());
    QVERIFY(showMainWindow(m_window.get()));
}

void TestBookRoad::endRun()
{
    if (m_window) {
        m_window->close();
        m_window.reset();
    }
    EBookAdaptor::destroyInstance();
}

QQuickItem *TestBookRoad::qmlItem(const char *name) const
{
    QQuickItem *root = m_window->view()->rootObject();
    return root ? root->findChild<QQuickItem *>(QLatin1String(name)) : nullptr;
}

EBook *TestBookRoad::openBook() const
{
    QQuickItem *reader = qmlItem("eBookReader");
    return reader ? qobject_cast<EBook *>(reader->property("book").value<QObject *>()) : nullptr;
}

bool TestBookRoad::waitForReader()
{
    return QTest::qWaitFor(
        [this] {
            EBook *book = openBook();
            return book && book->loadState() == EBook::Complete && m_window->currentTabIndex() == 4;
        },
        EventWaitMs);
}

void TestBookRoad::roadOfABook()
{
    startRun();
    QVERIFY(LoanFixture::reloadLoans());
    QCOMPARE(LoanFixture::loans()->rowCount(), 0);
    QVERIFY(m_screen->messages().isEmpty());

    // Borrow: the loan downloads, its progress on its row and in the status text.
    QList<int> progress;
    QStringList statusTexts;
    connect(m_window.get(), &PCAppWindow::statusMessageChanged, this,
        [&] { statusTexts << m_window->statusMessage(); });
    connect(LoanFixture::loans(), &QAbstractItemModel::dataChanged, this,
        [&](const QModelIndex &index, const QModelIndex &, const QList<int> &roles) {
            if (roles.contains(EBookAdaptor::BookDownloadProgressRole))
                progress << index.data(EBookAdaptor::BookDownloadProgressRole).toInt();
        });
    const QString id = m_fixture.borrowOne(m_fixture.ebookIds());
    QVERIFY(!id.isEmpty());
    QTRY_VERIFY(roleOf(id, EBookAdaptor::IsBookDownloadedRole).toBool());
    disconnect(LoanFixture::loans(), nullptr, this, nullptr);
    disconnect(m_window.get(), nullptr, this, nullptr);
    const QString title = LoanFixture::loans()->document(id).title();
    QVERIFY(progress.contains(2));
    QCOMPARE(progress.last(), 0);
    QCOMPARE(statusTexts.first(), QStringLiteral("Queued \"%1\" for download").arg(title));
    QVERIFY(statusTexts.contains(QStringLiteral("Started downloading \"%1\"...").arg(title)));
    QCOMPARE(statusTexts.last(), QStringLiteral("Finished downloading \"%1\"").arg(title));
    DeviceLibraryItem *item = LoanFixture::taggedItem(id);
    QVERIFY(item);
    const QString file = item->localFilePath();

    // Open it as the loans list does, with the catalogue id of its row.
    const QString catalogId = LoanFixture::loans()->catalogDocumentIdOf(id);
    m_window->markBookForReopen(id);
    QVERIFY(m_window->openBookForReading(catalogId));
    QCOMPARE(m_window->eBookFileName(), file);
    QCOMPARE(m_window->eBookID(), id);
    QVERIFY(waitForReader());
    QCOMPARE(roleOf(id, EBookAdaptor::IsBookMostRecentlyReadRole).toBool(), true);
    QVERIFY(QDateTime::fromString(
        item->privateData(QStringLiteral("vellox"), QStringLiteral("openTimestamp")), Qt::TextDate)
                .isValid());

    EBook *book = openBook();
    auto *marks = book->bookmarksModel();
    // The first load of the bookmarks (none yet, anywhere) ends in a reload of the model.
    QSignalSpy reloaded(marks, &QAbstractItemModel::modelReset);
    QVERIFY(reloaded.wait(EventWaitMs) || reloaded.count() > 0);
    QVERIFY(m_screen->messages().isEmpty());

    // Turn pages with the keyboard.
    m_window->activateWindow();
    m_window->view()->setFocus();
    QQuickItem *reader = qmlItem("eBookReader");
    QTRY_VERIFY(reader->hasActiveFocus());
    const QString first = book->location();
    QTest::keyClick(m_window->view(), Qt::Key_Right);
    QTest::keyClick(m_window->view(), Qt::Key_Right);
    QTRY_VERIFY(book->location() != first);

    // A bookmark here, as the reader's bookmark command adds one; it goes out to the service.
    m_fixture.server.clearRequests();
    QVERIFY(QMetaObject::invokeMethod(marks, "bookmark", Q_ARG(QString, QStringLiteral("road"))));
    QCOMPARE(marks->rowCount(), 1);
    QTRY_VERIFY(
        !m_fixture.server.requestsFor(QStringLiteral("WSDocMgmt.changeDocumentUserProperties"))
             .isEmpty());
    // Back one page: the place read to is neither the first page nor the bookmark.
    const QString marked = book->location();
    QTest::keyClick(m_window->view(), Qt::Key_Left);
    QTRY_VERIFY(book->location() != marked);
    const QString readTo = book->location();
    QVERIFY(readTo != first);

    // Close the program: the reader writes both copies on its way out.
    endRun();
    QVERIFY(!DigitalLibrary::instance()->isSignedIn());

    // The service holds the map: the bookmark and the page reached.
    {
        QVERIFY(m_fixture.signIn());
        const QString token = DigitalLibrary::instance()->patronToken();
        const QVariantMap record
            = m_fixture.server.locked([&] { return m_fixture.demo.documentRecord(id, token); });
        const QVariantMap stored = record.value(QStringLiteral("userProperties")).toMap();
        QCOMPARE(stored.value(QStringLiteral("lastPosition_position")).toString(), readTo);
        bool noted = false;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            noted = noted || (it.key().endsWith(QLatin1String("_note")) && it.value() == "road");
        QVERIFY(noted);
    }

    // Start again on the same profile: the book reopens at the same page with its bookmark.
    startRun();
    QVERIFY(LoanFixture::reloadLoans());
    QVERIFY(waitForReader());
    QCOMPARE(m_window->eBookID(), id);
    book = openBook();
    marks = book->bookmarksModel();
    QTRY_COMPARE(marks->rowCount(), 1);
    QTRY_COMPARE(book->location(), readTo);
    QVERIFY(m_screen->messages().isEmpty()); // no question: the book was reopened

    // Return it: it closes, leaves the reading library and the loans.
    QVERIFY(DigitalLibrary::instance()->checkin(id));
    QTRY_VERIFY(m_window->eBookFileName().isEmpty());
    QCOMPARE(m_screen->messages().size(), 1);
    QCOMPARE(m_screen->messages().constFirst().title, QStringLiteral("Book will be closed"));
    QTRY_VERIFY(roleOf(id, BookListModel::BookIDRole).isNull());
    QVERIFY(QTest::qWaitFor([&] { return !QFileInfo::exists(file); }, EventWaitMs));
    QVERIFY(!LoanFixture::taggedItem(id));
    m_screen->clear();
    endRun();
}

void TestBookRoad::failedDownloadIsFetchedAgain()
{
    startRun();
    QVERIFY(LoanFixture::reloadLoans());
    StandinFault broken;
    broken.kind = StandinFault::HttpStatus;
    m_fixture.server.setPathFault(QStringLiteral("/delivery/content"), broken);

    const QString id = m_fixture.borrowOne(m_fixture.ebookIds());
    QVERIFY(!id.isEmpty());
    QTRY_VERIFY(!roleOf(id, BookListModel::BookIDRole).isNull());
    const QString title = LoanFixture::loans()->document(id).title();
    const QString failed = QStringLiteral("Could not download \"%1\"").arg(title);
    QTRY_COMPARE(m_window->statusMessage(), failed);
    QVERIFY2(m_screen->messages().size() == 1, qPrintable(m_screen->texts().join(" | ")));
    QCOMPARE(m_screen->messages().constFirst().title, QStringLiteral("Download Failed!"));
    QCOMPARE(m_screen->messages().constFirst().text, failed);
    QCOMPARE(roleOf(id, EBookAdaptor::IsBookDownloadedRole).toBool(), false);
    QCOMPARE(roleOf(id, EBookAdaptor::BookDownloadProgressRole).toInt(), 0);

    // Opening it while it is not here fetches it again.
    m_fixture.server.setPathFault(QStringLiteral("/delivery/content"), StandinFault());
    QVERIFY(!m_window->openBookForReading(id));
    QTRY_VERIFY(roleOf(id, EBookAdaptor::IsBookDownloadedRole).toBool());
    QVERIFY(m_window->openBookForReading(id));
    QVERIFY(waitForReader());
    endRun();
}

QTEST_MAIN(TestBookRoad)
#include "tst_app_bookroad.moc"
