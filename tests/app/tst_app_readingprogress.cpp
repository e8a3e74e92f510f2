// End to end against the stand-in, with two downloaded loans: a patron's bookmarks and reading
// position survive a bookmark load that fails, answers late, answers for another book or is
// replayed from the offline cache, saves that do not reach the service while another computer
// changes the service's copy, a switch from one open book to the next, and many switches in a
// row leave one reading view behind.

#include "ebook.h"
#include "ebookadaptor.h"
#include "ebookbookmarks.h"
#include "ebookbookmarksmodel.h"
#include "fileaccess.h"
#include "jsoncodec.h"
#include "korvanecallcache.h"
#include "libraryrecords.h"
#include "loantestsupport.h"
#include "pcappwindow.h"
#include "recordroom.h"
#include "screen.h"
#include "windowtestsupport.h"

#include <QDirIterator>
#include <QQuickItem>
#include <QtTest>

using namespace apptest;

namespace {

const QString GetDocument = QStringLiteral("WSDocMgmt.getDocument");
const QString ChangeProperties = QStringLiteral("WSDocMgmt.changeDocumentUserProperties");
const QString Namespace = QStringLiteral("vellox");
const QString UserProperties = QStringLiteral("userProperties");
// One bookmark with a note at the location, and the last position, at that time.
QVariantMap bookmarkMap(const QString &location, const QString &note, qint64 seconds)
{
    const QString time = QString::number(seconds);
    return {
        { QStringLiteral("bookmark_%1_note").arg(location), note },
        { QStringLiteral("bookmark_%1_name").arg(location), QStringLiteral("Chapter 1") },
        { QStringLiteral("bookmark_%1_context").arg(location), QStringLiteral("words") },
        { QStringLiteral("bookmark_%1_progress").arg(location), QStringLiteral("3") },
        { QStringLiteral("bookmark_%1_timestamp").arg(location), time },
        { QStringLiteral("lastPosition_position"), location },
        { QStringLiteral("lastPosition_timestamp"), time },
    };
}

QStringList notesOf(const QVariantMap &map)
{
    QStringList notes;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key().endsWith(QLatin1String("_note")) && !it.value().toString().isEmpty())
            notes << it.value().toString();
    }
    return notes;
}

QStringList notesOf(EBookBookmarksModel *model)
{
    QStringList notes;
    for (int row = 0; row < model->rowCount(); ++row)
        notes << model->index(row).data(EBookBookmarksModel::NoteRole).toString();
    return notes;
}

QStringList sortedNotesOf(const QVariantMap &map)
{
    QStringList notes = notesOf(map);
    notes.sort();
    return notes;
}

QStringList sortedNotesOf(EBookBookmarksModel *model)
{
    QStringList notes = notesOf(model);
    notes.sort();
    return notes;
}

// Bookmarks with long notes at that time, with the last position, as near `bytes` as a record
// stores them as they go.
QVariantMap bookmarksOfSize(qsizetype bytes, qint64 seconds)
{
    const auto sizeOf = [](const QVariantMap &m) {
        qsizetype size = 0;
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            size += EBookBookmarksModel::storedSize(it.key(), it.value());
        return size;
    };
    QVariantMap map;
    for (int i = 0;; ++i) {
        const QString location = QStringLiteral("m1:e:0:%1").arg(1000 + i);
        const QString start = QStringLiteral("kept %1 ").arg(i);
        QVariantMap more = map;
        more.insert(bookmarkMap(location, start + QString(8000, 'k'), seconds));
        if (sizeOf(more) <= bytes) {
            map = more;
            continue;
        }
        more = map;
        more.insert(bookmarkMap(location, start, seconds));
        if (sizeOf(more) < bytes)
            map.insert(bookmarkMap(location, start + QString(bytes - sizeOf(more), 'k'), seconds));
        return map;
    }
}

bool loadersAtWork()
{
    return !qApp->findChildren<EBookBookmarkLoader *>().isEmpty();
}

} // namespace

class TestReadingProgress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void unreadBookmarksAreNeverWrittenOver_data();
    void unreadBookmarksAreNeverWrittenOver();
    void editsBeforeTheLoadAreKept_data();
    void editsBeforeTheLoadAreKept();
    void editsBeforeTheLoadStayWithinTheRecord();
    void offlineAnswerIsNoLoad_data();
    void offlineAnswerIsNoLoad();
    void unsavedChangesStayMarked_data();
    void unsavedChangesStayMarked();
    void switchingBooksSavesTheOpenOne();
    void switchingBooksLeavesOneReadingView();
    void serviceCopyIsHeldToWhatARecordKeeps();

