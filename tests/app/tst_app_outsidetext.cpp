#include "apptestsupport.h"
#include "windowtestsupport.h"
#include "quickitems.h"
#include "booklistmodel.h"
#include "ebook.h"
#include "ebookitem.h"
#include "fixturebooks.h"
#include "label.h"
#include "mybooks.h"
#include "notificationfeed.h"
#include "pcappwindow.h"
#include "qmldialog.h"
#include "readertestenv.h"
#include "screen.h"
#include "textbrowseritem.h"
#include "twitterfeed.h"
#include "twitterstandin.h"

#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextDocument>
#include <QtQuickTest/quicktest.h>

using namespace apptest;

namespace {

// Sign-in values for the demo library that DigitalLibrary::login uses in initTestCase.
const QString Library = QStringLiteral("1001");
const QString Card = QStringLiteral("10010002");
const QString Pin = QStringLiteral("2222");
const QByteArray TimelinePath = "/1.1/statuses/user_timeline.json";

// Depth first, root before its children. A null root adds nothing.
void collectItems(QQuickItem *root, QList<QQuickItem *> &items)
{
    if (!root)
        return;
    items << root;
    for (QQuickItem *child : root->childItems())
        collectItems(child, items);
}

// Every QML text item that shows markup or an entity shows it as plain text: none reads outside
// text as rich text by chance.
void verifyTextItemsArePlain(QQuickItem *root)
{
    QList<QQuickItem *> items;
    collectItems(root, items);
    for (QQuickItem *item : items) {
        // Only items whose class is exactly QQuickText are checked; every other item is skipped.
        if (qstrcmp(item->metaObject()->className(), "QQuickText") != 0)
            continue;
        const QString text = item->property("text").toString();
        // Text without < or & looks the same as plain or rich text, so only text holding one of
        // them needs the format check.
        if (!text.contains(QLatin1Char('<')) && !text.contains(QLatin1Char('&')))
            continue;
        // The failure message names the item and the first 80 characters of its text.
        QVERIFY2(item->property("textFormat").toInt() == Qt::PlainText,
            qPrintable(item->objectName() + QStringLiteral(": ") + text.left(80)));
    }
}

void verifyPlainText(QQuickItem *item, const QString &text)
{
    QVERIFY(item);
    QCOMPARE(item->property("text").toString(), text);
    QCOMPARE(item->property("textFormat").toInt(), int(Qt::PlainText));
}

// A label shows its text as text: what reaches the native label is escaped text and links.
void verifyLabelShowsText(Label *label)
{
    QVERIFY(label);
    // Strips anchor tags whose href holds no quote or angle bracket, and their closing tags. Any <
    // left over means markup other than a link reached the native label. Being static, the regular
    // expression is compiled once.
    static const QRegularExpression links(QStringLiteral("<a href=\"[^\"<>]*\">|</a>"));
    QString shown = label->label()->text();
    shown.remove(links);
    QVERIFY2(!shown.contains(QLatin1Char('<')), qPrintable(shown.left(80)));
}

// Resident memory of this process, from the kernel's accounting.
qint64 residentBytes()
{
    // The second field of /proc/self/statm is the resident size in pages, counted here as 4096
    // bytes each. Returns 0 when the file cannot be read or has too few fields.
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : 0;
}

QByteArray statuses(const QList<demo::HostileText> &texts)
{
    // Builds the timeline JSON: ids count down from 100, so the first text gets the highest id,
    // and every status has the same creation time.
    QByteArray json = "[";
    for (int i = 0; i < texts.size(); ++i) {
        // The feed writes its markup characters as entities.
        QString text = texts.at(i).text;
        // & is replaced first, so the entities made for < and > are not escaped again. Example: <
        // becomes &lt;, not &amp;lt;.
        text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
            .replace(QLatin1Char('<'), QLatin1String("&lt;"))
            .replace(QLatin1Char('>'), QLatin1String("&gt;"));
        // QJsonDocument does the JSON string escaping. The compact array is ["..."], and the mid
        // call below drops its brackets, leaving the quoted string.
        const QByteArray quoted = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
        if (i)
            json += ',';
        // Each id is written both as a number and as a string.
        json += "{\"id\":" + QByteArray::number(100 - i) + ",\"id_str\":\""
            + QByteArray::number(100 - i) + "\",\"text\":" + quoted.mid(1, quoted.size() - 2)
            + ",\"created_at\":\"Wed Aug 27 13:08:45 +0000 2008\"}";
    }
    return json + "]";
}

void clickAt(QQuickWidget *view, const QPoint &where)
{
    QTest::mouseMove(view, where);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, where);
    // Press and release happen at the same point, with the release 20 ms later.
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, where, 20);
}

