// The reader's dialogs that the main window opens over an open fixture book: the bookmark note
// dialogs, find in book and the book's details, driven with real input, the details against the
// stand-in service.

#include "apptestsupport.h"
#include "quickitems.h"
#include "ebook.h"
#include "ebookbookmarks.h"
#include "ebookbookmarksmodel.h"
#include "ebookitem.h"
#include "ebooksearchmodel.h"
#include "ebooktocmodel.h"
#include "fixturebooks.h"
#include "pcappwindow.h"
#include "qmldialog.h"
#include "readertestenv.h"
#include "screen.h"

#include <QClipboard>
#include <QMenu>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtMath>

#include <functional>

using namespace apptest;

namespace {

// Word that initTestCase puts into paragraphs 4 and 9 of chapters 2 to 4, counting each use. Three
// chapters times two paragraphs gives m_hitCount 6.
const QString Hit = QStringLiteral("zebra");
// Method of the fixture server that the details dialog's document fetch calls. Tests script its
// result or a fault by this name and count its requests.
const QString GetDocument = QStringLiteral("WSDocMgmt.getDocument");

QQuickItem *findItem(QMLDialog *dialog, const QString &name)
{
    return apptest::findItem(dialog->view()->rootObject(), name);
}

// Polishes the item and each ancestor before mapping, so the centre is taken from the laid-out
// position; the result is rounded to whole pixels.
QPoint centreOf(QQuickItem *item)
{
    // Positioners and lists place their children when polished, normally just before a frame.
    for (QQuickItem *up = item; up; up = up->parentItem())
        up->ensurePolished();
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Moves the pointer onto the item before clicking it, so the press arrives where the pointer
// already is. The point comes from centreOf, so the layout is settled first.
void click(QMLDialog *dialog, QQuickItem *item)
{
    const QPoint centre = centreOf(item);
    QTest::mouseMove(dialog->view(), centre);
    QTest::mouseClick(dialog->view(), Qt::LeftButton, Qt::NoModifier, centre);
}

// Same as click, with a double click at the polished centre.
void doubleClick(QMLDialog *dialog, QQuickItem *item)
{
    const QPoint centre = centreOf(item);
    QTest::mouseMove(dialog->view(), centre);
    QTest::mouseDClick(dialog->view(), Qt::LeftButton, Qt::NoModifier, centre);
}

// Whether the item lies wholly inside the dialog's view and inside every clipping item around it:
// tab pages slide into place in a clipped list, and a click outside the clip reaches nothing.
bool inView(QMLDialog *dialog, QQuickItem *item)
{
    // A null or invisible item counts as out of view. Every clipping ancestor is checked, not only
    // the nearest, all in scene coordinates: a row spanning scene y 580 to 620 already fails
    // against a view 600 high.
    if (!item || !item->isVisible())
        return false;
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    if (!QRectF(QPointF(0, 0), dialog->view()->size()).contains(rect))
        return false;
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        if (up->clip()
            && !up->mapRectToScene(QRectF(0, 0, up->width(), up->height())).contains(rect))
            return false;
    }
    return true;
}

// Opens the details' bookmarks tab and answers its first row once that is laid out in sight;
// null when it does not come.
QQuickItem *firstBookmarkRow(QMLDialog *dialog)
{
    const auto bodyShown = [&] {
        QQuickItem *body = findItem(dialog, QStringLiteral("detailsBody"));
        return body && body->isVisible();
    };
    if (!QTest::qWaitFor(bodyShown, EventWaitMs))
        return nullptr;
    QQuickItem *bar = findItem(dialog, QStringLiteral("detailsTabs"));
    click(dialog, apptest::findItem(bar, QStringLiteral("tabButtonArea_2")));
    QQuickItem *row = nullptr;
    // Rows are made when the list is next laid out.
    const auto rowShown = [&] {
        row = apptest::findItem(bar, QStringLiteral("bookmarkRow_0"));
        return inView(dialog, row);
    };
    return QTest::qWaitFor(rowShown, EventWaitMs) ? row : nullptr;
}

// Text property of the item, or a placeholder that no expected text matches when the item is
// missing. A missing item then makes the comparison fail with a readable value rather than a
// dereference.
QString text(QQuickItem *item)
{
    return item ? item->property("text").toString() : QStringLiteral("<no item>");
}

// Runs the action on the next QML dialog once it has loaded; the opener's exec() waits meanwhile.
// A dialog still open after the action is closed, so no test hangs on it.
class DialogDriver : public QObject
{
public:
    using Action = std::function<void(QMLDialog *)>;

    // Polling starts at once, every 20 ms. The timer keeps firing while the opener's dialog runs
    // its own loop, which lets the action act inside a modal dialog.
    explicit DialogDriver(Action action)
        : m_action(std::move(action))
    {
        connect(&m_timer, &QTimer::timeout, this, &DialogDriver::poll);
        m_timer.start(20);
    }

    // True once the action has started; it stays false when no dialog ever came.
    bool ran() const { return m_ran; }
    // True when the dialog was still visible after the action and was rejected here. Tests expect
    // false wherever the action's own click should close the dialog.
    bool leftOpen() const { return m_leftOpen; }

private:
    // Acts once, on the first tick that finds a visible, active, loaded QMLDialog as the modal
    // widget. m_ran is set and the timer stopped before the action, so a later tick cannot run it
    // twice. The guard covers an action that closes and deletes the dialog. A failed QVERIFY
    // inside the action returns from the action only, leaving the dialog open to be rejected here.
    void poll()
    {
        auto *dialog = qobject_cast<QMLDialog *>(QApplication::activeModalWidget());
        if (m_ran || !dialog || !dialog->isVisible() || !dialog->isActiveWindow()
            || !dialog->view()->rootObject())
            return;
        m_ran = true;
        m_timer.stop();
        QPointer<QMLDialog> guard(dialog);
        m_action(dialog);
        if (guard && guard->isVisible()) {
            m_leftOpen = true;
            guard->reject();
        }
    }

    Action m_action;
    QTimer m_timer;
    bool m_ran = false;
    bool m_leftOpen = false;
};

// Chooses the entry of the next context menu with the arrow keys and Return.
class MenuChooser : public QObject
{
public:
    // Polls every 20 ms for a visible popup menu and acts once. whileOpen runs first; then every
    // entry's text goes into offered, and the chosen entry is reached by target plus one Down
    // presses and Return, so entry index 1 gets two Down presses. An entry that is not offered
    // closes the menu with Escape.
    explicit MenuChooser(QString entry)
        : m_entry(std::move(entry))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            m_timer.stop();
            if (whileOpen)
                whileOpen();
            const QList<QAction *> actions = menu->actions();
            for (QAction *action : actions)
                offered << action->text();
            const int target = offered.indexOf(m_entry);
            if (target < 0) {
                QTest::keyClick(menu, Qt::Key_Escape);
                return;
            }
            for (int i = 0; i <= target; ++i)
                QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        m_timer.start(20);
    }

    // Texts of the entries of the menu that appeared, in menu order; empty when no menu came.
    QStringList offered;
    // Runs while the menu is up, before the entry is chosen.
    std::function<void()> whileOpen;

private:
    QString m_entry;
    QTimer m_timer;
};

} // namespace

// Dialogs are opened through the main window's show methods over m_item, an EBookItem in a
// separate QQuickWindow. Each test gets both windows anew, with the EPUB loaded and laid out. The
// fixture, the sign-in and the two books are made once for all tests.
class TestReaderDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noteWithLineFeedsRoundTrips();
    void emptyNoteStillAddsBookmark();
    void longNoteKeepsCursorInSight();
    void noteEditorStopsAtTheBound_data();
    void noteEditorStopsAtTheBound();
    void refusedSaveKeepsTheDialogOpen_data();
    void refusedSaveKeepsTheDialogOpen();
    void editButtons_data();
    void editButtons();
    void editRefusesInvalidRows();
    void findStepsThroughEveryHit();
    void findReportsNothingFoundAndClears();
    void detailsShowContentsAndBookmarks();
    void detailsDeleteBookmarkNote();
    void detailsDeletionFollowsTheBookmark_data();
    void detailsDeletionFollowsTheBookmark();
    void editFollowsTheBookmark();
    void detailsCountPagesFromOne();
    void detailsFacts_data();
    void detailsFacts();
    void detailsOfflineStillOfferContents_data();
    void detailsOfflineStillOfferContents();
    void detailsRefusedWithTooManyDialogs();
    void detailsReloadTheBookmarks_data();
    void detailsReloadTheBookmarks();
    void detailsRefusedForOtherThanTheReader();