private:
    QQuickItem *qmlItem(const char *name) const;
    QList<QQuickItem *> readingViews() const;
    QQuickItem *currentView() const;
    EBook *openBook() const;
    // Opens the loan as the loans list does and waits until its first page is shown.
    bool open(const QString &id);
    // Book A, whose service copy is newer than this computer's, opened while the service's
    // bookmark load fails ("fails"), is held back ("late") or answers with book B's record
    // ("other book"); true once that load was asked for. The two stored copies of A it set are
    // given back; B's service copy holds a note "of the other book", newer than A's copies.
    bool openWhileLoadFailsOrWaits(
        const QString &load, EBook **book, QVariantMap *service, QVariantMap *local);
    void click(QQuickItem *target);
    // Clicks the open book's close button once its view has slid into place (a click during the
    // slide may land beside it); false when no book's view is shown. The close follows.
    bool clickClose();
    // Opens the book and waits until its load has read the service's copy.
    bool openAndLoad(const QString &id);
    // The probe finds the server gone, or back.
    void goOffline();
    void goOnline();
    // Another computer writes its copy of the book's bookmarks to the service.
    void writeElsewhere(const QString &id, const QVariantMap &map);
    QVariantMap serviceCopy(const QString &id);
    QVariantMap localCopy(const QString &id) const;
    void setCopies(const QString &id, const QVariantMap &service, const QVariantMap &local);
    // The book's record file, found by the book's id in it; a private value of a record file as
    // a start reads it, null when the reading refuses the record.
    QString recordFileOf(const QString &id) const;
    static QString recordValue(const QString &path, const QString &ns, const QString &key);

    LoanFixture m_fixture;
    QString m_bookA;
    QString m_bookB;
    std::unique_ptr<RecordingScreen> m_screen;
    std::unique_ptr<BoxAnswerer> m_questions;
    std::unique_ptr<PCAppWindow> m_window;
};

void TestReadingProgress::initTestCase()
{
    m_screen = std::make_unique<RecordingScreen>();
    QVERIFY(m_fixture.start());
    QVERIFY(m_fixture.signIn());
    QVERIFY(LoanFixture::reloadLoans());
    EBookAdaptor::instance();
    m_bookA = m_fixture.borrowOne(m_fixture.ebookIds());
    m_bookB = m_fixture.borrowOne(m_fixture.ebookIds(), { m_bookA });
    QVERIFY(!m_bookA.isEmpty() && !m_bookB.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(
        LoanFixture::taggedItem(m_bookA) && LoanFixture::taggedItem(m_bookB), EventWaitMs);
}

void TestReadingProgress::init()
{
    // Closing the window signs the patron out.
    QVERIFY(m_fixture.signIn());
    QVERIFY(LoanFixture::reloadLoans());
    m_fixture.server.clearFaults();
    // The question about the last read position is answered as it comes.
    m_questions = std::make_unique<BoxAnswerer>();
    m_window = std::make_unique<PCAppWindow>();
    m_window->setEReaderManager(EBookAdaptor::instance());
    QVERIFY(showMainWindow(m_window.get()));
    m_window->activateWindow();
    m_window->view()->setFocus();
}

void TestReadingProgress::cleanup()
{
    if (m_window)
        m_window->close();
    m_window.reset();
    m_questions.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!loadersAtWork(), EventWaitMs);
    m_fixture.server.clearFaults();
    m_fixture.server.releaseStalled();
    KorvaneCall::setTimeout(EventWaitMs);
    KorvaneCallTimeoutTimer::setTickInterval(KorvaneCallTimeoutTimer::DefaultTickInterval);
    if (KorvaneAccess::instance()->isCallCacheEnabled()) {
        KorvaneCallCache::release();
        KorvaneAccess::instance()->setCallCacheEnabled(false);
    }
    if (!NetworkAccessManager::instance()->isNetworkAvailable())
        goOnline();
}

void TestReadingProgress::cleanupTestCase()
{
    EBookAdaptor::destroyInstance();
}

QQuickItem *TestReadingProgress::qmlItem(const char *name) const
{
    QQuickItem *root = m_window->view()->rootObject();
    return root ? root->findChild<QQuickItem *>(QLatin1String(name)) : nullptr;
}

QList<QQuickItem *> TestReadingProgress::readingViews() const
{
    QQuickItem *root = m_window->view()->rootObject();
    return root ? root->findChildren<QQuickItem *>(QStringLiteral("eBookReader"))
                : QList<QQuickItem *>();
}

// The reading view on top of the reader tab, and its book.
QQuickItem *TestReadingProgress::currentView() const
{
    QQuickItem *tab = qmlItem("eBookPage");
    QVariant current;
    if (tab)
        QMetaObject::invokeMethod(tab, "currentItem", Q_RETURN_ARG(QVariant, current));
    auto *view = qobject_cast<QQuickItem *>(current.value<QObject *>());
    return view && view->objectName() == QLatin1String("eBookReader") ? view : nullptr;
}

bool TestReadingProgress::openWhileLoadFailsOrWaits(
    const QString &load, EBook **book, QVariantMap *service, QVariantMap *local)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    *service = bookmarkMap(QStringLiteral("m1:e:0:60"), "on the service", now - 60);
    *local = bookmarkMap(QStringLiteral("m1:e:0:20"), "on this computer", now - 600);
    setCopies(m_bookA, *service, *local);
    setCopies(m_bookB, bookmarkMap(QStringLiteral("m1:e:0:40"), "of the other book", now - 30), {});

    StandinFault fault;
    if (load == QLatin1String("fails")) {
        fault.kind = StandinFault::HttpStatus;
        fault.httpStatus = 503;
    } else if (load == QLatin1String("other book")) {
        fault.kind = StandinFault::OtherParams;
        fault.params = { DigitalLibrary::instance()->patronToken(), m_bookB };
    } else {
        // Held back until the patron has left.
        fault.kind = StandinFault::Stall;
    }
    m_fixture.server.setFault(GetDocument, fault);
    m_fixture.server.clearRequests();
    if (!open(m_bookA))
        return false;
    *book = openBook();
    return *book
        && QTest::qWaitFor(
            [this] { return !m_fixture.server.requestsFor(GetDocument).isEmpty(); }, EventWaitMs);
}