void clickItem(QQuickWidget *view, QQuickItem *item)
{
    QVERIFY(item);
    // Waiting for polish makes the item's geometry current before its centre is mapped to the
    // scene.
    QVERIFY(QQuickTest::qWaitForPolish(view->quickWindow()));
    clickAt(view, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

class LinkRecorder : public QObject
{
    Q_OBJECT
public slots:
    // The slot that setUrlHandler calls by the name "open".
    void open(const QUrl &url) { opened << url; }

public:
    QList<QUrl> opened;
};

// Runs the steps on the QML dialogs as they open, one step per dialog, from the event loop of
// whatever dialog is running; a dialog still open after its step is closed.
class DialogSteps : public QObject
{
public:
    using Step = std::function<void(QMLDialog *)>;

    // The timer fires inside whatever event loop is running, including a modal dialog's own. The
    // step is queued, so it runs after this timer slot returns. m_busy keeps the timer, which
    // re-enters while a step spins the loop with QTRY, from giving the same dialog a second step.
    // A nested dialog gets the next step meanwhile. done rises after each step, even after one
    // skipped for a wrong name or a vanished dialog.
    DialogSteps()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<QMLDialog *>(QApplication::activeModalWidget());
            // Waits for a visible QMLDialog with a loaded root object and a step to give it.
            if (!dialog || !dialog->isVisible() || !dialog->view()->rootObject()
                || m_busy.contains(dialog) || m_steps.isEmpty())
                return;
            // Steps are taken in the order expect added them, whichever dialog is active.
            const auto [name, step] = m_steps.takeFirst();
            m_busy << dialog;
            // The step may close or delete the dialog. The QPointer tells whether it is still
            // there, and raw is used only to remove the entry from m_busy, never dereferenced.
            QPointer<QMLDialog> guard(dialog);
            QMetaObject::invokeMethod(
                this,
                [this, guard, raw = dialog, name = name, step = step] {
                    if (guard) {
                        if (guard->objectName() == name)
                            step(guard);
                        else
                            qWarning() << "expected" << name << "but" << guard->objectName();
                    }
                    // Rejecting the dialog ends its exec, so the code that opened it goes on.
                    if (guard && guard->isVisible())
                        guard->reject();
                    m_busy.removeAll(raw);
                    ++done;
                },
                Qt::QueuedConnection);
        });
        m_timer.start(20);
    }

    // Steps must be added in the order in which their dialogs will open.
    void expect(const QString &name, const Step &step) { m_steps.append({ name, step }); }
    int done = 0;

private:
    QTimer m_timer;
    QList<QPair<QString, Step>> m_steps;
    QList<QMLDialog *> m_busy;
};

} // namespace

// The real window against the hostile demo library of the stand-in: its titles, authors,
// descriptions, names, messages and tweets carry markup that names a trap file, /dev/zero and a
// listener of the test. Every screen shows them as text: nothing is opened, nothing reaches the
// listener, memory stays bounded, and the links of messages leave only through the link opener.
class TestOutsideText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void featuredShelf_data();
    void featuredShelf();
    void channelList();
    void channelNames();
    void detailsDialog_data();
    void detailsDialog();
    void readerDetailsDialog_data();
    void readerDetailsDialog();
    void messageCentre();
    void tweets();
    void bannerReadsTheNewestTweet();

private:
    void hostileData();
    QString documentId(int index) const { return m_standin.demo.data().documents.at(index).id; }
    // The plain text of the hostile text that the demo library gave the channel as its name.
    QString channelName(int channel) const;

    // The file that the hostile markup names. Its openings are counted and must stay at 0.
    demo::TrapFile m_trap;
    // A loopback listener that the markup names as a beacon. Every connection it accepts is added
    // to m_visits.
    QTcpServer m_listener;
    QStringList m_visits;
    TwitterStandin m_twitter;
    StandinFixture m_standin;
    // Records message boxes for the whole run.
    RecordingScreen m_screen;
    LinkRecorder m_desktop;
    // Each entry has a name, the text served and the plain form expected on screen. The cases
    // expect document i to take text i for its title, and texts i + 1 to i + 3 for its other
    // fields.
    QList<demo::HostileText> m_texts;
    qint64 m_startMemory = 0;
    std::unique_ptr<PCAppWindow> m_window;
    // A book open in a reader, for the reader's own details dialog.
    QTemporaryDir m_books;
    std::unique_ptr<QQuickWindow> m_readerWindow;
    // A child of the reader window's content item, so it goes with that window. cleanupTestCase
    // nulls it after the window is reset.
    EBookItem *m_reader = nullptr;
};

