#include "demoshelf.h"
#include "ebookadaptor.h"
#include "loantestsupport.h"
#include "mybooks.h"
#include "notificationfeed.h"
#include "pcappwindow.h"
#include "qmldialog.h"
#include "screen.h"
#include "twitterfeed.h"
#include "windowtestsupport.h"

#include <QPointer>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTimer>

#include <functional>

using namespace apptest;

namespace {

// Searches the visual tree too: the rows of a list view have no QObject parent.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (auto *found = root->findChild<QQuickItem *>(name))
        return found;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

// The My Books tab end to end: a patron of the demo library with loans, holds, a reservation,
// wishes and a returned book; the shelf, the hold list and the buttons of the page, and each list
// page opened and closed with real mouse clicks.
class TestMyBooks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void shelfShowsLoans();
    void pageShowsHoldsAndCounts();
    void listPages_data();
    void listPages();
    void loanRowShowsItsBookDetails();
    void loanDownloadsAndOpens();

private:
    QQuickItem *item(const QString &name) const
    {
        return findItem(m_window->view()->rootObject(), name);
    }
    void click(QQuickItem *target);
    // A property of a part of a loan on the shelf, looked up afresh: the rows are made again
    // whenever the loans reload. Invalid while the part is not there.
    QVariant shelfRead(const QString &id, const char *part, const char *property) const
    {
        QQuickItem *found = findItem(
            findItem(item(QStringLiteral("myBooksPage")), QStringLiteral("shelfLoan_") + id),
            QString::fromLatin1(part));
        return found ? found->property(property) : QVariant();
    }
    // Waits until the tab's stack shows the page at that index and has stopped sliding.

    LoanFixture m_standin;
    DemoShelf m_shelf;
    std::unique_ptr<RecordingScreen> m_boxes;
    std::unique_ptr<PCAppWindow> m_window;
};

void TestMyBooks::initTestCase()
{
    QVERIFY(m_standin.start());
    m_shelf = m_standin.server.locked([this] {
        return fillDemoShelf(m_standin.demo, QStringLiteral("1001"), QStringLiteral("10010002"),
            QStringLiteral("2222"), QStringLiteral("10010003"), QStringLiteral("3333"));
    });
    QVERIFY(m_shelf.isComplete());
    m_boxes = std::make_unique<RecordingScreen>();
    // The e-book's download waits until the test lets it go.
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    m_standin.server.setPathFault(QStringLiteral("/delivery/content"), stall);
    EBookAdaptor::instance();
    QVERIFY(m_standin.signIn());

    // The tab's pages load without a single warning.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/QML/")));
    m_window = std::make_unique<PCAppWindow>();
    m_window->setEReaderManager(EBookAdaptor::instance());
    QVERIFY(showMainWindow(m_window.get()));
    click(item(QStringLiteral("myBooksTab")));
    QTRY_COMPARE(m_window->currentTabName(), QStringLiteral("MyBooks"));
    QTRY_COMPARE(item(QStringLiteral("mainView"))->property("contentX").toReal(),
        3 * item(QStringLiteral("mainView"))->width());
}

void TestMyBooks::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/QML/")));
    m_boxes->clear();
}

void TestMyBooks::cleanupTestCase()
{
    m_standin.server.setPathFault(QStringLiteral("/delivery/content"), StandinFault());
    m_standin.server.releaseStalled();
    EBookAdaptor::instance()->stopDownloads();
    m_window.reset();
    m_boxes.reset();
}