EBook *TestReadingProgress::openBook() const
{
    QQuickItem *view = currentView();
    return view ? qobject_cast<EBook *>(view->property("book").value<QObject *>()) : nullptr;
}

bool TestReadingProgress::open(const QString &id)
{
    if (!m_window->openBookForReading(id))
        return false;
    return QTest::qWaitFor(
        [this, id] {
            EBook *book = openBook();
            return book && book->loadState() == EBook::Complete && !book->pageImage().isNull()
                && m_window->eBookID() == id && m_window->currentTabIndex() == 4
                && currentView()->hasActiveFocus();
        },
        EventWaitMs);
}

bool TestReadingProgress::openAndLoad(const QString &id)
{
    if (!open(id))
        return false;
    EBookBookmarksModel *marks = openBook()->bookmarksModel();
    return QTest::qWaitFor([marks] { return marks->isLoaded() && !loadersAtWork(); }, EventWaitMs);
}

void TestReadingProgress::goOffline()
{
    NetworkAccessManager::setProbeIntervals(50, 50);
    QVERIFY(m_fixture.server.setProbeAccepting(false));
    QTRY_VERIFY_WITH_TIMEOUT(!NetworkAccessManager::instance()->isNetworkAvailable(), EventWaitMs);
}

void TestReadingProgress::goOnline()
{
    QVERIFY(m_fixture.server.setProbeAccepting(true));
    QTRY_VERIFY_WITH_TIMEOUT(NetworkAccessManager::instance()->isNetworkAvailable(), EventWaitMs);
    NetworkAccessManager::setProbeIntervals(
        NetworkAccessManager::DefaultProbeInterval, NetworkAccessManager::DefaultProbeInterval);
}

void TestReadingProgress::writeElsewhere(const QString &id, const QVariantMap &map)
{
    m_fixture.answer(
        ChangeProperties, { DigitalLibrary::instance()->patronToken(), id, false, map });
    QCOMPARE(serviceCopy(id), map);
}

void TestReadingProgress::click(QQuickItem *target)
{
    QVERIFY(target);
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_window->view(), Qt::LeftButton, {}, centre.toPoint());
}

bool TestReadingProgress::clickClose()
{
    const auto settled = [this] {
        QQuickItem *view = currentView();
        QQuickItem *tabs = qmlItem("mainView");
        return view && tabs && view->mapToScene({}).x() == tabs->mapToScene({}).x();
    };
    if (!QTest::qWaitFor(settled, EventWaitMs))
        return false;
    QQuickItem *button = currentView()->findChild<QQuickItem *>(QStringLiteral("closeButton"));
    if (!button)
        return false;
    click(button);
    return true;
}

QVariantMap TestReadingProgress::serviceCopy(const QString &id)
{
    const QString token = DigitalLibrary::instance()->patronToken();
    const QVariantMap record
        = m_fixture.server.locked([&] { return m_fixture.demo.documentRecord(id, token); });
    return record.value(UserProperties).toMap();
}

QVariantMap TestReadingProgress::localCopy(const QString &id) const
{
    DeviceLibraryItem *item = LoanFixture::taggedItem(id);
    const QString text = item ? item->privateData(Namespace, UserProperties) : QString();
    return text.isEmpty() ? QVariantMap() : JsonCodec::instance()->parseJson(text);
}

void TestReadingProgress::setCopies(
    const QString &id, const QVariantMap &service, const QVariantMap &local)
{
    m_fixture.answer(
        ChangeProperties, { DigitalLibrary::instance()->patronToken(), id, false, service });
    DeviceLibraryItem *item = LoanFixture::taggedItem(id);
    QVERIFY(item);
    item->setPrivateData(Namespace, UserProperties, JsonCodec::instance()->streamJson(local));
    QCOMPARE(serviceCopy(id), service);
    QCOMPARE(localCopy(id), local);
}

QString TestReadingProgress::recordFileOf(const QString &id) const
{
    QDirIterator it(m_fixture.documentsFolder() + QStringLiteral("Manifest"),
        { QStringLiteral("*.xml") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(id.toUtf8()))
            return file.fileName();
    }
    return QString();
}

QString TestReadingProgress::recordValue(const QString &path, const QString &ns, const QString &key)
{
    QFile file(path);
    devices::RecordState state;
    if (!file.open(QIODevice::ReadOnly) || !state.parse(file.readAll(), "contentRecord"))
        return QString();
    for (const devices::RecordValues::Element &e : std::as_const(state.values.privateData)) {
        if (e.ns == ns && e.name == key)
            return e.text;
    }
    return QString();
}

void TestReadingProgress::unreadBookmarksAreNeverWrittenOver_data()
{
    QTest::addColumn<QString>("load"); // "fails" once, answers only "late", or for "other book"
    QTest::addColumn<bool>("leaveTheTabFirst"); // the view loses the focus before it closes

    for (const char *load : { "fails", "late", "other book" }) {
        QTest::addRow("load %s, book closed", load) << load << false;
        QTest::addRow("load %s, tab left, book closed", load) << load << true;
    }
}