void TestOutsideText::initTestCase()
{
    startReaderTestEnvironment();
    QVERIFY(m_trap.isValid());
    // Bound to loopback on any free port; the beacon URL below takes that port.
    QVERIFY(m_listener.listen(QHostAddress::LocalHost));
    connect(&m_listener, &QTcpServer::newConnection, this, [this] {
        // Every connection counts as a visit and is aborted at once, without its request being
        // read.
        while (QTcpSocket *socket = m_listener.nextPendingConnection()) {
            m_visits << QStringLiteral("connection");
            socket->abort();
            socket->deleteLater();
        }
    });
    QUrl beacon;
    beacon.setScheme(QStringLiteral("http"));
    beacon.setHost(QStringLiteral("127.0.0.1"));
    beacon.setPort(m_listener.serverPort());
    beacon.setPath(QStringLiteral("/beacon/"));
    const demo::HostileTargets targets { m_trap.path(), beacon };
    m_texts = demo::hostileTexts(targets);
    m_standin.demo.useHostileTexts(targets);

    QVERIFY(m_twitter.listen());
    m_twitter.setResponse(TimelinePath, 200, statuses(m_texts));
    for (const char *scheme : { "http", "https", "mailto" })
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &m_desktop, "open");

    m_startMemory = residentBytes();
    QVERIFY(m_standin.start());
    // The feeds ask this test's Twitter stand-in, with its hostile tweets, not the library's.
    TwitterFeed::setDefaultApiBaseUrl(m_twitter.baseUrl());
    DigitalLibrary::instance()->setNatureName(QStringLiteral("nimbo-us"));
    QVERIFY(DigitalLibrary::instance()->login(Library, Card, Pin));
    // Any warning whose text matches qrc:/QML/, that is one raised from the application's QML
    // files, fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/QML/")));
    m_window = std::make_unique<PCAppWindow>();
    QVERIFY(showMainWindow(m_window.get()));

    QVERIFY(m_books.isValid());
    const QString epub = m_books.filePath(QStringLiteral("plain.epub"));
    // A one-chapter EPUB with a single plain paragraph, for the reader that readerDetailsDialog
    // needs.
    fixtures::EpubChapter chapter;
    chapter.title = QStringLiteral("One");
    chapter.paragraphs << QStringLiteral("A plain page.");
    QString error;
    QVERIFY2(
        fixtures::writeEpub(epub, QStringLiteral("Plain"), { chapter }, &error), qPrintable(error));
    // The reader lives in its own Quick window, apart from the main window.
    m_readerWindow = std::make_unique<QQuickWindow>();
    m_readerWindow->resize(400, 500);
    m_reader = new EBookItem(m_readerWindow->contentItem());
    m_reader->setSize(QSizeF(400, 500));
    m_readerWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_readerWindow.get(), 60000));
    // Setting the file name starts loading. The wait for Complete means the reader's book is
    // loaded before any case runs.
    m_reader->setFileName(epub);
    QVERIFY(m_reader->eBook());
    QTRY_COMPARE_WITH_TIMEOUT(m_reader->eBook()->loadState(), EBook::Complete, 60000);
}

void TestOutsideText::cleanupTestCase()
{
    // The reader is destroyed along with its window, so only the pointer is cleared afterwards.
    m_readerWindow.reset();
    m_reader = nullptr;
    m_window.reset();
    // The handlers are unset only after the window is gone.
    for (const char *scheme : { "http", "https", "mailto" })
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    // A request that the screens started has long reached the listener by now.
    QCoreApplication::processEvents();
    QCOMPARE(m_visits, QStringList());
    QCOMPARE(m_trap.openings(), 0);
    // Reading /dev/zero grows without end; the screens themselves take a few hundred MB at most,
    // under the sanitizers too.
    const qint64 grown = residentBytes() - m_startMemory;
    // The cap is 1536 MB. The message shows the growth in MB, by shifting the byte count right by
    // 20.
    QVERIFY2(grown < 1536LL * 1024 * 1024, qPrintable(QString::number(grown >> 20) + " MB"));
}