private:
    // Valid only between init and cleanup, while m_item is set.
    EBook *book() const { return m_item->eBook(); }
    EBookBookmarksModel *bookmarks() const { return book()->bookmarksModel(); }
    // The book's page for that location, reached directly.
    QString pageOf(const QString &location);
    // Id of the first EPUB in the fixture's demo data that has both votes and stars, so its
    // details have a rating to show. Empty when there is none.
    QString demoBookId() const;
    // Fills the bookmark map with bookmarks of long notes until only `room` bytes of its bound
    // are left.
    void fillBookmarksLeaving(qsizetype room);

    StandinFixture m_standin;
    QTemporaryDir m_books;
    QString m_epub;
    QString m_pdf;
    // Counted as the EPUB is built: 6 for the chapters made in initTestCase.
    int m_hitCount = 0;
    std::unique_ptr<RecordingScreen> m_screen;
    std::unique_ptr<PCAppWindow> m_window;
    std::unique_ptr<QQuickWindow> m_readerWindow;
    EBookItem *m_item = nullptr;
};

void TestReaderDialogs::initTestCase()
{
    startReaderTestEnvironment();
    QVERIFY(m_standin.start());
    DigitalLibrary *account = DigitalLibrary::instance();
    QVERIFY(signInDemoPatron(account));

    // Three chapters, the second with two sections; the hits lie past the first page.
    QList<fixtures::EpubChapter> chapters;
    for (int c = 1; c <= 4; ++c) {
        fixtures::EpubChapter chapter;
        chapter.title = QStringLiteral("Chapter %1").arg(c);
        chapter.depth = c == 3 ? 1 : 0;
        for (int p = 0; p < 12; ++p) {
            QString paragraph
                = QStringLiteral("Plain words of chapter %1 paragraph %2 go on and on")
                      .arg(c)
                      .arg(p);
            // Chapters 2 to 4, paragraphs 4 and 9: six hits. Each is counted as it is written, so
            // m_hitCount matches the text whatever the loop bounds are.
            if (c > 1 && (p == 4 || p == 9)) {
                paragraph += QStringLiteral(" with a %1 in it").arg(Hit);
                ++m_hitCount;
            }
            chapter.paragraphs << paragraph;
        }
        chapters << chapter;
    }
    m_epub = m_books.filePath(QStringLiteral("dialogs.epub"));
    QString error;
    QVERIFY2(fixtures::writeEpub(m_epub, QStringLiteral("Dialogs"), chapters, &error),
        qPrintable(error));
    // Three pages that say "Page 1" to "Page 3", each a contents entry.
    m_pdf = m_books.filePath(QStringLiteral("pages.pdf"));
    // Contents entries Opening, Middle and Close name pages 0, 1 and 2. detailsCountPagesFromOne
    // expects them shown as pages 1 to 3.
    QVERIFY2(fixtures::writePdf(m_pdf, QStringLiteral("Pages"), fixtures::samplePages(3),
                 { { QStringLiteral("Opening"), 0, 0 }, { QStringLiteral("Middle"), 1, 0 },
                     { QStringLiteral("Close"), 2, 0 } },
                 &error),
        qPrintable(error));
}

void TestReaderDialogs::init()
{
    // Faults scripted by an earlier test are cleared before the windows are made.
    m_standin.server.clearFaults();
    m_screen = std::make_unique<RecordingScreen>();
    m_window = std::make_unique<PCAppWindow>();
    m_window->resize(1024, 700);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), EventWaitMs));

    m_readerWindow = std::make_unique<QQuickWindow>();
    m_readerWindow->resize(500, 600);
    // Parented to the reader window's content item, so destroying that window in cleanup destroys
    // the item too.
    m_item = new EBookItem(m_readerWindow->contentItem());
    m_item->setSize(QSizeF(500, 600));
    m_readerWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_readerWindow.get(), EventWaitMs));
    QVERIFY(book());
    // The book lays itself out for the item's size a moment after it opens, and the reader's
    // last position is written again then: the tests start from the settled book.
    QSignalSpy laidOut(book(), &EBook::locationChanged);
    m_item->setFileName(m_epub);
    // Loading completes first. The layout for the item's size can come after it, so both are
    // awaited.
    QTRY_COMPARE(book()->loadState(), EBook::Complete);
    QTRY_VERIFY_WITH_TIMEOUT(laidOut.count() > 0, EventWaitMs);
    QVERIFY(!book()->location().isEmpty());
}