// Until a load has read the service's copy, nothing is written over either copy but the place
// read to, which the local copy keeps; the next load puts that place over the service's copy.
void TestReadingProgress::unreadBookmarksAreNeverWrittenOver()
{
    QFETCH(QString, load);
    QFETCH(bool, leaveTheTabFirst);

    // The service holds a bookmark made elsewhere, newer than this computer's copy.
    EBook *book = nullptr;
    QVariantMap service;
    QVariantMap local;
    QVERIFY(openWhileLoadFailsOrWaits(load, &book, &service, &local));
    const QVariantMap otherService = serviceCopy(m_bookB);
    auto *marks = book->bookmarksModel();
    if (load != QLatin1String("late")) {
        // The service is unknown, not empty: the reader shows this computer's copy.
        QTRY_VERIFY_WITH_TIMEOUT(!loadersAtWork(), EventWaitMs);
        QCOMPARE(notesOf(marks), QStringList { "on this computer" });
        QVERIFY(!marks->isLoaded());
        m_fixture.server.clearFaults();
    }
    // The question about the last read position took the window's activation along, as the
    // offscreen platform does not hand it back.
    m_window->activateWindow();
    m_window->view()->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(currentView()->hasActiveFocus(), EventWaitMs);

    // The patron reads four pages on and leaves before the bookmarks are known.
    for (int page = 0; page < 4; ++page)
        QTest::keyClick(m_window->view(), Qt::Key_Right);
    const QString readTo = book->location();
    QVERIFY(!readTo.isEmpty());
    QVERIFY(readTo != local.value("lastPosition_position").toString());
    QVERIFY(readTo != service.value("lastPosition_position").toString());
    if (leaveTheTabFirst) {
        m_window->requestTab(QStringLiteral("MyBooks"));
        QTRY_COMPARE_WITH_TIMEOUT(
            m_window->currentTabName(), QStringLiteral("MyBooks"), EventWaitMs);
        m_window->requestTab(QStringLiteral("EBook"));
        QTRY_COMPARE_WITH_TIMEOUT(m_window->currentTabIndex(), 4, EventWaitMs);
    }
    QVERIFY(clickClose());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->eBookFileName(), QString(), EventWaitMs);
    m_fixture.server.clearFaults();
    m_fixture.server.releaseStalled();

    QVERIFY(m_fixture.server.requestsFor(ChangeProperties).isEmpty());
    QCOMPARE(serviceCopy(m_bookA), service);
    QCOMPARE(notesOf(localCopy(m_bookA)), QStringList { "on this computer" });
    QCOMPARE(localCopy(m_bookA).value("lastPosition_position").toString(), readTo);
    QCOMPARE(serviceCopy(m_bookB), otherService);
    QVERIFY(localCopy(m_bookB).isEmpty());

    // The next normal open finds the newer copy, the service's bookmark, and the place read to.
    // A load that does not reach the service shows this computer's copy alone, rightly: that is
    // told apart here.
    QTRY_VERIFY_WITH_TIMEOUT(!loadersAtWork(), EventWaitMs);
    QVERIFY(open(m_bookA));
    book = openBook();
    marks = book->bookmarksModel();
    QTRY_VERIFY_WITH_TIMEOUT(
        marks->isLoaded() || (marks->rowCount() > 0 && !loadersAtWork()), EventWaitMs);
    QVERIFY2(marks->isLoaded(), "the reopened book's load did not get the service's answer");
    QCOMPARE(notesOf(marks), QStringList { "on the service" });
    QTRY_COMPARE_WITH_TIMEOUT(book->location(), readTo, EventWaitMs);

    // Closed now, both copies hold the service's bookmark and the place read to.
    QVERIFY(clickClose());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->eBookFileName(), QString(), EventWaitMs);
    for (const QVariantMap &copy : { serviceCopy(m_bookA), localCopy(m_bookA) }) {
        QCOMPARE(notesOf(copy), QStringList { "on the service" });
        QCOMPARE(copy.value("lastPosition_position").toString(), readTo);
    }
}

void TestReadingProgress::editsBeforeTheLoadAreKept_data()
{
    // "fails"; answers "late", after a reload has read the service; or stays "unanswered"
    QTest::addColumn<QString>("load");
    QTest::addColumn<QStringList>("local"); // the notes of the local copy after the book closed
    QTest::addColumn<QStringList>("service"); // likewise of the service's copy
    QTest::addColumn<QStringList>("reopened"); // the notes shown when the book opens again

    const QString onService = QStringLiteral("on the service");
    const QString onComputer = QStringLiteral("on this computer");
    const QString added = QStringLiteral("added meanwhile");
    // Without the service's answer only the local copy takes the bookmark; the service's copy
    // stays as it is. The next load finds the service's copy the newer one and puts the patron's
    // bookmark over it.
    QTest::newRow("load fails") << "fails" << QStringList { added, onComputer }
                                << QStringList { onService } << QStringList { added, onService };
    // The patron leaves while the load waits: the bookmark goes into the local copy alone.
    QTest::newRow("load late, book closed first")
        << "unanswered" << QStringList { added, onComputer } << QStringList { onService }
        << QStringList { added, onService };
    // The reload lands on the newer copy, the service's, and keeps the patron's bookmark.
    QTest::newRow("load late") << "late" << QStringList { added, onService }
                               << QStringList { added, onService }
                               << QStringList { added, onService };
}