QString TestOutsideText::channelName(int channel) const
{
    // The demo names each channel with one of the hostile texts or with the line-break text. The
    // plain form of that text is returned, or the name itself when it matches none.
    const QString name = m_standin.demo.data().channels.at(channel).name;
    for (const demo::HostileText &text : m_texts + QList { demo::hostileLineBreaks() }) {
        if (text.text == name)
            return text.plain;
    }
    return name;
}

void TestOutsideText::hostileData()
{
    // One row per hostile text, named after it. featuredShelf, detailsDialog and
    // readerDetailsDialog all take their rows from here.
    QTest::addColumn<int>("index");
    for (int i = 0; i < m_texts.size(); ++i)
        QTest::newRow(qPrintable(m_texts.at(i).name)) << i;
}

void TestOutsideText::featuredShelf_data()
{
    hostileData();
}

// Document i of the first shelf: its title is text i, its subtitle i + 1, its author i + 2, its
// description i + 3.
void TestOutsideText::featuredShelf()
{
    QFETCH(int, index);
    // Fields wrap around modulo count. For index = count - 1, the subtitle is text 0, the author
    // text 1 and the description text 2.
    const int count = int(m_texts.size());
    m_window->requestTab(QStringLiteral("Featured"));
    QQuickItem *root = m_window->view()->rootObject();
    QQuickItem *shelf = nullptr;
    // The assignment sits inside QTRY, so the lookup is retried until the shelf exists.
    QTRY_VERIFY_WITH_TIMEOUT((shelf = findItem(root, QStringLiteral("channelShelf_0"))), 60000);
    auto *model = qobject_cast<BookListModel *>(shelf->property("model").value<QObject *>());
    QVERIFY(model);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), count, 60000);

    // The list model: plain text, entities resolved once.
    QModelIndex row;
    // The row is found by book id rather than by position in the model.
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->index(r).data(BookListModel::BookIDRole).toString() == documentId(index))
            row = model->index(r);
    }
    QVERIFY(row.isValid());
    QCOMPARE(row.data(BookListModel::BookTitleRole).toString(), m_texts.at(index).plain);
    QCOMPARE(
        row.data(BookListModel::SubTitleRole).toString(), m_texts.at((index + 1) % count).plain);
    QCOMPARE(
        row.data(BookListModel::BookAuthorRole).toString(), m_texts.at((index + 2) % count).plain);
    QCOMPARE(
        row.data(BookListModel::BookSummaryRole).toString(), m_texts.at((index + 3) % count).plain);

    // The shelf shows the title in the cover's place: the book has no cover. Its page is made
    // once the shelf has moved to it.
    QQuickItem *pages = findItem(shelf, QStringLiteral("shelfPageList"));
    QVERIFY(pages);
    const QString bookName = QStringLiteral("shelfBook_") + documentId(index);
    QQuickItem *left = findItem(shelf, QStringLiteral("shelfLeftArrow"));
    QQuickItem *right = findItem(shelf, QStringLiteral("shelfRightArrow"));
    QVERIFY(left && right);
    // First turns the shelf fully left, at most count pages, so the search below starts from the
    // first page whatever an earlier row left. Each click waits for the page index to change.
    for (int turn = 0; left->isVisible() && turn < count; ++turn) {
        const int current = pages->property("currentIndex").toInt();
        clickItem(m_window->view(), left);
        QTRY_COMPARE_WITH_TIMEOUT(pages->property("currentIndex").toInt(), current - 1, 60000);
    }
    QVERIFY(QQuickTest::qWaitForPolish(m_window->view()->quickWindow()));
    QQuickItem *book = findItem(shelf, bookName);
    // Then pages right, one page at a time, until the book's delegate exists.
    for (int turn = 0; !book && right->isVisible() && turn < count; ++turn) {
        const int current = pages->property("currentIndex").toInt();
        clickItem(m_window->view(), right);
        QTRY_COMPARE_WITH_TIMEOUT(pages->property("currentIndex").toInt(), current + 1, 60000);
        QVERIFY(QQuickTest::qWaitForPolish(m_window->view()->quickWindow()));
        book = findItem(shelf, bookName);
    }
    QVERIFY(book);
    QQuickItem *title = findItem(book, QStringLiteral("bookLabelTitle"));
    QVERIFY(title);
    QTRY_VERIFY_WITH_TIMEOUT(title->isVisible(), 60000);
    verifyPlainText(title, m_texts.at(index).plain);
    // Checks every text item in the whole window, not just the book's.
    verifyTextItemsArePlain(root);
    // Grabbing the framebuffer renders the hostile text; a null image fails the case.
    QVERIFY(!m_window->view()->grabFramebuffer().isNull());
}