void TestReaderDialogs::cleanup()
{
    // The reader window goes first and takes the item with it, so m_item is cleared at once.
    // Objects whose deletion was deferred are deleted now, before the next test's windows exist.
    m_readerWindow.reset();
    m_item = nullptr;
    m_window.reset();
    m_screen.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString TestReaderDialogs::pageOf(const QString &location)
{
    // Starts from the first page so the move is made from a known place. Returns the location the
    // book settled on, which is that page's location and not necessarily the one given. The book
    // is left there, so callers move it afterwards.
    book()->firstPage();
    book()->setLocation(location);
    return book()->location();
}

QString TestReaderDialogs::demoBookId() const
{
    for (const demo::Document &document : m_standin.demo.data().documents) {
        if (document.format == QLatin1String("EPUB") && document.votes > 0 && document.stars > 0)
            return document.id;
    }
    return QString();
}

void TestReaderDialogs::fillBookmarksLeaving(qsizetype room)
{
    // Measured size of the current map: the sum of storedSize over every key and value.
    const auto size = [this] {
        qsizetype total = 0;
        const QVariantMap map = bookmarks()->modifiedBookmarksMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            total += EBookBookmarksModel::storedSize(it.key(), it.value());
        return total;
    };
    QVariantMap map = bookmarks()->modifiedBookmarksMap();
    const QString time = QString::number(QDateTime::currentSecsSinceEpoch());
    const QString padKey = QStringLiteral("bookmark_fill-24_note");
    // Bookmarks fill-00 to fill-23 get 8000-character notes and fill-24 an empty one, each with a
    // timestamp. The two-digit numbers keep the keys in order.
    for (int i = 0; i < 25; ++i) {
        const QString location = QStringLiteral("fill-%1").arg(i, 2, 10, QLatin1Char('0'));
        map.insert(QStringLiteral("bookmark_%1_note").arg(location),
            QString(i < 24 ? 8000 : 0, QLatin1Char('w')));
        map.insert(QStringLiteral("bookmark_%1_timestamp").arg(location), time);
    }
    bookmarks()->reload(map, false);
    // The empty fill-24 note is then padded to close the gap: if the bound less room less the
    // measured size is 500, the note gets 500 characters. This assumes each character adds one to
    // the size, which the last comparison checks. A pad outside 0 to 8192 fails at once.
    const qsizetype pad = EBookBookmarksModel::kMaxStoredMapSize - room - size();
    QVERIFY2(pad >= 0 && pad <= 8192, qPrintable(QString::number(pad)));
    map.insert(padKey, QString(pad, QLatin1Char('w')));
    bookmarks()->reload(map, false);
    QCOMPARE(EBookBookmarksModel::kMaxStoredMapSize - size(), room);
}

void TestReaderDialogs::noteWithLineFeedsRoundTrips()
{
    // Mid-book, where the middle of the screen, which a bookmark marks, is not its start.
    book()->nextPage();
    book()->nextPage();
    QString heading;
    bool editorHadFocus = false;
    {
        // Typing reaches the note editor, which must hold focus. Return inserts a line feed there
        // instead of accepting the dialog, so two Returns make one blank line before the save.
        DialogDriver driver([&](QMLDialog *dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Add Bookmark"));
            heading = text(findItem(dialog, QStringLiteral("bookmarkHeading")));
            QQuickItem *editor = findItem(dialog, QStringLiteral("noteEditor"));
            QVERIFY(editor);
            editorHadFocus = editor->hasActiveFocus();
            QTest::keyClicks(dialog->view(), QStringLiteral("First line"));
            QTest::keyClick(dialog->view(), Qt::Key_Return);
            QTest::keyClick(dialog->view(), Qt::Key_Return);
            QTest::keyClicks(dialog->view(), QStringLiteral("after a blank line"));
            click(dialog, findItem(dialog, QStringLiteral("saveButton")));
        });
        // True when the save accepts the dialog. Each driver lives in its own block, so its timer
        // is gone before the next dialog opens.
        QVERIFY(m_window->showAddBookmarkDialog(m_item));
        QVERIFY(driver.ran());
        QVERIFY(!driver.leftOpen());
    }
    QVERIFY(editorHadFocus);
    const QString note = QStringLiteral("First line\n\nafter a blank line");
    QCOMPARE(bookmarks()->rowCount(), 1);
    QCOMPARE(bookmarks()->index(0).data(EBookBookmarksModel::NoteRole).toString(), note);
    // The heading shown when adding is the place that was stored.
    const QString stored = bookmarks()->index(0).data(EBookBookmarksModel::ChapterRole).toString()
        + QStringLiteral(" (")
        + bookmarks()->index(0).data(EBookBookmarksModel::SnippetRole).toString()
        + QStringLiteral(")");
    QCOMPARE(heading, stored);

    // The edit dialog starts with the note as it was written, and saves it back unchanged.
    QString shown;
    QString editHeading;
    {
        DialogDriver driver([&](QMLDialog *dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Edit Bookmark"));
            editHeading = text(findItem(dialog, QStringLiteral("bookmarkHeading")));
            shown = text(findItem(dialog, QStringLiteral("noteEditor")));
            click(dialog, findItem(dialog, QStringLiteral("saveButton")));
        });
        QVERIFY(m_window->showEditBookmarkDialog(m_item, 0));
        QVERIFY(!driver.leftOpen());
    }
    QCOMPARE(shown, note);
    QCOMPARE(editHeading, heading);
    QCOMPARE(bookmarks()->index(0).data(EBookBookmarksModel::NoteRole).toString(), note);

    // And through the stored map, as the bookmark travels between sessions.
    const QString map = bookmarks()->bookmarksMapAsString();
    // Clearing the model with an empty string and then restoring the saved string shows that line
    // feeds survive the stored form.
    bookmarks()->setBookmarksMapFromString(QString());
    bookmarks()->setBookmarksMapFromString(map);
    QCOMPARE(bookmarks()->index(0).data(EBookBookmarksModel::NoteRole).toString(), note);
}

void TestReaderDialogs::emptyNoteStillAddsBookmark()
{
    // Save is pressed with nothing typed: the bookmark is still added, with no note.
    DialogDriver driver(
        [&](QMLDialog *dialog) { click(dialog, findItem(dialog, QStringLiteral("saveButton"))); });
    QVERIFY(m_window->showAddBookmarkDialog(m_item));
    QCOMPARE(bookmarks()->rowCount(), 1);
    QVERIFY(!bookmarks()->hasNote(0));
    QVERIFY(bookmarks()->index(0).data(EBookBookmarksModel::NoteRole).toString().isEmpty());
}

void TestReaderDialogs::longNoteKeepsCursorInSight()
{
    // The flags start opposite to what is expected, so a driver that never runs fails every check.
    bool barBefore = true;
    bool barAfter = false;
    qreal scrolled = -1;
    qreal scrolledBack = -1;
    bool cursorInSight = false;
    int barMaximum = -1;
    qreal overflow = -1;
    DialogDriver driver([&](QMLDialog *dialog) {
        QQuickItem *flick = findItem(dialog, QStringLiteral("noteFlickable"));
        QQuickItem *editor = findItem(dialog, QStringLiteral("noteEditor"));
        QQuickItem *bar = findItem(dialog, QStringLiteral("noteScrollBar"));
        QVERIFY(flick && editor && bar);
        barBefore = bar->isVisible();
        // Forty numbered lines and a last line overflow the note area, which must then show its
        // scroll bar and scroll to keep the cursor in sight.
        for (int line = 0; line < 40; ++line) {
            QTest::keyClicks(dialog->view(), QStringLiteral("line %1").arg(line));
            QTest::keyClick(dialog->view(), Qt::Key_Return);
        }
        QTest::keyClicks(dialog->view(), QStringLiteral("the end"));
        barAfter = bar->isVisible();
        scrolled = flick->property("contentY").toReal();
        const QRectF cursor = editor->property("cursorRectangle").toRectF();
        // The cursor rectangle must lie between contentY and contentY plus the area's height, with
        // half a pixel allowed at the bottom.
        cursorInSight
            = cursor.top() >= scrolled && cursor.bottom() <= scrolled + flick->height() + 0.5;
        barMaximum = bar->property("maximum").toInt();
        // Overflow is the content height less the area height: text 900 high in an area 300 high
        // gives 600, which the bar's maximum must match within 1.
        overflow = flick->property("contentHeight").toReal() - flick->height();
        // Back to the start: the view follows the cursor up.
        QTest::keyClick(dialog->view(), Qt::Key_Home, Qt::ControlModifier);
        scrolledBack = flick->property("contentY").toReal();
        click(dialog, findItem(dialog, QStringLiteral("saveButton")));
    });
    QVERIFY(m_window->showAddBookmarkDialog(m_item));
    QVERIFY(!barBefore);
    QVERIFY(barAfter);
    QVERIFY(cursorInSight);
    QVERIFY(overflow > 0);
    // The bar ends where the note's end sits at the bottom of the area.
    QVERIFY(qAbs(barMaximum - overflow) <= 1);
    QVERIFY(scrolled > 0);
    QCOMPARE(scrolledBack, 0.0);
    QVERIFY(bookmarks()
                ->index(0)
                .data(EBookBookmarksModel::NoteRole)
                .toString()
                .endsWith(QStringLiteral("line 39\nthe end")));
}

void TestReaderDialogs::noteEditorStopsAtTheBound_data()
{
    QTest::addColumn<bool>("editing"); // the edit dialog over a bookmark with the note before
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("atStart"); // the input goes before the note, else after it
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("notice");

    // x is 8190 characters, two short of the 8192 bound, so typing abcd after it keeps only ab.
    const QString x(8190, QLatin1Char('x'));
    QString pasted;
    // Each step appends the current length and a space, giving 0 2 4 6 8 10 13 and so on. Every
    // cut point therefore leaves a different text. The loop stops past 9000, well over the bound,
    // and 8192 characters are kept.
    while (pasted.size() < 9000)
        pasted += QString::number(pasted.size()) + QLatin1Char(' ');
    QTest::newRow("typed up to the bound") << true << x << false << "abcd"
                                           << "" << x + "ab" << true;
    QTest::newRow("pasted past the bound")
        << false << "" << false << "" << pasted << pasted.left(8192) << true;
    // 500 y are pasted at the start of an 8000-character note. Only 192 fit, and they go before
    // the note.
    QTest::newRow("pasted before a long note")
        << true << QString(8000, QLatin1Char('x')) << true << "" << QString(500, QLatin1Char('y'))
        << QString(192, QLatin1Char('y')) + QString(8000, QLatin1Char('x')) << true;
    // A character of two halves that does not fit whole is left out whole.
    QTest::newRow("no half character")
        << true << x + "x" << false << "" << QStringLiteral("\U0001F600z") << x + "x" << true;
    // A short note keeps the notice hidden.
    QTest::newRow("under the bound") << false << "" << false << "a short note"
                                     << ""
                                     << "a short note" << false;
}

// The note editor takes no more than a note holds, cutting what goes past the bound off the
// input and saying so while the patron types.
void TestReaderDialogs::noteEditorStopsAtTheBound()
{
    QFETCH(bool, editing);
    QFETCH(QString, before);
    QFETCH(bool, atStart);
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    QFETCH(bool, notice);

    if (editing)
        bookmarks()->bookmark(before);
    QString shown;
    QString noticeText;
    DialogDriver driver([&](QMLDialog *dialog) {
        // Ctrl+Home or Ctrl+End puts the cursor before or after the existing note. Pasting goes
        // through the clipboard and Ctrl+V, and any typing follows the paste.
        QTest::keyClick(dialog->view(), atStart ? Qt::Key_Home : Qt::Key_End, Qt::ControlModifier);
        if (!pasted.isEmpty()) {
            QGuiApplication::clipboard()->setText(pasted);
            QTest::keyClick(dialog->view(), Qt::Key_V, Qt::ControlModifier);
        }
        QTest::keyClicks(dialog->view(), typed);
        shown = text(findItem(dialog, QStringLiteral("noteEditor")));
        QQuickItem *limit = findItem(dialog, QStringLiteral("noteLimit"));
        noticeText = limit && limit->isVisible() ? text(limit) : QString();
        click(dialog, findItem(dialog, QStringLiteral("saveButton")));
    });
    QVERIFY(editing ? m_window->showEditBookmarkDialog(m_item, 0)
                    : m_window->showAddBookmarkDialog(m_item));
    QVERIFY(!driver.leftOpen());
    // Sizes are compared first, so a mismatch reports the two lengths before the long strings.
    QCOMPARE(shown.size(), kept.size());
    QCOMPARE(shown, kept);
    QCOMPARE(noticeText,
        notice ? QStringLiteral("A note can hold at most 8192 characters.") : QString());
    QCOMPARE(bookmarks()->rowCount(), 1);
    QCOMPARE(bookmarks()->index(0).data(EBookBookmarksModel::NoteRole).toString(), kept);
}

void TestReaderDialogs::refusedSaveKeepsTheDialogOpen_data()
{
    QTest::addColumn<bool>("editing");
    QTest::newRow("new bookmark") << false;
    QTest::newRow("changed note") << true;
}

// A save the bookmark map has no room for keeps the dialog and the patron's text, and says why;
// a note that fits is saved from the same dialog.
void TestReaderDialogs::refusedSaveKeepsTheDialogOpen()
{
    QFETCH(bool, editing);
    // A bookmark noted short is placed, then the reader moves a page on, so an added bookmark
    // lands at another place. The map is then filled to leave 64, fewer than the 100 characters
    // typed below.
    bookmarks()->bookmark(QStringLiteral("short"));
    book()->nextPage();
    fillBookmarksLeaving(64);
    // A failed check inside the helper returns from the helper only, so the test stops here
    // itself.
    if (QTest::currentTestFailed())
        return;
    const QVariantMap full = bookmarks()->modifiedBookmarksMap();
    const int rows = bookmarks()->rowCount();
    int row = -1;
    // The row of short is searched for, because the fill bookmarks sort around it.
    for (int i = 0; i < rows; ++i) {
        if (bookmarks()->index(i).data(EBookBookmarksModel::NoteRole).toString() == "short")
            row = i;
    }
    QVERIFY(row >= 0);

    const QString more(100, QLatin1Char('z'));
    bool openAfterSave = false;
    QString refusal;
    QString kept;
    bool refusalAfterRetry = true;
    DialogDriver driver([&](QMLDialog *dialog) {
        QTest::keyClick(dialog->view(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(dialog->view(), more);
        click(dialog, findItem(dialog, QStringLiteral("saveButton")));
        openAfterSave = dialog->isVisible();
        QQuickItem *message = findItem(dialog, QStringLiteral("noteRefusal"));
        refusal = message && message->isVisible() ? text(message) : QString();
        kept = text(findItem(dialog, QStringLiteral("noteEditor")));
        // The add case stops after the refusal, and its dialog stays open for the driver to
        // reject.
        if (!editing || !openAfterSave)
            return;
        // Shorter than before, the note fits.
        QTest::keyClick(dialog->view(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(dialog->view(), QStringLiteral("ok"));
        refusalAfterRetry = message && message->isVisible();
        click(dialog, findItem(dialog, QStringLiteral("saveButton")));
    });
    const bool accepted = editing ? m_window->showEditBookmarkDialog(m_item, row)
                                  : m_window->showAddBookmarkDialog(m_item);
    QVERIFY(driver.ran());
    QVERIFY(openAfterSave);
    QCOMPARE(refusal,
        QStringLiteral("There is no room left in this book's bookmarks. Delete a bookmark or "
                       "shorten a note, then save again."));
    QCOMPARE(kept, editing ? QStringLiteral("short") + more : more);
    if (editing) {
        QVERIFY(accepted);
        QVERIFY(!driver.leftOpen());
        // The message goes once the patron changes the note.
        QVERIFY(!refusalAfterRetry);
        QCOMPARE(bookmarks()->index(row).data(EBookBookmarksModel::NoteRole).toString(),
            QStringLiteral("ok"));
    } else {
        // Refused and still open, the add dialog is rejected by the driver, and both the rows and
        // the stored map stay as they were.
        QVERIFY(!accepted);
        QVERIFY(driver.leftOpen());
        QCOMPARE(bookmarks()->rowCount(), rows);
        QCOMPARE(bookmarks()->modifiedBookmarksMap(), full);
    }
}

void TestReaderDialogs::editButtons_data()
{
    // Columns: the note the bookmark starts with, the button clicked, the answer the screen gives
    // to the question, whether the edit dialog is accepted, the rows left, the note left and the
    // question's title.
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("rowsAfter");
    QTest::addColumn<QString>("noteAfter");
    QTest::addColumn<QString>("question");

    QTest::newRow("delete note") << "a note"
                                 << "deleteNoteButton" << true << true << 1 << ""
                                 << "Delete Note";
    QTest::newRow("delete note, cancelled") << "a note"
                                            << "deleteNoteButton" << false << false << 1 << "a note"
                                            << "Delete Note";
    QTest::newRow("delete bookmark") << "a note"
                                     << "deleteBookmarkButton" << true << true << 0 << ""
                                     << "Delete Bookmark";
    QTest::newRow("delete bookmark, cancelled")
        << "a note"
        << "deleteBookmarkButton" << false << false << 1 << "a note"
        << "Delete Bookmark";
    QTest::newRow("delete bookmark without note")
        << ""
        << "deleteBookmarkButton" << true << true << 0 << ""
        << "Delete Bookmark";
}

void TestReaderDialogs::editButtons()
{
    QFETCH(QString, note);
    QFETCH(QString, button);
    QFETCH(bool, answer);
    QFETCH(bool, accepted);
    QFETCH(int, rowsAfter);
    QFETCH(QString, noteAfter);
    QFETCH(QString, question);

    // Each row makes one bookmark and sets the answer in advance. Yes closes the dialog as
    // accepted; no keeps it open until the driver rejects it. In every row exactly one message,
    // the question, is recorded, and the delete-note button shows only when there is a note.
    bookmarks()->bookmark(note);
    QCOMPARE(bookmarks()->rowCount(), 1);
    m_screen->setQuestionAnswer(answer);
    bool deleteNoteShown = false;
    bool openAfterAnswer = false;
    DialogDriver driver([&](QMLDialog *dialog) {
        QQuickItem *deleteNote = findItem(dialog, QStringLiteral("deleteNoteButton"));
        deleteNoteShown = deleteNote && deleteNote->isVisible();
        click(dialog, findItem(dialog, button));
        openAfterAnswer = dialog->isVisible();
    });
    QCOMPARE(m_window->showEditBookmarkDialog(m_item, 0), accepted);
    QCOMPARE(deleteNoteShown, !note.isEmpty());
    QCOMPARE(openAfterAnswer, !accepted);
    QCOMPARE(driver.leftOpen(), !accepted);
    QCOMPARE(bookmarks()->rowCount(), rowsAfter);
    if (rowsAfter > 0)
        QCOMPARE(bookmarks()->index(0).data(EBookBookmarksModel::NoteRole).toString(), noteAfter);
    QCOMPARE(m_screen->messages().size(), 1);
    QCOMPARE(m_screen->messages().constFirst().title, question);
}

void TestReaderDialogs::editRefusesInvalidRows()
{
    // With one bookmark the only valid row is 0, so -1 and 1 are refused. So are null, a plain
    // QObject and an item with no bookmarks. The open dialog count, equal before and after, shows
    // that none of them opened a dialog.
    bookmarks()->bookmark(QStringLiteral("one"));
    const int dialogs = QMLDialog::openDialogCount();
    QObject notAnItem;
    EBookItem empty;
    QVERIFY(!m_window->showEditBookmarkDialog(nullptr, 0));
    QVERIFY(!m_window->showEditBookmarkDialog(&notAnItem, 0));
    QVERIFY(!m_window->showEditBookmarkDialog(m_item, -1));
    QVERIFY(!m_window->showEditBookmarkDialog(m_item, 1));
    // An item whose book has no bookmarks loaded has no rows either.
    QVERIFY(!m_window->showEditBookmarkDialog(&empty, 0));
    QVERIFY(!m_window->showAddBookmarkDialog(&notAnItem));
    QVERIFY(!m_window->showSearchEBookDialog(nullptr));
    QCOMPARE(QMLDialog::openDialogCount(), dialogs);
}

void TestReaderDialogs::findStepsThroughEveryHit()
{
    QVERIFY(m_hitCount > 2);
    auto *engine = book()->searchModel();
    QString firstLine;
    QString inputBefore;
    {
        // The first dialog is read before anything is typed. Return then starts the search without
        // accepting, so the driver closes the dialog and show returns false. The search goes on
        // after that and is awaited.
        DialogDriver driver([&](QMLDialog *dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Find in book"));
            firstLine = text(findItem(dialog, QStringLiteral("resultLine")));
            inputBefore = text(findItem(dialog, QStringLiteral("searchInput")));
            QTest::keyClicks(dialog->view(), Hit);
            QTest::keyClick(dialog->view(), Qt::Key_Return);
        });
        QVERIFY(!m_window->showSearchEBookDialog(m_item));
        QVERIFY(driver.leftOpen());
    }
    // Nothing searched yet: the count of none.
    QCOMPARE(firstLine, QStringLiteral("Found 0 results"));
    QCOMPARE(inputBefore, QString());
    QCOMPARE(engine->searchText(), Hit);
    QTRY_VERIFY(!engine->isSearching());
    QCOMPARE(engine->searchResultCount(), m_hitCount);

    QSet<QString> pages;
    for (int i = 0; i < m_hitCount; ++i) {
        const QModelIndex hit = engine->index(i);
        const QString location = hit.data(EBookSearchModel::LocationRole).toString();
        const QString chapter = hit.data(EBookSearchModel::ChapterRole).toString();
        // For each hit, the expected page comes from pageOf. The reader then goes back to the
        // first page, so the jump has to move it.
        const QString page = pageOf(location);
        book()->firstPage();
        const QString before = book()->location();
        QString line;
        QString input;
        QString snippet;
        {
            DialogDriver driver([&](QMLDialog *dialog) {
                line = text(findItem(dialog, QStringLiteral("resultLine")));
                input = text(findItem(dialog, QStringLiteral("searchInput")));
                QQuickItem *list = findItem(dialog, QStringLiteral("resultList"));
                QVERIFY(list);
                // The list makes row delegates only near its visible area, so it is scrolled to
                // put hit i at the top before hitRow_i is looked up.
                QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, i),
                    Q_ARG(int, 0 /* ListView.Beginning */));
                QQuickItem *row = findItem(dialog, QStringLiteral("hitRow_%1").arg(i));
                QVERIFY(row);
                snippet = text(findItem(row, QStringLiteral("hitSnippet")));
                // A double click on the hit accepts the dialog and moves the reader to the hit's
                // page and chapter.
                doubleClick(dialog, row);
            });
            QVERIFY2(m_window->showSearchEBookDialog(m_item), qPrintable(QString::number(i)));
            QVERIFY(!driver.leftOpen());
        }
        // Reopened: the last search and its count.
        QCOMPARE(input, Hit);
        QCOMPARE(line, QStringLiteral("Found %1 results").arg(m_hitCount));
        QCOMPARE(snippet, hit.data(EBookSearchModel::SnippetRole).toString());
        QVERIFY(book()->location() != before);
        QCOMPARE(book()->location(), page);
        QCOMPARE(book()->chapter(), chapter);
        pages.insert(page);
    }
    // The hits lie on more than one page: the steps really moved the reader.
    QVERIFY(pages.size() > 1);
    // The hits stay found, and highlighted, after the dialog has gone.
    QCOMPARE(engine->searchResultCount(), m_hitCount);
}

void TestReaderDialogs::findReportsNothingFoundAndClears()
{
    QString line;
    QString cleared = QStringLiteral("<not cleared>");
    // Clicking search finds nothing. The clear area then empties the input, yet the engine keeps
    // unicorn as its search text, and the dialog is never accepted.
    DialogDriver driver([&](QMLDialog *dialog) {
        QTest::keyClicks(dialog->view(), QStringLiteral("unicorn"));
        click(dialog, findItem(dialog, QStringLiteral("searchButton")));
        line = text(findItem(dialog, QStringLiteral("resultLine")));
        click(dialog, findItem(dialog, QStringLiteral("clearArea")));
        cleared = text(findItem(dialog, QStringLiteral("searchInput")));
    });
    QVERIFY(!m_window->showSearchEBookDialog(m_item));
    QCOMPARE(line, QStringLiteral("No Results found"));
    QCOMPARE(cleared, QString());
    QCOMPARE(book()->searchModel()->searchText(), QStringLiteral("unicorn"));
}

void TestReaderDialogs::detailsShowContentsAndBookmarks()
{
    // Part one reads the demo book's facts, then double-clicks contents row 2 and expects the
    // reader on that entry's page. Part two starts from the first page and double-clicks bookmark
    // row 0, made on the last page. Both dialogs close with no rejection by the driver, yet show
    // returns false.
    const QString bookId = demoBookId();
    QVERIFY(!bookId.isEmpty());
    book()->lastPage();
    bookmarks()->bookmark(QStringLiteral("near the end"));
    const QString bookmarkPage
        = pageOf(bookmarks()->index(0).data(EBookBookmarksModel::LocationRole).toString());
    auto *toc = book()->tocModel();
    QVERIFY(toc->rowCount() >= 4);
    const QString tocPage = pageOf(toc->index(2, 0).data(EBookTOCModel::LocationRole).toString());

    QString title;
    QString bookTitle;
    QString sizeRow;
    int stars = -1;
    QStringList tabs;
    int tocRows = 0;
    {
        DialogDriver driver([&](QMLDialog *dialog) {
            QQuickItem *body = findItem(dialog, QStringLiteral("detailsBody"));
            QTRY_VERIFY(body->isVisible());
            title = dialog->windowTitle();
            bookTitle = text(findItem(dialog, QStringLiteral("titleText")));
            stars = findItem(dialog, QStringLiteral("detailsRating"))->property("rating").toInt();
            QQuickItem *size = findItem(dialog, QStringLiteral("sizeRow"));
            sizeRow = size && size->isVisible() ? size->property("value").toString() : QString();
            QQuickItem *bar = findItem(dialog, QStringLiteral("detailsTabs"));
            // Up to four tab buttons are read, each from its first child's text. A missing button
            // is passed over, and only the first three texts are compared.
            for (int i = 0; i < 4; ++i) {
                if (QQuickItem *tab = findItem(bar, QStringLiteral("tabButton_%1").arg(i)))
                    tabs << tab->childItems().constFirst()->property("text").toString();
            }
            click(dialog, findItem(bar, QStringLiteral("tabButtonArea_1")));
            QQuickItem *list = findItem(bar, QStringLiteral("tocList"));
            QVERIFY(list);
            tocRows = list->property("count").toInt();
            QQuickItem *row = nullptr;
            // Rows are made when the list is next laid out.
            QTRY_VERIFY(inView(dialog, row = findItem(list, QStringLiteral("tocRow_2"))));
            doubleClick(dialog, row);
        });
        QVERIFY(!m_window->showEBookDetailsDialog(bookId, m_item));
        QVERIFY(!driver.leftOpen());
    }
    // The facts shown are checked against the demo document with that id.
    const demo::Document *document = nullptr;
    for (const demo::Document &d : m_standin.demo.data().documents) {
        if (d.id == bookId)
            document = &d;
    }
    QVERIFY(document);
    QCOMPARE(bookTitle, document->title);
    QCOMPARE(stars, document->stars);
    QVERIFY(!title.isEmpty());
    QVERIFY(title != QStringLiteral("Fetching book information..."));
    // The size row must match the window's own formatting of the document's byte count.
    QCOMPARE(sizeRow, m_window->formatFileSize(QString::number(document->size)));
    QCOMPARE(tabs.mid(0, 3),
        QStringList({ QStringLiteral("Description"), QStringLiteral("Table of contents"),
            QStringLiteral("Bookmarks") }));
    QCOMPARE(tocRows, toc->rowCount());
    QCOMPARE(book()->location(), tocPage);

    // The bookmarks tab: a double click goes to the bookmark.
    book()->firstPage();
    {
        DialogDriver driver([&](QMLDialog *dialog) {
            QTRY_VERIFY(findItem(dialog, QStringLiteral("detailsBody"))->isVisible());
            QQuickItem *bar = findItem(dialog, QStringLiteral("detailsTabs"));
            click(dialog, findItem(bar, QStringLiteral("tabButtonArea_2")));
            QQuickItem *row = nullptr;
            // Rows are made when the list is next laid out.
            QTRY_VERIFY(inView(dialog, row = findItem(bar, QStringLiteral("bookmarkRow_0"))));
            QCOMPARE(text(findItem(row, QStringLiteral("bookmarkText"))),
                QStringLiteral("near the end"));
            doubleClick(dialog, row);
        });
        QVERIFY(!m_window->showEBookDetailsDialog(bookId, m_item));
        QVERIFY(!driver.leftOpen());
    }
    QCOMPARE(book()->location(), bookmarkPage);
}

void TestReaderDialogs::detailsDeleteBookmarkNote()
{
    // The note's line feed and double space show as single spaces in the row. The delete area
    // offers two entries; the chooser takes the note entry, one question with that title is
    // recorded, and the bookmark stays without its note.
    bookmarks()->bookmark(QStringLiteral("a note\nover  two lines"));
    QString shown;
    MenuChooser chooser(QStringLiteral("Delete bookmark note"));
    DialogDriver driver([&](QMLDialog *dialog) {
        QQuickItem *row = firstBookmarkRow(dialog);
        QVERIFY(row);
        shown = text(findItem(row, QStringLiteral("bookmarkText")));
        click(dialog, findItem(row, QStringLiteral("deleteMarkArea")));
    });
    m_window->showEBookDetailsDialog(demoBookId(), m_item);
    QCOMPARE(shown, QStringLiteral("a note over two lines"));
    QCOMPARE(chooser.offered,
        QStringList(
            { QStringLiteral("Delete bookmark note"), QStringLiteral("Delete whole bookmark") }));
    QCOMPARE(m_screen->messages().size(), 1);
    QCOMPARE(m_screen->messages().constFirst().title, QStringLiteral("Delete bookmark note"));
    QCOMPARE(bookmarks()->rowCount(), 1);
    QVERIFY(!bookmarks()->hasNote(0));
}

void TestReaderDialogs::detailsDeletionFollowsTheBookmark_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("gone");
    QTest::newRow("note, bookmark moved") << QStringLiteral("Delete bookmark note") << false;
    QTest::newRow("bookmark, bookmark moved") << QStringLiteral("Delete whole bookmark") << false;
    QTest::newRow("note, bookmark gone") << QStringLiteral("Delete bookmark note") << true;
    QTest::newRow("bookmark, bookmark gone") << QStringLiteral("Delete whole bookmark") << true;
}

// The bookmarks may be reloaded while the patron chooses (the dialog loads them as it opens):
// a deletion reaches the bookmark the patron chose, wherever its row went, and one that is
// no longer there is reported, not passed over.
void TestReaderDialogs::detailsDeletionFollowsTheBookmark()
{
    QFETCH(QString, entry);
    QFETCH(bool, gone);
    // The row for mine is clicked, and while the menu is up the map is reloaded with !first added
    // before it. When gone is set, the reload holds only !first, so mine has vanished by the time
    // an entry is chosen.
    bookmarks()->bookmark(QStringLiteral("mine"));
    const QString mine = bookmarks()->index(0).data(EBookBookmarksModel::LocationRole).toString();
    const QString time = QString::number(QDateTime::currentSecsSinceEpoch());
    // Sorted before every location the book gives, so it takes the first row.
    QVariantMap elsewhere { { QStringLiteral("bookmark_!first_note"), QStringLiteral("other") },
        { QStringLiteral("bookmark_!first_timestamp"), time } };
    // Merging in the current map keeps mine, now at row 1 behind !first.
    if (!gone) {
        const QVariantMap map = bookmarks()->modifiedBookmarksMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            elsewhere.insert(it.key(), it.value());
    }
    MenuChooser chooser(entry);
    chooser.whileOpen = [&] { bookmarks()->reload(elsewhere, false); };
    DialogDriver driver([&](QMLDialog *dialog) {
        // The dialog's own load has answered (its reload makes the rows anew): the reload
        // below is the only one.
        QTRY_VERIFY_WITH_TIMEOUT(bookmarks()->isLoaded(), EventWaitMs);
        QQuickItem *row = firstBookmarkRow(dialog);
        QVERIFY(row);
        click(dialog, findItem(row, QStringLiteral("deleteMarkArea")));
    });
    m_window->showEBookDetailsDialog(demoBookId(), m_item);
    QVERIFY(driver.ran());
    QCOMPARE(chooser.offered.size(), 2);

    // The other bookmark's note is untouched in every case.
    const QVariantMap after = bookmarks()->modifiedBookmarksMap();
    QCOMPARE(
        after.value(QStringLiteral("bookmark_!first_note")).toString(), QStringLiteral("other"));
    QStringList titles;
    QStringList texts;
    for (const auto &message : m_screen->messages()) {
        titles << message.title;
        texts << message.text;
    }
    // Only !first remains, and two messages are recorded: the question, then the report that
    // nothing was changed.
    if (gone) {
        QCOMPARE(bookmarks()->rowCount(), 1);
        // The question, then why nothing was deleted.
        QCOMPARE(titles, QStringList({ entry, entry }));
        QCOMPARE(texts.constLast(),
            QStringLiteral("This bookmark is no longer there, so it was not changed."));
        return;
    }
    QCOMPARE(titles, QStringList({ entry }));
    // Deleting the whole bookmark leaves just !first. Deleting the note keeps both rows, with
    // mine's note key gone and its context kept.
    const bool whole = entry == QLatin1String("Delete whole bookmark");
    QCOMPARE(bookmarks()->rowCount(), whole ? 1 : 2);
    QVERIFY(after.value(QStringLiteral("bookmark_%1_note").arg(mine)).isNull());
    QCOMPARE(after.value(QStringLiteral("bookmark_%1_context").arg(mine)).isNull(), whole);
}

// A reload while the edit dialog is open leaves its save with the bookmark it was opened for.
void TestReaderDialogs::editFollowsTheBookmark()
{
    // The dialog opens for row 0, which is mine. The reload inside it puts !first at row 0, and
    // the changed note must still land on mine's key.
    bookmarks()->bookmark(QStringLiteral("mine"));
    const QString mine = bookmarks()->index(0).data(EBookBookmarksModel::LocationRole).toString();
    QVariantMap map = bookmarks()->modifiedBookmarksMap();
    map.insert(QStringLiteral("bookmark_!first_note"), QStringLiteral("other"));
    map.insert(QStringLiteral("bookmark_!first_timestamp"),
        QString::number(QDateTime::currentSecsSinceEpoch()));
    DialogDriver driver([&](QMLDialog *dialog) {
        bookmarks()->reload(map, false);
        QTest::keyClick(dialog->view(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(dialog->view(), QStringLiteral("changed"));
        click(dialog, findItem(dialog, QStringLiteral("saveButton")));
    });
    QVERIFY(m_window->showEditBookmarkDialog(m_item, 0));
    QVERIFY(driver.ran());
    const QVariantMap after = bookmarks()->modifiedBookmarksMap();
    QCOMPARE(
        after.value(QStringLiteral("bookmark_!first_note")).toString(), QStringLiteral("other"));
    QCOMPARE(after.value(QStringLiteral("bookmark_%1_note").arg(mine)).toString(),
        QStringLiteral("changed"));
}

// The contents and the bookmarks show the pages as the patron counts them, the first page being
// page 1; a double click still goes to the very place.
void TestReaderDialogs::detailsCountPagesFromOne()
{
    // The item is switched to the three-page PDF. Bookmarks on its first and last pages take rows
    // 0 and 1.
    m_item->setFileName(m_pdf);
    QTRY_COMPARE(book()->loadState(), EBook::Complete);
    QCOMPARE(book()->format(), EBook::PDFFormat);
    book()->firstPage();
    bookmarks()->bookmark(QStringLiteral("on the first page"));
    book()->lastPage();
    bookmarks()->bookmark(QStringLiteral("on the last page"));
    QCOMPARE(bookmarks()->rowCount(), 2);
    const QString firstPage
        = bookmarks()->index(0).data(EBookBookmarksModel::LocationRole).toString();

    QStringList contents;
    QStringList listed;
    DialogDriver driver([&](QMLDialog *dialog) {
        QTRY_VERIFY(findItem(dialog, QStringLiteral("detailsBody"))->isVisible());
        QQuickItem *bar = findItem(dialog, QStringLiteral("detailsTabs"));
        // Each row's text and page on a tab, once the rows are laid out in sight.
        const auto rows = [&](int tab, const QString &row, const QString &label,
                              const QString &page, int count) {
            click(dialog, findItem(bar, QStringLiteral("tabButtonArea_%1").arg(tab)));
            QStringList shown;
            if (!QTest::qWaitFor(
                    [&] { return inView(dialog, findItem(bar, row + QString::number(count - 1))); },
                    EventWaitMs))
                return shown;
            for (int i = 0; i < count; ++i) {
                QQuickItem *entry = findItem(bar, row + QString::number(i));
                shown << text(findItem(entry, label)) + QLatin1Char(' ')
                        + text(findItem(entry, page));
            }
            return shown;
        };
        contents = rows(1, QStringLiteral("tocRow_"), QStringLiteral("tocTitle"),
            QStringLiteral("tocPosition"), 3);
        listed = rows(2, QStringLiteral("bookmarkRow_"), QStringLiteral("bookmarkText"),
            QStringLiteral("bookmarkPosition"), 2);
        // Double-clicking the first page's bookmark, shown as page 1, goes to position 0.
        doubleClick(dialog, findItem(bar, QStringLiteral("bookmarkRow_0")));
    });
    QVERIFY(!m_window->showEBookDetailsDialog(demoBookId(), m_item));
    QVERIFY(!driver.leftOpen());
    QCOMPARE(contents,
        QStringList({ QStringLiteral("Opening 1"), QStringLiteral("Middle 2"),
            QStringLiteral("Close 3") }));
    QCOMPARE(listed,
        QStringList(
            { QStringLiteral("on the first page 1"), QStringLiteral("on the last page 3") }));
    // The stored places are the book's own, unchanged: the first page's is at position 0.
    QCOMPARE(book()->location(), firstPage);
    QCOMPARE(qFloor(book()->position()), 0);
    QCOMPARE(bookmarks()->index(0).data(EBookBookmarksModel::PositionRole).toInt(), 0);
}

void TestReaderDialogs::detailsFacts_data()
{
    QTest::addColumn<QVariantMap>("attributes");
    QTest::addColumn<QStringList>("shownFacts"); // rows of the second footer column
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<int>("stars");

    using namespace demo::attr;
    // Worked values: 1792 bytes shows as 1.75 KB, since 1792 / 1024 = 1.75, and 512 stays 512
    // Bytes. A duration of 3723000 read as milliseconds is 3723 seconds, shown as 01:02:03.
    QTest::newRow("no narrator, duration or size")
        << QVariantMap { { Title, "Plain" }, { Author, "A. Writer" } } << QStringList()
        << QStringList() << 0;
    QTest::newRow("size only") << QVariantMap { { Title, "Sized" }, { Size, 1792 } }
                               << QStringList { "sizeRow" } << QStringList { "1.75 KB" } << 0;
    QTest::newRow("audio facts") << QVariantMap { { Title, "Heard" }, { Narrator, "N. Reader" },
        { Duration, "3723000" }, { Size, 512 } }
                                 << QStringList { "narratorRow", "durationRow", "sizeRow" }
                                 << QStringList { "N. Reader", "01:02:03", "512 Bytes" } << 4;
}

void TestReaderDialogs::detailsFacts()
{
    QFETCH(QVariantMap, attributes);
    QFETCH(QStringList, shownFacts);
    QFETCH(QStringList, values);
    QFETCH(int, stars);

    // The scripted document result carries cumulativeVotes only when stars is positive, so rows
    // without stars check a rating of 0 with no votes sent.
    QVariantMap document { { "documentID", "doc-x" },
        { "displayName", attributes.value(demo::attr::Title) },
        { "format", QVariantMap { { "name", "EPUB" } } }, { "attributes", attributes } };
    if (stars > 0)
        document.insert("cumulativeVotes", QVariantMap { { "stars", stars } });
    m_standin.server.setResult(GetDocument, document);
    // The scripted answer would outlast the test and answer later tests' calls.
    const auto restore = qScopeGuard([this] { m_standin.server.removeMethod(GetDocument); });

    QStringList shown;
    QStringList shownValues;
    QStringList texts;
    int rating = -1;
    DialogDriver driver([&](QMLDialog *dialog) {
        QTRY_VERIFY(findItem(dialog, QStringLiteral("detailsBody"))->isVisible());
        // Every fact row must exist. Only the visible ones are recorded, in the fixed order
        // narrator, duration, size, which is the order shownFacts uses.
        for (const char *name : { "narratorRow", "durationRow", "sizeRow" }) {
            QQuickItem *row = findItem(dialog, QLatin1String(name));
            QVERIFY(row);
            if (row->isVisible()) {
                shown << QLatin1String(name);
                shownValues << row->property("value").toString();
            }
        }
        for (const char *name : { "titleText", "authorText", "publishingText" })
            texts << text(findItem(dialog, QLatin1String(name)));
        rating = findItem(dialog, QStringLiteral("detailsRating"))->property("rating").toInt();
    });
    m_window->showEBookDetailsDialog(QStringLiteral("doc-x"), m_item);
    QCOMPARE(shown, shownFacts);
    QCOMPARE(shownValues, values);
    QCOMPARE(rating, stars);
    // Missing values read as empty, never as "undefined".
    QCOMPARE(texts.at(0), attributes.value(demo::attr::Title).toString());
    QCOMPARE(texts.at(1), attributes.value(demo::attr::Author).toString());
    // No row gives a publishing value, so nothing follows the label.
    QCOMPARE(texts.at(2), QStringLiteral("Published in: "));
}

void TestReaderDialogs::detailsOfflineStillOfferContents_data()
{
    QTest::addColumn<int>("kind");
    // Three ways the document fetch fails: a status answer, a dropped connection and a web page in
    // place of the answer. 503 is the status set.
    QTest::newRow("error status") << int(StandinFault::HttpStatus);
    QTest::newRow("dropped connection") << int(StandinFault::DropConnection);
    QTest::newRow("web page") << int(StandinFault::HtmlPage);
}

void TestReaderDialogs::detailsOfflineStillOfferContents()
{
    // With the document fetch failing, the dialog still opens, titled Book Information., with the
    // offline text, no cover and the online tabs hidden. Its offline tab bar has one tab, whose
    // contents row 1 still moves the reader.
    QFETCH(int, kind);
    StandinFault fault;
    fault.kind = StandinFault::Kind(kind);
    fault.httpStatus = 503;
    m_standin.server.setFault(GetDocument, fault);
    auto *toc = book()->tocModel();
    // Row 1's page is taken before the reader goes back to the first page, so the double click has
    // to move it.
    const QString tocPage = pageOf(toc->index(1, 0).data(EBookTOCModel::LocationRole).toString());
    book()->firstPage();

    QString title;
    bool offlineShown = false;
    bool coverShown = true;
    bool onlineTabsShown = true;
    int offlineTabCount = 0;
    DialogDriver driver([&](QMLDialog *dialog) {
        QQuickItem *body = findItem(dialog, QStringLiteral("detailsBody"));
        QTRY_VERIFY(body->isVisible());
        title = dialog->windowTitle();
        offlineShown = findItem(dialog, QStringLiteral("offlineText"))->isVisible();
        coverShown = findItem(dialog, QStringLiteral("detailsCover"))->isVisible();
        onlineTabsShown = findItem(dialog, QStringLiteral("detailsTabs"))->isVisible();
        QQuickItem *tabs = findItem(dialog, QStringLiteral("offlineTabs"));
        QVERIFY(tabs && tabs->isVisible());
        offlineTabCount = findItem(tabs, QStringLiteral("tabBar"))->property("count").toInt();
        QQuickItem *row = nullptr;
        // Rows are made when the list is next laid out.
        QTRY_VERIFY(inView(dialog, row = findItem(tabs, QStringLiteral("tocRow_1"))));
        doubleClick(dialog, row);
    });
    QVERIFY(!m_window->showEBookDetailsDialog(demoBookId(), m_item));
    QVERIFY(!driver.leftOpen());
    QCOMPARE(title, QStringLiteral("Book Information."));
    QVERIFY(offlineShown);
    QVERIFY(!coverShown);
    QVERIFY(!onlineTabsShown);
    QCOMPARE(offlineTabCount, 1);
    QCOMPARE(book()->location(), tocPage);
}

void TestReaderDialogs::detailsRefusedWithTooManyDialogs()
{
    // Dialogs are made until the open count passes 4, relying on each new QMLDialog adding to it;
    // they live in the vector until the test ends. With five or more open, the details are refused
    // before any request reaches the server, whose requests were cleared just before.
    std::vector<std::unique_ptr<QMLDialog>> open;
    while (QMLDialog::openDialogCount() <= 4)
        open.push_back(std::make_unique<QMLDialog>(m_window.get()));
    m_standin.server.clearRequests();
    QVERIFY(!m_window->showEBookDetailsDialog(demoBookId(), m_item));
    QVERIFY(m_standin.server.requests().isEmpty());
}

void TestReaderDialogs::detailsReloadTheBookmarks_data()
{
    // Rows set the service copy, whether the document fetch fails, the reader's own bookmark and
    // the notes expected afterwards. A newer service copy replaces the reader's, an empty service
    // copy keeps it, and a failed fetch leaves it as it was.
    QTest::addColumn<QString>("serviceNote"); // a bookmark on the service copy; none: empty copy
    QTest::addColumn<bool>("serviceFails");
    QTest::addColumn<QString>("readerNote"); // a bookmark the reader holds before; none: none
    QTest::addColumn<QStringList>("listed");

    QTest::newRow("added on the service while open")
        << "made elsewhere" << false << "" << QStringList { "made elsewhere" };
    QTest::newRow("service newer than the reader's")
        << "made elsewhere" << false << "made here" << QStringList { "made elsewhere" };
    // Nothing known is not the same as nothing there.
    QTest::newRow("both copies empty") << "" << false << "made here" << QStringList { "made here" };
    QTest::newRow("service fails, no local copy")
        << "made elsewhere" << true << "made here" << QStringList { "made here" };
}

// The open book's details reload its bookmarks, without moving the reader.
void TestReaderDialogs::detailsReloadTheBookmarks()
{
    QFETCH(QString, serviceNote);
    QFETCH(bool, serviceFails);
    QFETCH(QString, readerNote);
    QFETCH(QStringList, listed);

    const QString bookId = demoBookId();
    const QString token = DigitalLibrary::instance()->patronToken();
    // Position 2.5 gives the place that both copies bookmark. The reader then goes to the first
    // page, where it must still be after the dialog.
    book()->setPosition(2.5);
    const QString place = book()->location();
    if (!readerNote.isEmpty())
        bookmarks()->bookmark(readerNote);
    book()->firstPage();
    const QString readingAt = book()->location();

    QVariantMap service;
    if (!serviceNote.isEmpty()) {
        // Written a minute from now: newer than anything the reader holds.
        const QString time = QString::number(QDateTime::currentSecsSinceEpoch() + 60);
        // The service copy keys each value as bookmark, place and suffix, with a note, chapter
        // name, context, progress and timestamp. It also gives a last position at that place,
        // which the reader must not follow.
        service = {
            { QStringLiteral("bookmark_%1_note").arg(place), serviceNote },
            { QStringLiteral("bookmark_%1_name").arg(place), QStringLiteral("Chapter 2") },
            { QStringLiteral("bookmark_%1_context").arg(place), QStringLiteral("Plain words") },
            { QStringLiteral("bookmark_%1_progress").arg(place), QStringLiteral("40") },
            { QStringLiteral("bookmark_%1_timestamp").arg(place), time },
            { QStringLiteral("lastPosition_position"), place },
            { QStringLiteral("lastPosition_timestamp"), time },
        };
    }
    // The copy is stored for this patron and book on the fixture server. The guard stores an empty
    // copy again at the end, even when a check fails.
    m_standin.answer(QStringLiteral("WSDocMgmt.changeDocumentUserProperties"),
        { token, bookId, false, service });
    const auto restore = qScopeGuard([&] {
        m_standin.answer(QStringLiteral("WSDocMgmt.changeDocumentUserProperties"),
            { token, bookId, false, QVariantMap() });
    });
    if (serviceFails) {
        StandinFault fault;
        fault.kind = StandinFault::HttpStatus;
        fault.httpStatus = 503;
        m_standin.server.setFault(GetDocument, fault);
    }
    m_standin.server.clearRequests();

    QStringList shown;
    DialogDriver driver([&](QMLDialog *dialog) {
        QTRY_VERIFY_WITH_TIMEOUT(
            findItem(dialog, QStringLiteral("detailsBody"))->isVisible(), EventWaitMs);
        QQuickItem *bar
            = findItem(dialog, QLatin1String(serviceFails ? "offlineTabs" : "detailsTabs"));
        QVERIFY(bar);
        if (!serviceFails)
            click(dialog, findItem(bar, QStringLiteral("tabButtonArea_2")));
        // Both calls for the book's document have been answered and the bookmarks loaded.
        QTRY_VERIFY_WITH_TIMEOUT(m_standin.server.requestsFor(GetDocument).size() >= 2, EventWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(qApp->findChildren<EBookBookmarkLoader *>().isEmpty(), EventWaitMs);
        if (serviceFails)
            return;
        QTRY_VERIFY_WITH_TIMEOUT(
            inView(dialog, findItem(bar, QStringLiteral("bookmarkRow_0"))), EventWaitMs);
        QQuickItem *list = findItem(bar, QStringLiteral("bookmarkList"));
        // Each row of the list is read; a row not made yet reads as empty, so the comparison shows
        // the gap.
        for (int row = 0; row < list->property("count").toInt(); ++row) {
            QQuickItem *entry = findItem(bar, QStringLiteral("bookmarkRow_%1").arg(row));
            shown << (entry ? text(findItem(entry, QStringLiteral("bookmarkText"))) : QString());
        }
    });
    QVERIFY(!m_window->showEBookDetailsDialog(bookId, m_item));
    QVERIFY(driver.ran());
    QStringList notes;
    // The model's notes must match the expected list whether or not the fetch failed. The dialog's
    // rows are checked only when it is online.
    for (int row = 0; row < bookmarks()->rowCount(); ++row)
        notes << bookmarks()->index(row).data(EBookBookmarksModel::NoteRole).toString();
    QCOMPARE(notes, listed);
    if (!serviceFails)
        QCOMPARE(shown, listed);
    // A reload only: the reader stays where the patron is.
    QCOMPARE(book()->location(), readingAt);
}

// Like the other reader dialogs, the details open only over the reader's item.
void TestReaderDialogs::detailsRefusedForOtherThanTheReader()
{
    QObject notAnItem;
    int opened = 0;
    // Any dialog that opens all the same is counted and closed at once.
    QTimer closer;
    // Rejecting and counting any dialog that opens anyway keeps a wrong open from hanging the
    // test.
    connect(&closer, &QTimer::timeout, this, [&] {
        if (auto *dialog = qobject_cast<QMLDialog *>(QApplication::activeModalWidget())) {
            ++opened;
            dialog->reject();
        }
    });
    closer.start(20);
    m_standin.server.clearRequests();
    // Null and a plain QObject must both be refused with no dialog, no bookmark loader and no
    // request to the server.
    QVERIFY(!m_window->showEBookDetailsDialog(demoBookId(), nullptr));
    QVERIFY(!m_window->showEBookDetailsDialog(demoBookId(), &notAnItem));
    QCOMPARE(opened, 0);
    // Nor is a bookmark load started for it.
    QVERIFY(qApp->findChildren<EBookBookmarkLoader *>().isEmpty());
    QVERIFY(m_standin.server.requests().isEmpty());
}

QTEST_MAIN(TestReaderDialogs)
#include "tst_app_readerdialogs.moc"