// Bookmarks the patron makes before the stored ones are known are neither dropped by the load
// that lands later nor lost when the book closes first.
void TestReadingProgress::editsBeforeTheLoadAreKept()
{
    QFETCH(QString, load);
    QFETCH(QStringList, local);
    QFETCH(QStringList, service);
    QFETCH(QStringList, reopened);

    EBook *book = nullptr;
    QVariantMap serviceMap;
    QVariantMap localMap;
    QVERIFY(openWhileLoadFailsOrWaits(load, &book, &serviceMap, &localMap));
    auto *marks = book->bookmarksModel();
    if (load == QLatin1String("fails"))
        QTRY_VERIFY_WITH_TIMEOUT(!loadersAtWork(), EventWaitMs);
    else
        QVERIFY(loadersAtWork());

    // A bookmark a few pages on, as the Add Bookmark dialog makes it.
    QTest::keyClick(m_window->view(), Qt::Key_Right);
    QTest::keyClick(m_window->view(), Qt::Key_Right);
    QVERIFY(QMetaObject::invokeMethod(marks, "addBookmark",
        Q_ARG(QString, book->currentBookmarkLocation()), Q_ARG(QString, "added meanwhile")));
    QVERIFY(m_fixture.server.requestsFor(ChangeProperties).isEmpty());

    if (load == QLatin1String("late")) {
        // A reload, as the book's details make, reads the service while the first load waits.
        m_fixture.server.clearFaults();
        m_window->setReloadBookmarksOnly(true);
        m_window->loadBookmarks(m_bookA, currentView()->property("item").value<QObject *>());
        QTRY_COMPARE_WITH_TIMEOUT(sortedNotesOf(marks), reopened, EventWaitMs);
        // The first load's answer never comes.
        m_fixture.server.releaseStalled();
        QTRY_VERIFY_WITH_TIMEOUT(!loadersAtWork(), EventWaitMs);
    }
    // Shown meanwhile: what the local copy keeps.
    if (load != QLatin1String("unanswered"))
        QCOMPARE(sortedNotesOf(marks), local);

    QVERIFY(clickClose());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->eBookFileName(), QString(), EventWaitMs);
    m_fixture.server.clearFaults();
    m_fixture.server.releaseStalled();
    QCOMPARE(sortedNotesOf(localCopy(m_bookA)), local);
    QCOMPARE(sortedNotesOf(serviceCopy(m_bookA)), service);
    if (load != QLatin1String("late")) {
        QVERIFY(m_fixture.server.requestsFor(ChangeProperties).isEmpty());
        QCOMPARE(serviceCopy(m_bookA), serviceMap);
    }

    QTRY_VERIFY_WITH_TIMEOUT(!loadersAtWork(), EventWaitMs);
    QVERIFY(open(m_bookA));
    marks = openBook()->bookmarksModel();
    QTRY_VERIFY_WITH_TIMEOUT(marks->isLoaded(), EventWaitMs);
    QCOMPARE(sortedNotesOf(marks), reopened);

    // Closed again, both copies hold what was shown: no bookmark of either is lost.
    QVERIFY(clickClose());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->eBookFileName(), QString(), EventWaitMs);
    QCOMPARE(sortedNotesOf(localCopy(m_bookA)), reopened);
    QCOMPARE(sortedNotesOf(serviceCopy(m_bookA)), reopened);
}