// The first shelf's whole list, opened with its "Show All" button: a row per hostile document.
void TestOutsideText::channelList()
{
    const int count = int(m_texts.size());
    m_window->requestTab(QStringLiteral("Featured"));
    QQuickItem *root = m_window->view()->rootObject();
    QQuickItem *shelf = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((shelf = findItem(root, QStringLiteral("channelShelf_0"))), 60000);
    // clickItem fails the case when the button is not found.
    clickItem(m_window->view(), findItem(shelf, QStringLiteral("shelfListAll")));
    QQuickItem *page = nullptr;
    QQuickItem *list = nullptr;
    // Waits for the list page, its list, and a count of one row per hostile document.
    QTRY_VERIFY_WITH_TIMEOUT((page = findItem(root, QStringLiteral("channelBooksListPage")))
            && (list = findItem(page, QStringLiteral("bookList")))
            && list->property("count").toInt() == count,
        60000);
    // The page title is the first channel's name in its plain form.
    verifyPlainText(findItem(page, QStringLiteral("listPageTitle")), channelName(0));
    for (int index = 0; index < count; ++index) {
        // Tries the document's own index first. The inner loop below handles a list whose order
        // differs from the demo's.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 0));
        QVERIFY(QQuickTest::qWaitForPolish(m_window->view()->quickWindow()));
        QQuickItem *row = findItem(list, QStringLiteral("bookRow_") + documentId(index));
        for (int r = 0; r < count && !row; ++r) {
            // Rows come in the list's own order; each one in view in turn.
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, r), Q_ARG(int, 0));
            QVERIFY(QQuickTest::qWaitForPolish(m_window->view()->quickWindow()));
            row = findItem(list, QStringLiteral("bookRow_") + documentId(index));
        }
        QVERIFY2(row, qPrintable(m_texts.at(index).name));
        verifyPlainText(findItem(row, QStringLiteral("rowTitle")), m_texts.at(index).plain);
        verifyPlainText(
            findItem(row, QStringLiteral("rowAuthor")), m_texts.at((index + 2) % count).plain);
        verifyTextItemsArePlain(page);
    }
    QVERIFY(!m_window->view()->grabFramebuffer().isNull());
    // Goes back and waits for featuredPage's tabCount to return to 1, so later cases start on the
    // shelves.
    clickItem(m_window->view(), findItem(page, QStringLiteral("backButton")));
    QTRY_COMPARE_WITH_TIMEOUT(
        findItem(root, QStringLiteral("featuredPage"))->property("tabCount").toInt(), 1, 60000);
}