void TestMyBooks::click(QQuickItem *target)
{
    QVERIFY(target);
    QVERIFY(target->isVisible());
    const QPoint centre
        = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mouseMove(m_window->view(), centre);
    QTest::mousePress(m_window->view(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(m_window->view(), Qt::LeftButton, Qt::NoModifier, centre, 20);
}

void TestMyBooks::shelfShowsLoans()
{
    QQuickItem *page = item(QStringLiteral("myBooksPage"));
    QVERIFY(page);
    const QString ebook = m_shelf.loans.at(0);
    const QString audiobook = m_shelf.loans.at(1);
    for (const QString &id : m_shelf.loans) {
        // Fourteen days of lending in this library.
        QTRY_VERIFY2(shelfRead(id, "shelfDaysLeft", "text")
                         .toString()
                         .contains(QRegularExpression(QStringLiteral("^1[34] Day\\(s\\) left$"))),
            qPrintable(shelfRead(id, "shelfDaysLeft", "text").toString()));
        // No e-reader: no transfer offered, and the header says nothing of a device.
        QCOMPARE(shelfRead(id, "shelfTransferButton", "visible"), QVariant(false));
    }
    QVERIFY(!findItem(page, QStringLiteral("deviceName"))->isVisible());
    // The e-book is on its way: dimmed, with its progress on the cover.
    QTRY_COMPARE(shelfRead(ebook, "downloadProgress", "visible"), QVariant(true));
    QCOMPARE(shelfRead(ebook, "shelfCover", "opacity").toReal(), 0.5);
    QCOMPARE(shelfRead(audiobook, "downloadProgress", "visible"), QVariant(false));
    // An audiobook is never dimmed, and bears the headphones.
    QCOMPARE(shelfRead(audiobook, "shelfCover", "opacity").toReal(), 1.0);
    QCOMPARE(shelfRead(audiobook, "audioBadge", "visible"), QVariant(true));
    QVERIFY(!findItem(page, QStringLiteral("audioTooltip"))->isVisible());

    // The content comes now.
    m_standin.server.setPathFault(QStringLiteral("/delivery/content"), StandinFault());
    m_standin.server.releaseStalled();
}

void TestMyBooks::pageShowsHoldsAndCounts()
{
    QQuickItem *page = item(QStringLiteral("myBooksPage"));
    QQuickItem *holds = findItem(page, QStringLiteral("pageHoldList"));
    QVERIFY(holds);
    const QString held = m_shelf.holds.first();
    const QString reserved = m_shelf.reservations.first();
    QTRY_VERIFY(findItem(holds, QStringLiteral("holdRow_") + held));
    QTRY_VERIFY(findItem(holds, QStringLiteral("holdRow_") + reserved));
    QCOMPARE(findItem(holds, QStringLiteral("listTitle"))->property("text").toString(),
        QStringLiteral("Hold List"));
    // The page's hold list has no sort control, but its rows keep their buttons.
    QVERIFY(!findItem(holds, QStringLiteral("sortControl"))->isVisible());
    QVERIFY(findItem(page, QStringLiteral("showAllHolds"))->isVisible());

    // The rows may be made again whenever the list reloads: look them up at every read.
    const auto read = [&](const QString &id, const char *child, const char *property) {
        QQuickItem *part = findItem(
            findItem(holds, QStringLiteral("holdRow_") + id), QString::fromLatin1(child));
        return part ? part->property(property) : QVariant();
    };
    QTRY_COMPARE(read(held, "statusButton", "buttonText").toString(),
        QStringLiteral("Remove From Hold List"));
    QTRY_VERIFY(read(held, "availableHint", "visible").toBool());
    QVERIFY(!read(held, "expiryHint", "visible").toBool());
    QVERIFY(
        read(held, "availableHint", "text").toString().startsWith(QStringLiteral("Available in ")));

    // A reservation can be borrowed now: only the days left to do so show.
    QTRY_COMPARE(read(reserved, "statusButton", "buttonText").toString(), QStringLiteral("Borrow"));
    QTRY_VERIFY(read(reserved, "expiryHint", "visible").toBool());
    QVERIFY(!read(reserved, "availableHint", "visible").toBool());
    const QString expiry = read(reserved, "expiryHint", "text").toString();
    QVERIFY2(expiry.contains(QRegularExpression(QStringLiteral("^Expires in \\d+ day\\(s\\)$"))),
        qPrintable(expiry));

    // The buttons' second lines: the wishes, and the reservation's notice among the messages.
    QQuickItem *wishes = findItem(page, QStringLiteral("wishListButton"));
    QTRY_COMPARE(wishes->property("countText").toString(), QStringLiteral("2 Books"));
    QQuickItem *messages = findItem(page, QStringLiteral("messageCenterButton"));
    const auto *feed = DigitalLibrary::instance()->myBooks()->notificationFeed();
    QTRY_VERIFY(feed->unreadMessageCount() > 0);
    QTRY_COMPARE(messages->property("countText").toString(),
        QString::number(feed->unreadMessageCount())
            + (feed->unreadMessageCount() == 1 ? QStringLiteral(" message, ")
                                               : QStringLiteral(" messages, "))
            + QString::number(DigitalLibrary::instance()->myBooks()->twitterFeed()->size())
            + QStringLiteral(" tweets"));
    QQuickItem *history = findItem(page, QStringLiteral("historyButton"));
    QVERIFY(history->isEnabled());
}

void TestMyBooks::listPages_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("pageName");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("rowPrefix");
    QTest::addColumn<QStringList>("rows");

    const DemoShelf shelf = m_shelf;
    QTest::newRow("loans") << "listViewButton"
                           << "loanedBooksListViewPage"
                           << "Currently Reading"
                           << "loanRow_" << shelf.loans;
    QTest::newRow("holds") << "showAllHolds"
                           << "holdListViewPage"
                           << "Hold List"
                           << "holdRow_" << (shelf.holds + shelf.reservations);
    QTest::newRow("wishes") << "wishListButton"
                            << "wishListViewPage"
                            << "Suggestion List"
                            << "bookRow_" << shelf.wishes;
    QTest::newRow("history") << "historyButton"
                             << "historyListViewPage"
                             << "Reading History"
                             << "historyRow_" << (shelf.history + shelf.loans);
}

void TestMyBooks::listPages()
{
    QFETCH(QString, opener);
    QFETCH(QString, pageName);
    QFETCH(QString, title);
    QFETCH(QString, rowPrefix);
    QFETCH(QStringList, rows);

    QQuickItem *myBooks = item(QStringLiteral("myBooksPage"));
    QTRY_VERIFY(findItem(myBooks, opener) && findItem(myBooks, opener)->isVisible());
    click(findItem(myBooks, opener));
    QVERIFY(myBooksStackSettlesAt(m_window.get(), 1));
    QPointer<QQuickItem> page = item(pageName);
    QVERIFY(page);
    QCOMPARE(findItem(page, QStringLiteral("pageTitle"))->property("text").toString(), title);
    for (const QString &id : rows)
        QTRY_VERIFY2(findItem(page, rowPrefix + id), qPrintable(rowPrefix + id));
    QVERIFY2(m_boxes->messages().isEmpty(), qPrintable(m_boxes->texts().join(QLatin1Char(';'))));

    click(findItem(page, QStringLiteral("backButton")));
    QVERIFY(myBooksStackSettlesAt(m_window.get(), 0));
    // The page goes once the stack has slid back.
    QTRY_VERIFY(!page);
}

void TestMyBooks::loanRowShowsItsBookDetails()
{
    // A loan's row opens the catalogue's details of its book: cover, facts and similar books.
    const QString ebook = m_shelf.loans.at(0);
    const QString bookTitle = m_standin.server.locked([&] {
        const demo::DemoData &data = m_standin.demo.data();
        return data.documents.at(data.documentIndex(ebook)).title;
    });
    QQuickItem *myBooks = item(QStringLiteral("myBooksPage"));
    click(findItem(myBooks, QStringLiteral("listViewButton")));
    QVERIFY(myBooksStackSettlesAt(m_window.get(), 1));
    QPointer<QQuickItem> page = item(QStringLiteral("loanedBooksListViewPage"));
    QQuickItem *row = nullptr;
    QTRY_VERIFY((row = findItem(page, QStringLiteral("loanRow_") + ebook)) != nullptr);
    m_standin.server.clearRequests();

    bool seen = false;
    QString title;
    bool coverShown = false;
    int similar = -1;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QMLDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QLatin1String("bookDetailsDialog")
            || !dialog->isVisible())
            return;
        poll.stop();
        QQuickItem *root = dialog->view()->rootObject();
        QQuickItem *content = findItem(root, QStringLiteral("detailsContent"));
        if (QTest::qWaitFor([&] { return content && content->isVisible(); }, EventWaitMs))
            title = findItem(root, QStringLiteral("detailsTitle"))->property("text").toString();
        QQuickItem *cover
            = findItem(findItem(root, QStringLiteral("detailsCover")), QStringLiteral("bookCover"));
        coverShown = QTest::qWaitFor(
            [&] { return cover && cover->property("hasCoverImage").toBool(); }, EventWaitMs);
        QQuickItem *list = findItem(root, QStringLiteral("similarList"));
        QQuickItem *status = findItem(root, QStringLiteral("similarStatus"));
        if (QTest::qWaitFor([&] { return list->property("count").toInt() > 0; }, EventWaitMs)
            && !status->isVisible())
            similar = list->property("count").toInt();
        seen = true;
        dialog->reject();
    });
    poll.start(20);
    // On the row, away from its buttons.
    click(findItem(row, QStringLiteral("rowTitle")));
    QTRY_VERIFY_WITH_TIMEOUT(seen, 3 * EventWaitMs);
    QCOMPARE(title, bookTitle);
    QVERIFY(coverShown);
    QVERIFY(similar > 0);
    // The service was asked about the book by the id its catalogue knows.
    for (const StandinRequest &request : m_standin.server.requests()) {
        if (request.rpcMethod == QLatin1String("WSDocMgmt.getDocument")
            || request.rpcMethod == QLatin1String("WSDocMgmt.getDocumentsRelatedToDocument"))
            QCOMPARE(request.params.value(1).toString(), ebook);
    }

    click(findItem(page, QStringLiteral("backButton")));
    QVERIFY(myBooksStackSettlesAt(m_window.get(), 0));
}

void TestMyBooks::loanDownloadsAndOpens()
{
    const QString ebook = m_shelf.loans.at(0);
    // The content has come: the book is on this PC, whole on the shelf and without a bar.
    QTRY_VERIFY(LoanFixture::taggedItem(ebook));
    QTRY_COMPARE(shelfRead(ebook, "shelfCover", "opacity").toReal(), 1.0);
    QTRY_COMPARE(shelfRead(ebook, "downloadProgress", "visible"), QVariant(false));

    // A click on the cover opens it in the reader's tab.
    click(findItem(
        findItem(item(QStringLiteral("myBooksPage")), QStringLiteral("shelfLoan_") + ebook),
        QStringLiteral("shelfCover")));
    QTRY_VERIFY(!m_window->eBookFileName().isEmpty());
    QTRY_COMPARE(m_window->currentTabName(), QStringLiteral("EBook"));
    QCOMPARE(m_window->eBookFileName(), LoanFixture::taggedItem(ebook)->localFilePath());
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Nimbo\u2122 Skyshelf PC App"));
    QCoreApplication::setApplicationVersion(QStringLiteral("PC-1.51.1"));
    TestMyBooks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_mybooks.moc"