// A record read leaves room for what this program writes into it, the bookmarks at their bound
// among it. Bookmarks the patron makes before the service's copy is known go into the local copy
// beside those it holds: there too they are kept, or the patron is told there is no room; none
// is left out of the record in silence.
void TestReadingProgress::editsBeforeTheLoadStayWithinTheRecord()
{
    QTest::failOnWarning(QRegularExpression("left out|not written"));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Another program's values take what a record may hold beside that room.
    const QString other = QStringLiteral("urn:other");
    const auto restore = qScopeGuard([this, other] {
        if (DeviceLibraryItem *item = LoanFixture::taggedItem(m_bookA))
            item->setPrivateData(other, QStringLiteral("notes"), QString());
    });
    DeviceLibraryItem *item = LoanFixture::taggedItem(m_bookA);
    QVERIFY(item);
    const QString notes(
        devices::FileAccess::kSmallFileLimit - devices::RecordRoom::bytes(false) - 2048,
        QLatin1Char('o'));
    item->setPrivateData(other, QStringLiteral("notes"), notes);
    // This computer's copy holds bookmarks up to a little below the bound.
    const QVariantMap local
        = bookmarksOfSize(EBookBookmarksModel::kMaxStoredMapSize - 9000, now - 600);
    setCopies(m_bookA, bookmarkMap(QStringLiteral("m1:e:0:60"), "on the service", now - 60), local);
    const QString path = recordFileOf(m_bookA);
    QVERIFY(!path.isEmpty());
    // As a start reads the record: with that room.
    QTRY_COMPARE_WITH_TIMEOUT(
        recordValue(path, other, QStringLiteral("notes")), notes, EventWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(sortedNotesOf(JsonCodec::instance()->parseJson(
                                  recordValue(path, Namespace, UserProperties))),
        sortedNotesOf(local), EventWaitMs);

    // The service does not answer; the patron bookmarks many places with long notes.
    StandinFault fault;
    fault.kind = StandinFault::Stall;
    m_fixture.server.setFault(GetDocument, fault);
    m_fixture.server.clearRequests();
    QVERIFY(open(m_bookA));
    QTRY_VERIFY_WITH_TIMEOUT(!m_fixture.server.requestsFor(GetDocument).isEmpty(), EventWaitMs);
    EBookBookmarksModel *marks = openBook()->bookmarksModel();
    QVERIFY(!marks->isLoaded());
    QStringList added;
    int refused = 0;
    for (const int length : { 8000, 1000, 100 }) {
        for (bool made = true; made;) {
            const QString note
                = QStringLiteral("added %1 ").arg(added.size()) + QString(length, 'a');
            QVERIFY(QMetaObject::invokeMethod(marks, "addBookmark", Q_RETURN_ARG(bool, made),
                Q_ARG(QString, QStringLiteral("m1:e:1:%1").arg(added.size() + refused)),
                Q_ARG(QString, note)));
            if (made) {
                added << note;
            } else {
                // Told, in the dialog that stays open.
                QVERIFY(!marks->refusal().isEmpty());
                ++refused;
            }
        }
    }
    QVERIFY(!added.isEmpty());
    QVERIFY(refused > 0);
    // A note made longer likewise.
    const int row = marks->rowOf(QStringLiteral("m1:e:1:0"), -1);
    QVERIFY(row >= 0);
    const QString longer = added.front() + QString(1000, 'l');
    bool changed = false;
    QVERIFY(QMetaObject::invokeMethod(marks, "changeBookmarkNote", Q_RETURN_ARG(bool, changed),
        Q_ARG(int, row), Q_ARG(QString, longer)));
    if (changed)
        added.front() = longer;
    else
        QVERIFY(!marks->refusal().isEmpty());
    QVERIFY(clickClose());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->eBookFileName(), QString(), EventWaitMs);
    m_fixture.server.clearFaults();
    m_fixture.server.releaseStalled();

    // Every bookmark kept and every one made, in the record as the next start reads it.
    QStringList all = notesOf(local) + added;
    all.sort();
    QCOMPARE(sortedNotesOf(localCopy(m_bookA)), all);
    QTRY_COMPARE_WITH_TIMEOUT(sortedNotesOf(JsonCodec::instance()->parseJson(
                                  recordValue(path, Namespace, UserProperties))),
        all, EventWaitMs);
    QCOMPARE(recordValue(path, other, QStringLiteral("notes")), notes);
}

void TestReadingProgress::offlineAnswerIsNoLoad_data()
{
    QTest::addColumn<bool>("cache"); // the offline reply cache is on, as the program has it

    QTest::newRow("offline cache on") << true;
    QTest::newRow("offline cache off") << false;
}

// Offline, the service's copy is unknown even when the cache holds an earlier answer about it:
// a bookmark added then goes onto the service's copy as another computer has left it meanwhile.
void TestReadingProgress::offlineAnswerIsNoLoad()
{
    QFETCH(bool, cache);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (cache) {
        KorvaneAccess::instance()->setDirectory(
            QDir(m_fixture.dataPath() + QStringLiteral("/qml_pc_updates")));
        KorvaneAccess::instance()->setCallCacheEnabled(true);
    }

    // Book A is read online; its service copy's answer goes into the cache.
    const QVariantMap read = bookmarkMap(QStringLiteral("m1:e:0:20"), "read online", now - 3600);
    setCopies(m_bookA, read, read);
    QVERIFY(openAndLoad(m_bookA));
    if (cache) {
        const QVariantMap request { { "method", GetDocument },
            { "params", QVariantList { DigitalLibrary::instance()->patronToken(), m_bookA } } };
        QVERIFY(!KorvaneCallCache::instance()
                     ->storedReply(JsonCodec::instance()->streamJson(request).toUtf8())
                     .isEmpty());
    }
    QVERIFY(clickClose());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->eBookFileName(), QString(), EventWaitMs);
    // The reading was an hour ago; both copies are as it left them.
    setCopies(m_bookA, read, read);

    // Another computer adds a bookmark; then the network goes.
    QVariantMap elsewhere = read;
    elsewhere.insert(bookmarkMap(QStringLiteral("m1:e:0:60"), "other computer", now - 1800));
    writeElsewhere(m_bookA, elsewhere);
    goOffline();
    m_fixture.server.clearRequests();

    // Offline the reader shows this computer's copy, and the patron adds a bookmark.
    QVERIFY(open(m_bookA));
    EBook *book = openBook();
    QTRY_VERIFY_WITH_TIMEOUT(!loadersAtWork(), EventWaitMs);
    QCOMPARE(notesOf(book->bookmarksModel()), QStringList { "read online" });
    m_window->activateWindow();
    m_window->view()->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(currentView()->hasActiveFocus(), EventWaitMs);
    QTest::keyClick(m_window->view(), Qt::Key_Right);
    QTest::keyClick(m_window->view(), Qt::Key_Right);
    QVERIFY(QMetaObject::invokeMethod(book->bookmarksModel(), "addBookmark",
        Q_ARG(QString, book->currentBookmarkLocation()), Q_ARG(QString, "added offline")));
    QVERIFY(clickClose());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->eBookFileName(), QString(), EventWaitMs);
    // Nothing reached the service, nor was a change taken as done.
    QVERIFY(m_fixture.server.requestsFor(GetDocument).isEmpty());
    QVERIFY(m_fixture.server.requestsFor(ChangeProperties).isEmpty());
    QCOMPARE(serviceCopy(m_bookA), elsewhere);

    // Back online, the next open shows all three bookmarks, and both copies keep them.
    goOnline();
    const QStringList all { "added offline", "other computer", "read online" };
    QVERIFY(openAndLoad(m_bookA));
    QCOMPARE(sortedNotesOf(openBook()->bookmarksModel()), all);
    QVERIFY(clickClose());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->eBookFileName(), QString(), EventWaitMs);
    QCOMPARE(sortedNotesOf(serviceCopy(m_bookA)), all);
    QCOMPARE(sortedNotesOf(localCopy(m_bookA)), all);
}