// The channels' names in their shelves' title bars: plain text on one line inside the bar.
void TestOutsideText::channelNames()
{
    m_window->requestTab(QStringLiteral("Featured"));
    QQuickItem *root = m_window->view()->rootObject();
    QQuickItem *channels = nullptr;
    // At least four channels must be loaded, since the loop below checks channels 0 to 3.
    QTRY_VERIFY_WITH_TIMEOUT((channels = findItem(root, QStringLiteral("channelList")))
            && channels->property("count").toInt() >= 4,
        60000);
    for (int channel = 0; channel < 4; ++channel) {
        QMetaObject::invokeMethod(
            channels, "positionViewAtIndex", Q_ARG(int, channel), Q_ARG(int, 0));
        QVERIFY(QQuickTest::qWaitForPolish(m_window->view()->quickWindow()));
        QQuickItem *shelf = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (shelf = findItem(channels, QStringLiteral("channelShelf_%1").arg(channel))), 60000);
        QQuickItem *bar = findItem(shelf, QStringLiteral("shelfTitleBar"));
        QQuickItem *title = findItem(shelf, QStringLiteral("shelfTitle"));
        QVERIFY(bar && title);
        const QString name = channelName(channel);
        // The expected name itself must have no line break, so the line-break text has to arrive
        // on one line.
        QVERIFY2(!name.contains(QLatin1Char('\n')), qPrintable(name));
        verifyPlainText(title, name);
        // One line, and a content rectangle inside the bar: the title neither wraps nor spills out
        // of it.
        QCOMPARE(title->property("lineCount").toInt(), 1);
        // Maps the title's content height, not its item height, into the bar's coordinates. Both
        // ends must lie between 0 and the bar's height.
        const QRectF inBar = title->mapRectToItem(
            bar, QRectF(0, 0, title->width(), title->property("contentHeight").toReal()));
        QVERIFY2(inBar.top() >= 0 && inBar.bottom() <= bar->height(),
            qPrintable(QStringLiteral("%1 to %2 in a bar of %3")
                           .arg(inBar.top())
                           .arg(inBar.bottom())
                           .arg(bar->height())));
    }
    QVERIFY(!m_window->view()->grabFramebuffer().isNull());
}

void TestOutsideText::detailsDialog_data()
{
    hostileData();
}

void TestOutsideText::detailsDialog()
{
    QFETCH(int, index);
    const int count = int(m_texts.size());
    // Filled in by the step, which runs inside the dialog's event loop, and checked only after the
    // dialog is gone.
    QString windowTitle;
    QString summary;
    bool plainItems = false;
    DialogSteps steps;
    // A failing QVERIFY inside the step returns only from the lambda. plainItems records whether
    // anything failed so far, so the slot can fail too.
    steps.expect(QStringLiteral("bookDetailsDialog"), [&](QMLDialog *dialog) {
        QQuickItem *root = dialog->view()->rootObject();
        QQuickItem *content = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (content = findItem(root, QStringLiteral("detailsContent"))) && content->isVisible(),
            60000);
        windowTitle = dialog->windowTitle();
        verifyPlainText(findItem(root, QStringLiteral("detailsTitle")),
            DigitalLibrary::instance()->rightElideClip(m_texts.at(index).plain, 75));
        verifyPlainText(
            findItem(root, QStringLiteral("detailsAuthor")), m_texts.at((index + 2) % count).plain);
        auto *browser
            = qobject_cast<TextBrowserItem *>(findItem(root, QStringLiteral("richTextBrowser")));
        QVERIFY(browser);
        // The description, read from the rich text browser as plain text. It must equal the plain
        // form of text index + 3.
        summary = browser->browser()->toPlainText();
        verifyTextItemsArePlain(root);
        QVERIFY(QQuickTest::qWaitForPolish(dialog->view()->quickWindow()));
        QVERIFY(!dialog->grab().isNull());
        plainItems = !QTest::currentTestFailed();
    });
    QVERIFY(m_window->showBookDetailsDialog(documentId(index)));
    // done is polled rather than read once, because the step runs from a queued call.
    QTRY_COMPARE_WITH_TIMEOUT(steps.done, 1, 60000);
    QVERIFY(plainItems);
    // The window title carries the full plain title, not the elided one.
    QCOMPARE(windowTitle, m_texts.at(index).plain);
    QCOMPARE(summary, m_texts.at((index + 3) % count).plain);
}

void TestOutsideText::readerDetailsDialog_data()
{
    hostileData();
}