void TestReadingProgress::unsavedChangesStayMarked_data()
{
    // How the saves fail while the book is open: "offline", "dropped" connection, "server
    // error", or "no answer" until the call's time-out
    QTest::addColumn<QString>("failure");
    // Another computer changes the service's copy meanwhile, with a time "later" than this
    // computer's last change or "earlier" (but after the copy this computer had read)
    QTest::addColumn<QString>("elsewhere");

    for (const char *failure : { "offline", "dropped", "server error", "no answer" }) {
        for (const char *elsewhere : { "later", "earlier" })
            QTest::addRow("%s, changed elsewhere %s", failure, elsewhere) << failure << elsewhere;
    }
}

// A bookmark and a place read to whose saves fail after a good load stay marked in the local
// copy: the next load lays them over the service's copy, whichever of the two is newer, and
// keeps what another computer wrote there meanwhile.
void TestReadingProgress::unsavedChangesStayMarked()
{
    QFETCH(QString, failure);
    QFETCH(QString, elsewhere);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QVariantMap read = bookmarkMap(QStringLiteral("m1:e:0:20"), "read before", now - 3600);
    setCopies(m_bookA, read, read);

    QVERIFY(openAndLoad(m_bookA));
    EBook *book = openBook();
    m_window->activateWindow();
    m_window->view()->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(currentView()->hasActiveFocus(), EventWaitMs);
    QTest::keyClick(m_window->view(), Qt::Key_Right);
    // Where the other computer reads to.
    const QString readElsewhere = book->location();

    StandinFault fault;
    if (failure == QLatin1String("offline")) {
        goOffline();
    } else if (failure == QLatin1String("dropped")) {
        fault.kind = StandinFault::DropConnection;
    } else if (failure == QLatin1String("server error")) {
        fault.kind = StandinFault::HttpStatus;
        fault.httpStatus = 503;
    } else {
        fault.kind = StandinFault::Stall;
        // About the time-out: the save is never answered.
        KorvaneCall::setTimeout(500);
        KorvaneCallTimeoutTimer::setTickInterval(100);
    }
    m_fixture.server.setFault(ChangeProperties, fault);
    m_fixture.server.clearRequests();

    // The patron reads on, adds a bookmark and closes the book; no save reaches the service.
    QTest::keyClick(m_window->view(), Qt::Key_Right);
    QTest::keyClick(m_window->view(), Qt::Key_Right);
    QVERIFY(QMetaObject::invokeMethod(book->bookmarksModel(), "addBookmark",
        Q_ARG(QString, book->currentBookmarkLocation()), Q_ARG(QString, "added meanwhile")));
    QTest::keyClick(m_window->view(), Qt::Key_Right);
    const QString readTo = book->location();
    QVERIFY(readTo != readElsewhere);
    QVERIFY(clickClose());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->eBookFileName(), QString(), EventWaitMs);
    // A save that went out may have been taken, unknown to this computer; offline none went.
    if (failure == QLatin1String("offline"))
        QCOMPARE(serviceCopy(m_bookA), read);
    else
        QVERIFY(!m_fixture.server.requestsFor(ChangeProperties).isEmpty());
    QCOMPARE(sortedNotesOf(localCopy(m_bookA)), QStringList({ "added meanwhile", "read before" }));

    // Another computer, which had read the copy before this one's change, adds a bookmark and
    // reads elsewhere; then the saves work again.
    const bool later = elsewhere == QLatin1String("later");
    QVariantMap other = read;
    other.insert(bookmarkMap(QStringLiteral("m1:e:0:60"), "other computer",
        later ? QDateTime::currentSecsSinceEpoch() + 600 : now - 1800));
    other.insert(QStringLiteral("lastPosition_position"), readElsewhere);
    writeElsewhere(m_bookA, other);
    m_fixture.server.clearFaults();
    m_fixture.server.releaseStalled();
    KorvaneCall::setTimeout(EventWaitMs);
    KorvaneCallTimeoutTimer::setTickInterval(KorvaneCallTimeoutTimer::DefaultTickInterval);
    if (failure == QLatin1String("offline"))
        goOnline();

    // The next open shows every bookmark, at the place read to last.
    const QStringList all { "added meanwhile", "other computer", "read before" };
    QVERIFY(openAndLoad(m_bookA));
    book = openBook();
    QCOMPARE(sortedNotesOf(book->bookmarksModel()), all);
    QTRY_COMPARE_WITH_TIMEOUT(book->location(), later ? readElsewhere : readTo, EventWaitMs);

    // Saved, the two copies are alike and hold it all.
    QVERIFY(clickClose());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->eBookFileName(), QString(), EventWaitMs);
    QCOMPARE(sortedNotesOf(serviceCopy(m_bookA)), all);
    QCOMPARE(localCopy(m_bookA), serviceCopy(m_bookA));
}

void TestReadingProgress::switchingBooksSavesTheOpenOne()
{
    setCopies(m_bookA, {}, {});
    setCopies(m_bookB, {}, {});
    m_fixture.server.clearRequests();
    QVERIFY(open(m_bookA));
    QTRY_VERIFY_WITH_TIMEOUT(!m_fixture.server.requestsFor(GetDocument).isEmpty(), EventWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!loadersAtWork(), EventWaitMs);
    EBook *book = openBook();

    // A bookmark, then on: the place read to is saved only when the book closes.
    QTest::keyClick(m_window->view(), Qt::Key_Right);
    QVERIFY(QMetaObject::invokeMethod(
        book->bookmarksModel(), "bookmark", Q_ARG(QString, QStringLiteral("mine"))));
    QTest::keyClick(m_window->view(), Qt::Key_Right);
    const QString readTo = book->location();
    QVERIFY(!readTo.isEmpty());
    QVERIFY(serviceCopy(m_bookA).value("lastPosition_position").toString() != readTo);

    // Another book opens over it, as Read in a details dialog does.
    QVERIFY(open(m_bookB));

    const QVariantMap serviceA = serviceCopy(m_bookA);
    const QVariantMap localA = localCopy(m_bookA);
    QCOMPARE(serviceA.value("lastPosition_position").toString(), readTo);
    QCOMPARE(notesOf(serviceA), QStringList { "mine" });
    QCOMPARE(localA.value("lastPosition_position").toString(), readTo);
    QCOMPARE(notesOf(localA), QStringList { "mine" });
    // Nothing of the first book under the second one's id.
    QTRY_VERIFY_WITH_TIMEOUT(!loadersAtWork(), EventWaitMs);
    for (const QVariantMap &copy : { serviceCopy(m_bookB), localCopy(m_bookB) }) {
        QVERIFY(notesOf(copy).isEmpty());
        QVERIFY(copy.value("lastPosition_position").toString() != readTo);
    }
}

void TestReadingProgress::switchingBooksLeavesOneReadingView()
{
    QList<QPointer<EBook>> books;
    for (int i = 0; i < 6; ++i) {
        QVERIFY2(open(i % 2 ? m_bookB : m_bookA), qPrintable(QString::number(i)));
        books << openBook();
    }
    QTRY_COMPARE_WITH_TIMEOUT(readingViews().size(), 1, EventWaitMs);
    for (int i = 0; i < 5; ++i)
        QVERIFY(!books.at(i) || books.at(i)->loadState() != EBook::Complete);
    QCOMPARE(books.last()->loadState(), EBook::Complete);

    QVERIFY(clickClose());
    QTRY_COMPARE_WITH_TIMEOUT(readingViews().size(), 0, EventWaitMs);
    QVERIFY(!books.last() || books.last()->loadState() != EBook::Complete);
}

// The service's copy may hold far more than a library record keeps: read once, it leaves a
// record that the next start still reads, with the bookmark and the start of its note.
void TestReadingProgress::serviceCopyIsHeldToWhatARecordKeeps()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString huge(1100 * 1000, QLatin1Char('n'));
    setCopies(m_bookA, bookmarkMap(QStringLiteral("m1:e:0:60"), huge, now - 60), {});
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression("^bookmark texts over their length limit, cut: 1$"));
    QVERIFY(open(m_bookA));
    EBook *book = openBook();
    QVERIFY(book);
    auto *marks = book->bookmarksModel();
    QTRY_VERIFY_WITH_TIMEOUT(marks->isLoaded() && marks->rowCount() == 1, EventWaitMs);
    QVERIFY(clickClose());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->eBookFileName(), QString(), EventWaitMs);

    const QStringList notes = notesOf(localCopy(m_bookA));
    QCOMPARE(notes.size(), 1);
    QVERIFY(notes.front().size() >= 1000);
    QVERIFY(notes.front().size() < huge.size());
    QVERIFY(huge.startsWith(notes.front()));
    // The record file as the next start finds it.
    const auto recordFile = [this] {
        QDirIterator it(m_fixture.documentsFolder(), { QStringLiteral("*.xml") }, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray text = file.readAll();
                if (text.contains(m_bookA.toUtf8()) && text.contains("m1:e:0:60"))
                    return file.fileName();
            }
        }
        return QString();
    };
    QString path;
    QTRY_VERIFY_WITH_TIMEOUT(!(path = recordFile()).isEmpty(), EventWaitMs);
    QVERIFY(QFileInfo(path).size() <= devices::FileAccess::kSmallFileLimit);
    // The service's copy keeps the whole note for the patron's other computers.
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_fixture.server.requestsFor(ChangeProperties).isEmpty(), EventWaitMs);
    QCOMPARE(
        serviceCopy(m_bookA).value(QStringLiteral("bookmark_m1:e:0:60_note")).toString(), huge);
}

QTEST_MAIN(TestReadingProgress)
#include "tst_app_readingprogress.moc"