// The reader's details of the open book: the catalogue's record as text, as in the catalogue's
// own details dialog.
void TestOutsideText::readerDetailsDialog()
{
    QFETCH(int, index);
    const int count = int(m_texts.size());
    QString windowTitle;
    bool checked = false;
    DialogSteps steps;
    // The reader's details dialog keeps the default object name QMLDialog.
    steps.expect(QStringLiteral("QMLDialog"), [&](QMLDialog *dialog) {
        QQuickItem *root = dialog->view()->rootObject();
        QQuickItem *body = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (body = findItem(root, QStringLiteral("detailsBody"))) && body->isVisible(), 60000);
        QVERIFY(findItem(root, QStringLiteral("titleText"))->isVisible());
        windowTitle = dialog->windowTitle();
        verifyPlainText(findItem(root, QStringLiteral("titleText")), m_texts.at(index).plain);
        verifyPlainText(
            findItem(root, QStringLiteral("authorText")), m_texts.at((index + 2) % count).plain);
        QQuickItem *cover = findItem(root, QStringLiteral("detailsCover"));
        QVERIFY(cover);
        // The cover placeholder also shows the title as plain text.
        verifyPlainText(findItem(cover, QStringLiteral("bookLabelTitle")), m_texts.at(index).plain);
        verifyTextItemsArePlain(root);
        QVERIFY(QQuickTest::qWaitForPolish(dialog->view()->quickWindow()));
        QVERIFY(!dialog->grab().isNull());
        checked = !QTest::currentTestFailed();
    });
    // Shows document index's catalogue record for the reader's open book. done is read directly
    // once the call returns.
    m_window->showEBookDetailsDialog(documentId(index), m_reader);
    QCOMPARE(steps.done, 1);
    QVERIFY(checked);
    QCOMPARE(windowTitle, m_texts.at(index).plain);
}

void TestOutsideText::messageCentre()
{
    NotificationFeed *feed = DigitalLibrary::instance()->myBooks()->notificationFeed();
    // The list is made anew when the answer comes; the feed may hold the same messages already
    // from the start, so its size alone does not tell that the answer is in.
    QSignalSpy answered(feed, &QAbstractItemModel::modelReset);
    feed->reload();
    // The welcome message, then one message per hostile text.
    QTRY_VERIFY_WITH_TIMEOUT(!answered.isEmpty(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(feed->size(), int(m_texts.size()) + 1, 60000);
    // Finds the row whose subject starts with "Write to mailto:". When several match, the last one
    // is kept.
    int mailRow = -1;
    for (int row = 0; row < feed->size(); ++row) {
        if (feed->data(feed->index(row), NotificationFeed::MessageSubjectRole)
                .toString()
                .startsWith(QLatin1String("Write to mailto:")))
            mailRow = row;
    }
    QVERIFY(mailRow >= 0);
    // Cleared so that only the click below can count as an opening.
    m_desktop.opened.clear();

    QString shownTitle;
    DialogSteps steps;
    // Clicking a subject opens the description dialog from this dialog's event loop. The timer
    // hands that dialog the next step while this one waits on shownTitle.
    steps.expect(QStringLiteral("MessageCenterDialog"), [&](QMLDialog *dialog) {
        QQuickItem *root = dialog->view()->rootObject();
        QQuickItem *list = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((list = findItem(root, QStringLiteral("messageList")))
                && list->property("count").toInt() == feed->size(),
            60000);
        // Every subject the list has made so far is a label of text and links.
        int labels = 0;
        QList<QQuickItem *> items;
        collectItems(list, items);
        for (QQuickItem *item : items) {
            if (item->objectName() == QLatin1String("messageSubject")) {
                verifyLabelShowsText(qobject_cast<Label *>(item));
                ++labels;
            }
        }
        QVERIFY(labels > 0);

        // The address in the subject opens outside, with the address alone.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, mailRow), Q_ARG(int, 1));
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = findItem(list, QStringLiteral("messageRow_%1").arg(mailRow))));
        auto *subject = qobject_cast<Label *>(findItem(row, QStringLiteral("messageSubject")));
        QVERIFY(subject);
        QVERIFY(QQuickTest::qWaitForPolish(dialog->view()->quickWindow()));
        const QFontMetrics metrics(subject->label()->font());
        const QRect inside = subject->label()->contentsRect();
        // A point 10 px past the width of "Write to ", on the middle of the first line, lies
        // inside the linked address.
        const QPointF inLink(
            inside.left() + metrics.horizontalAdvance(QStringLiteral("Write to ")) + 10,
            inside.top() + metrics.height() / 2);
        clickAt(dialog->view(), subject->mapToScene(inLink).toPoint());
        // The address alone reaches the link opener, without the rest of the subject.
        QTRY_COMPARE(m_desktop.opened.size(), 1);
        QCOMPARE(
            m_desktop.opened.first().toString(), QStringLiteral("mailto:desk@library.example"));

        // A click on its first word opens the message.
        clickAt(
            dialog->view(), subject->mapToScene(QPointF(inside.left() + 3, inLink.y())).toPoint());
        // Waits while the nested description dialog's step runs and sets shownTitle.
        QTRY_VERIFY_WITH_TIMEOUT(!shownTitle.isEmpty(), 60000);
    });
    // Runs in the description dialog opened by the click above. Once it is rejected, the first
    // step's wait ends.
    steps.expect(QStringLiteral("MessageDescriptionDialog"), [&](QMLDialog *dialog) {
        QQuickItem *root = dialog->view()->rootObject();
        QQuickItem *title = findItem(root, QStringLiteral("messageTitle"));
        QVERIFY(title);
        QCOMPARE(title->property("textFormat").toInt(), int(Qt::PlainText));
        shownTitle = title->property("text").toString();
        verifyLabelShowsText(qobject_cast<Label *>(findItem(root, QStringLiteral("messageText"))));
    });
    // Opens the centre on its Messages tab. Both steps have run by the time the call returns, and
    // false is expected from it.
    QVERIFY(!m_window->showMessageCenterDialog(QStringLiteral("Messages")));
    QCOMPARE(steps.done, 2);
    // The description's title is the row's subject exactly as the feed holds it.
    QCOMPARE(shownTitle,
        feed->data(feed->index(mailRow), NotificationFeed::MessageSubjectRole).toString());
}

void TestOutsideText::tweets()
{
    TwitterFeed *feed = DigitalLibrary::instance()->myBooks()->twitterFeed();
    feed->reload();
    // The feed holds one tweet per hostile text.
    QTRY_COMPARE_WITH_TIMEOUT(feed->size(), int(m_texts.size()), 60000);
    int rows = 0;
    DialogSteps steps;
    steps.expect(QStringLiteral("MessageCenterDialog"), [&](QMLDialog *dialog) {
        QQuickItem *root = dialog->view()->rootObject();
        QQuickItem *list = nullptr;
        // Waits until the list has made as many rows as the feed holds.
        QTRY_VERIFY_WITH_TIMEOUT((list = findItem(root, QStringLiteral("tweetList")))
                && list->property("count").toInt() == feed->size(),
            60000);
        QList<QQuickItem *> items;
        collectItems(list, items);
        for (QQuickItem *item : items) {
            if (item->objectName() == QLatin1String("tweetMessage")) {
                verifyLabelShowsText(qobject_cast<Label *>(item));
                ++rows;
            }
        }
        QVERIFY(QQuickTest::qWaitForPolish(dialog->view()->quickWindow()));
        QVERIFY(!dialog->grab().isNull());
    });
    // The same dialog, opened on its Twitter Feed tab.
    QVERIFY(!m_window->showMessageCenterDialog(QStringLiteral("Twitter Feed")));
    QCOMPARE(steps.done, 1);
    // Counted inside the step and checked here, so that at least one tweet label was checked.
    QVERIFY(rows > 0);
    // The library banner shows the newest one.
    verifyLabelShowsText(qobject_cast<Label *>(
        findItem(m_window->view()->rootObject(), QStringLiteral("lastTweet"))));
}

// The feed writes & < > as entities; the banner shows the tweet as its writer wrote it, with
// entities decoded once and markup as text.
void TestOutsideText::bannerReadsTheNewestTweet()
{
    // Holds &, < and >; statuses writes them as entities, and the banner must decode them exactly
    // once.
    const QString written = QStringLiteral("Mysteries & thrillers <b>new</b> at 5 > 4");
    // A single status whose served and expected plain text are both the written sentence.
    m_twitter.setResponse(TimelinePath, 200,
        statuses({ { QStringLiteral("plain"), written, written } }));
    TwitterFeed *feed = DigitalLibrary::instance()->myBooks()->twitterFeed();
    feed->reload();
    auto *banner = qobject_cast<Label *>(
        findItem(m_window->view()->rootObject(), QStringLiteral("lastTweet")));
    QVERIFY(banner);
    QTextDocument shown;
    // Renders the banner's rich text back to plain text through a QTextDocument; the comma
    // expression is re-run on each try. The result must equal the sentence as written.
    QTRY_VERIFY_WITH_TIMEOUT(
        (shown.setHtml(banner->label()->text()), shown.toPlainText() == written), 60000);
    verifyLabelShowsText(banner);
    // Restores the hostile timeline, so a later reload serves the hostile tweets again.
    m_twitter.setResponse(TimelinePath, 200, statuses(m_texts));
}

QTEST_MAIN(TestOutsideText)
#include "tst_app_outsidetext.moc"
