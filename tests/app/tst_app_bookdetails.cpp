#include "apptestsupport.h"
#include "windowtestsupport.h"
#include "quickitems.h"
#include "loaneddocuments.h"
#include "mybooks.h"
#include "pcappwindow.h"
#include "qmldialog.h"
#include "queuelistdocuments.h"
#include "screen.h"

#include <QQuickItem>
#include <QRegularExpression>
#include <QWheelEvent>
#include <QtQuickTest/quicktest.h>

using namespace apptest;

namespace {

// The patron the fixture signs in at initTestCase; Library also selects the demo library whose
// copies, patrons and loans elsewhere the tests read.
const QString Library = QStringLiteral("1001");
const QString Card = QStringLiteral("10010002");
const QString Pin = QStringLiteral("2222");

// Unlike findItem it does not stop at the first match: every item below root whose object name
// starts with prefix is returned, parent before children, depth first, so all delegates of a row
// such as "similarBook_<id>" come back. A null root gives an empty list.
QList<QQuickItem *> itemsNamedFrom(QQuickItem *root, const QString &prefix)
{
    QList<QQuickItem *> found;
    if (!root)
        return found;
    if (root->objectName().startsWith(prefix))
        found << root;
    for (QQuickItem *child : root->childItems())
        found << itemsNamedFrom(child, prefix);
    return found;
}

// A real press and release on the middle of a QML item of that view, once the layouts that
// place it have run.
void clickItem(QQuickWidget *view, QQuickItem *item)
{
    QVERIFY(item);
    // Pending layouts must have placed the item first; otherwise its centre is mapped from where
    // it was before layout and the press can land beside it.
    QVERIFY(QQuickTest::qWaitForPolish(view->quickWindow(), EventWaitMs));
    // The centre in scene coordinates, handed to the view widget as they are.
    const QPoint centre
        = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    // The pointer moves there before the press, so hover handlers see it arrive as a patron's
    // pointer would.
    QTest::mouseMove(view, centre);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, centre, 20);
}

// Whether a scene point falls on the item where it is seen: inside the item and inside every
// clipping item above it.
bool shownAt(QQuickItem *item, const QPointF &scenePoint)
{
    // A hidden item is never shown anywhere, whatever its geometry.
    if (!item || !item->isVisible())
        return false;
    // Only the item itself and ancestors that clip must contain the point: a non-clipping parent
    // lets children draw outside it. A book half scrolled out of a clipping list fails on the list
    // even if the book contains the point.
    for (QQuickItem *above = item; above; above = above->parentItem()) {
        if ((above == item || above->clip()) && !above->contains(above->mapFromScene(scenePoint)))
            return false;
    }
    return true;
}

// The delegate of a list view under a scene point, if any.
QQuickItem *listItemAt(QQuickItem *list, const QPointF &scenePoint)
{
    // ListView.itemAt takes content coordinates, so the view-relative point is shifted by contentX
    // and contentY: 100 px into a row scrolled by 300 asks for x = 400.
    const QPointF at = list->mapFromScene(scenePoint);
    QQuickItem *found = nullptr;
    // found stays null when no delegate lies there, as it does if the call cannot be made.
    QMetaObject::invokeMethod(list, "itemAt", Q_RETURN_ARG(QQuickItem *, found),
        Q_ARG(qreal, at.x() + list->property("contentX").toReal()),
        Q_ARG(qreal, at.y() + list->property("contentY").toReal()));
    return found;
}

// A tab of a dialog has slid into place: the page holding its content lines up with the tab area.
bool tabAtRest(QQuickItem *root, QQuickItem *tabContent)
{
    // The tab's page is the parent of its content; it rests once the tab area reports no movement
    // and the page's left edge is within half a pixel of the area's. A missing area, content or
    // page counts as not at rest.
    QQuickItem *area = findItem(root, QStringLiteral("tabArea"));
    QQuickItem *page = tabContent ? tabContent->parentItem() : nullptr;
    return area && page && !area->property("moving").toBool()
        && qAbs(page->mapToScene(QPointF(0, 0)).x() - area->mapToScene(QPointF(0, 0)).x()) < 0.5;
}

// A real press and release on the middle of a QML item that may be sliding: the pointer moves
// there, and once `atRest` holds for the item's centre (after the move has let the view run on)
// the press and release follow with nothing run in between.
void clickAtRest(
    QQuickWidget *view, QQuickItem *item, const std::function<bool(const QPointF &)> &atRest)
{
    QVERIFY(item);
    QPointF centre;
    // Each try waits for polish, moves the pointer to the centre and then measures the centre
    // again, since the move lets the view run and a slide may have shifted the item. The loop ends
    // only when both measures agree and atRest holds; the QVERIFY fails after EventWaitMs
    // otherwise.
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (!QQuickTest::qWaitForPolish(view->quickWindow(), EventWaitMs))
                return false;
            const QPointF before = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            QTest::mouseMove(view, before.toPoint());
            centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            return centre == before && atRest(centre);
        },
        EventWaitMs));
    // Press and release follow at once with no event processing in between, so the item cannot
    // move from under them.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, centre.toPoint(), 20);
}

// Runs a script from inside the event loop of the first modal QML dialog with that object name
// (modal dialogs run their own loop, so the test's own code waits below it). Whatever the
// script does, the dialog is closed afterwards if it is still open.
class WhenDialogShows : public QObject
{
public:
    // Every 20 ms the timer looks at the active modal widget. The timer also fires inside a modal
    // dialog's nested loop, which is how the script gets to run there while the test's own code is
    // blocked below. Dialogs of another name, hidden ones and `except` are skipped, so a test can
    // wait for a second dialog of the same name while the first is still closing.
    WhenDialogShows(
        const QString &name, std::function<void(QMLDialog *)> script, QMLDialog *except = nullptr)
        : m_except(except)
    {
        connect(&m_timer, &QTimer::timeout, this, [this, name, script] {
            auto *dialog = qobject_cast<QMLDialog *>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != name || !dialog->isVisible()
                || dialog == m_except)
                return;
            // Stopped before the script, which may spin the event loop with qWaitFor; a running
            // timer would fire again on the same dialog.
            m_timer.stop();
            // The script may close the dialog, which then deletes itself; the guard turns null
            // instead of dangling.
            QPointer<QMLDialog> guard(dialog);
            script(dialog);
            // Rejecting ends the dialog's loop, so the test's code waiting below it resumes.
            if (guard && guard->isVisible())
                guard->reject();
            // A failed QVERIFY in the script returns from the script only, so done is still set;
            // tests check flags the script sets last (loaded, rated, borrowed) to tell a finished
            // script from one cut short. If no matching dialog ever shows, done stays false and
            // polling goes on until this object is destroyed.
            done = true;
        });
        m_timer.start(20);
    }
    bool done = false;

private:
    QTimer m_timer;
    // A QPointer, so once the excluded dialog has deleted itself the comparison simply never
    // matches.
    QPointer<QMLDialog> m_except;
};

// The facts a test reads from an open details dialog once its content has loaded.
struct DialogView
{
    QString buttonText;
    // The colour kind of the action button, compared with the rows' "green", "red", "standard" or
    // empty.
    QString buttonType;
    bool buttonVisible = false;
    bool continueVisible = false;
    QString description;
    QString title;
};

// Called only once contentShown holds, when the items it reads are present; it does not check them
// for null.
DialogView readDialog(QMLDialog *dialog)
{
    QQuickItem *root = dialog->view()->rootObject();
    DialogView view;
    QQuickItem *button = findItem(root, QStringLiteral("actionButton"));
    view.buttonText = button->property("buttonText").toString();
    view.buttonType = button->property("buttonType").toString();
    view.buttonVisible = button->isVisible();
    view.continueVisible = findItem(root, QStringLiteral("continueButton"))->isVisible();
    view.description
        = findItem(root, QStringLiteral("statusDescription"))->property("text").toString();
    view.title = dialog->windowTitle();
    return view;
}

bool contentShown(QMLDialog *dialog)
{
    // The dialog counts as loaded once its detailsContent item exists and is visible; false while
    // the QML is still building it.
    QQuickItem *content = findItem(dialog->view()->rootObject(), QStringLiteral("detailsContent"));
    return content && content->isVisible();
}

} // namespace

// The book details dialog against the stand-in library: what it offers for each status of a
// book, what its action does, and the patron's road from the Featured tab to a borrowed book.
class TestBookDetails : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void buttonTable_data();
    void buttonTable();
    void ageRestrictionBlocksBorrowing_data();
    void ageRestrictionBlocksBorrowing();
    void returnAsksAfterRating();
    void similarBookOpensItsOwnDialog();
    void similarRowWheelsToItsLastBook();
    void featuredShelfToBorrowedBook();
    // Last: signs the patron out.
    void ratingSendsOneVote();
    void signedOutOffersNoAction();

private:
    // Opens the dialog through the window's interface and runs the script once it has loaded.
    bool withDialog(const QString &bookId, const std::function<void(QMLDialog *)> &script);
    // Demo documents of the signed-in patron's library.
    QString document(const std::function<bool(const demo::Document &, int index)> &test) const;
    QString patronToken(int patron);

    StandinFixture m_standin;
    RecordingScreen m_screen;
    std::unique_ptr<PCAppWindow> m_window;
};

void TestBookDetails::initTestCase()
{
    // Every test borrows, holds or rates as this one signed-in patron.
    QVERIFY(m_standin.start());
    DigitalLibrary::instance()->setNatureName(QStringLiteral("nimbo-us"));
    QVERIFY(DigitalLibrary::instance()->login(Library, Card, Pin));
    QVERIFY(!DigitalLibrary::instance()->libraryID().isEmpty());
    // The dialogs load without a single warning.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/QML/")));
    m_window = std::make_unique<PCAppWindow>();
    QVERIFY(showMainWindow(m_window.get()));
    // The loan slots count only once the patron's lists are in; the My Books tab loads them in
    // the program.
    DigitalLibrary::instance()->myBooks()->loanedDocuments()->load();
    DigitalLibrary::instance()->myBooks()->queueListDocuments()->load();
    QTRY_VERIFY(DigitalLibrary::instance()->myBooks()->loanedDocuments()->isLoaded());
    QTRY_VERIFY(DigitalLibrary::instance()->myBooks()->loanedDocuments()->canLoanMoreBooks());
}

void TestBookDetails::cleanup()
{
    // Each test counts only its own messages, and every question is answered "yes" again after
    // returnAsksAfterRating answered "no" in one pass.
    m_screen.clear();
    m_screen.setQuestionAnswer(true);
}

// Runs the test over the demo documents in catalogue order and returns the first id that passes,
// or an empty string. Callers pick the n-th match with a counter placed last in their &&-chain, so
// it counts only books that meet the rest: with skip 1 the first match makes seen 1 and fails, the
// second compares 1 == 1 and is taken.
QString TestBookDetails::document(
    const std::function<bool(const demo::Document &, int index)> &test) const
{
    const demo::DemoData &data = m_standin.demo.data();
    const demo::Library &library = data.libraries.at(data.libraryIndex(Library));
    Q_UNUSED(library);
    for (int i = 0; i < data.documents.size(); ++i) {
        if (test(data.documents.at(i), i))
            return data.documents.at(i).id;
    }
    return QString();
}

// Signs another patron of the same library in directly at the service, not through the program,
// and returns the token from the answer's result map; an answer without one gives an empty string.
QString TestBookDetails::patronToken(int patron)
{
    const demo::DemoData &data = m_standin.demo.data();
    const demo::Library &library = data.libraries.at(data.libraryIndex(Library));
    const QVariantMap answer = m_standin.answer(AuthMethod,
        { Library, library.patrons.at(patron).card, library.patrons.at(patron).pin,
            library.natureId, false });
    return answer.value(QStringLiteral("result")).toMap().value(QStringLiteral("token")).toString();
}

// The runner must exist before showBookDetailsDialog, since the dialog's modal loop may run inside
// that call. False when the window refuses, the runner never finished, the dialog was not deleted
// in time, or its content never loaded; a failed check inside the script shows in the test result
// instead.
bool TestBookDetails::withDialog(
    const QString &bookId, const std::function<void(QMLDialog *)> &script)
{
    bool loaded = false;
    WhenDialogShows runner(QStringLiteral("bookDetailsDialog"), [&](QMLDialog *dialog) {
        // The script runs only on a dialog whose content has loaded.
        loaded = QTest::qWaitFor([&] { return contentShown(dialog); }, EventWaitMs);
        if (loaded)
            script(dialog);
    });
    if (!m_window->showBookDetailsDialog(bookId))
        return false;
    if (!QTest::qWaitFor([&] { return runner.done; }, EventWaitMs))
        return false;
    // The dialog deletes itself after its loop has ended.
    return QTest::qWaitFor([&] { return !m_window->findChild<QMLDialog *>(); }, EventWaitMs)
        && loaded;
}

// Each row names a set-up that buttonTable turns into a book of that status, with the action
// button's expected text and colour kind, whether "continue" shows, and the status line (empty
// when none is shown). The age-restricted book still offers "Borrow": the refusal comes only on
// the click, tested in ageRestrictionBlocksBorrowing.
void TestBookDetails::buttonTable_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<QString>("buttonType");
    QTest::addColumn<bool>("continueVisible");
    QTest::addColumn<QString>("description");

    QTest::newRow("available") << "free"
                               << "Borrow"
                               << "green" << false << QString();
    QTest::newRow("on loan to the patron") << "borrowed"
                                           << "Return"
                                           << "red" << true << QString();
    QTest::newRow("held by the patron")
        << "held"
        << "Remove From Hold List"
        << "standard" << false
        << "You will need to wait a little longer for your book to become available";
    QTest::newRow("out on loan to others")
        << "lentOut"
        << "Add To Hold List"
        << "standard" << false
        << "This book is currently borrowed by another patron. Add the book to your Hold List "
           "and you will be notified when the book becomes available";
    QTest::newRow("not in the library")
        << "notOwned"
        << "Suggest to Library"
        << "" << false
        << "If you would like to request your library to purchase this book, place book on your "
           "suggest to library list.";
    QTest::newRow("age-restricted") << "ageRestricted"
                                    << "Borrow"
                                    << "green" << false << QString();
}

void TestBookDetails::buttonTable()
{
    QFETCH(QString, setUp);
    QFETCH(QString, buttonText);
    QFETCH(QString, buttonType);
    QFETCH(bool, continueVisible);
    QFETCH(QString, description);

    const demo::DemoData &data = m_standin.demo.data();
    const demo::Library &library = data.libraries.at(data.libraryIndex(Library));
    DigitalLibrary *account = DigitalLibrary::instance();
    QString id;
    // free and borrowed take the first and second book with more than one copy that is neither
    // age-restricted, audio nor lent elsewhere.
    if (setUp == QLatin1String("free") || setUp == QLatin1String("borrowed")) {
        // A different book for each row: borrowing one changes its status for good.
        const int skip = setUp == QLatin1String("borrowed") ? 1 : 0;
        int seen = 0;
        id = document([&](const demo::Document &d, int) {
            return library.copies.value(d.id) > 1 && !d.ageRestricted && !d.isAudiobook()
                && !library.lentElsewhere.contains(d.id) && seen++ == skip;
        });
        if (setUp == QLatin1String("borrowed"))
            QVERIFY(account->checkout(id));
    } else if (setUp == QLatin1String("held") || setUp == QLatin1String("lentOut")) {
        // held and lentOut take the second and first book lent to others; only such a book offers
        // a hold.
        const int skip = setUp == QLatin1String("held") ? 1 : 0;
        int seen = 0;
        id = document([&](const demo::Document &d, int) {
            return library.lentElsewhere.contains(d.id) && seen++ == skip;
        });
        if (setUp == QLatin1String("held"))
            QVERIFY(account->hold(id));
    } else if (setUp == QLatin1String("notOwned")) {
        // A book with no copies at all in this library.
        id = document([&](const demo::Document &d, int) { return !library.copies.contains(d.id); });
    } else {
        // An age-restricted book with a copy free in the library.
        id = document([&](const demo::Document &d, int) {
            return d.ageRestricted && library.copies.value(d.id) > 0
                && !library.lentElsewhere.contains(d.id);
        });
    }
    // An empty id means the demo data has no book of this kind.
    QVERIFY(!id.isEmpty());
    const QString title = data.documents.at(data.documentIndex(id)).title;

    DialogView view;
    // The dialog's facts are copied out in its loop; the checks run after it has closed.
    QVERIFY(withDialog(id, [&](QMLDialog *dialog) { view = readDialog(dialog); }));
    QCOMPARE(view.title, title);
    QCOMPARE(view.buttonText, buttonText);
    QCOMPARE(view.buttonType, buttonType);
    QVERIFY(view.buttonVisible);
    QCOMPARE(view.continueVisible, continueVisible);
    QCOMPARE(view.description, description);
}

void TestBookDetails::ageRestrictionBlocksBorrowing_data()
{
    QTest::addColumn<bool>("reservation");
    QTest::newRow("CAN_LOAN") << false;
    QTest::newRow("RESERVATION") << true;
}

// Both rows use a single-copy age-restricted book, the first and the second such book, so the rows
// do not share one.
void TestBookDetails::ageRestrictionBlocksBorrowing()
{
    QFETCH(bool, reservation);
    const demo::DemoData &data = m_standin.demo.data();
    const demo::Library &library = data.libraries.at(data.libraryIndex(Library));
    DigitalLibrary *account = DigitalLibrary::instance();
    // One single copy for each row.
    int seen = 0;
    const QString id = document([&](const demo::Document &d, int) {
        return d.ageRestricted && library.copies.value(d.id) == 1
            && !library.lentElsewhere.contains(d.id) && seen++ == (reservation ? 1 : 0);
    });
    QVERIFY(!id.isEmpty());
    const QString expectedStatus = reservation ? "RESERVATION" : "CAN_LOAN";
    if (reservation) {
        // Another patron has the only copy; the patron holds it; it comes back and waits.
        const QString other = patronToken(0);
        QVERIFY(m_standin.answer(QStringLiteral("WSDocLoaningMgmt.loanDocument"), { other, id })
                    .contains(QStringLiteral("result")));
        QVERIFY(account->hold(id));
        QVERIFY(
            m_standin.answer(QStringLiteral("WSDocLoaningMgmt.returnLoanedDocument"), { other, id })
                .contains(QStringLiteral("result")));
    }
    const QString title = data.documents.at(data.documentIndex(id)).title;
    // Messages of the set-up are dropped, so only those of the click are counted.
    m_screen.clear();

    QString status;
    QVERIFY(withDialog(id, [&](QMLDialog *dialog) {
        QQuickItem *root = dialog->view()->rootObject();
        // The status the dialog shows, read before the click changes anything.
        status = root->property("bookStatus").toString();
        clickItem(dialog->view(), findItem(root, QStringLiteral("actionButton")));
        QVERIFY(QTest::qWaitFor(
            [&] {
                // All message texts joined, so the age message counts wherever it sits among them.
                return m_screen.texts()
                    .join(QLatin1Char('|'))
                    .contains(QStringLiteral("age group"));
            },
            EventWaitMs));
        // The refusal leaves the details dialog open.
        QVERIFY(dialog->isVisible());
    }));
    QCOMPARE(status, expectedStatus);
    // The only message is the age group's (the hold list may announce the reservation).
    const QString ageTitle = QStringLiteral("Sorry, book is not available.");
    QList<RecordingScreen::Message> ageMessages;
    // A message under any other title is allowed only in the reservation row; its text is printed
    // if not.
    for (const RecordingScreen::Message &message : m_screen.messages()) {
        if (message.title == ageTitle)
            ageMessages << message;
        else
            QVERIFY2(reservation, qPrintable(message.text));
    }
    QCOMPARE(ageMessages.size(), 1);
    QCOMPARE(ageMessages.first().text,
        QLatin1Char('"') + title + QStringLiteral("\" is not available for your age group."));
    QVERIFY(!account->myBooks()->loanedDocuments()->isLoaned(id));
}

void TestBookDetails::returnAsksAfterRating()
{
    const demo::DemoData &data = m_standin.demo.data();
    const demo::Library &library = data.libraries.at(data.libraryIndex(Library));
    DigitalLibrary *account = DigitalLibrary::instance();
    int seen = 0;
    // The fifth book of the kind buttonTable uses for its first two rows, so it is not one of
    // theirs.
    const QString id = document([&](const demo::Document &d, int) {
        return library.copies.value(d.id) > 1 && !d.ageRestricted && !d.isAudiobook()
            && !library.lentElsewhere.contains(d.id) && seen++ == 4;
    });
    QVERIFY(account->checkout(id));
    QTRY_VERIFY(account->myBooks()->loanedDocuments()->isLoaned(id));

    // First pass declines the return question, so the book stays on loan for the second pass to
    // return it.
    for (const bool confirm : { false, true }) {
        m_screen.clear();
        m_screen.setQuestionAnswer(confirm);
        bool rated = false;
        bool closed = false;
        QVERIFY(withDialog(id, [&](QMLDialog *dialog) {
            // The rating dialog comes first; the patron rates three stars and the rating
            // dialog closes itself.
            WhenDialogShows rating(QStringLiteral("ratingDialog"), [&](QMLDialog *ratingDialog) {
                QQuickItem *root = ratingDialog->view()->rootObject();
                QQuickItem *stars = findItem(root, QStringLiteral("ownStarsArea"));
                QQuickItem *rate = findItem(root, QStringLiteral("rateButton"));
                // "Rate" stays disabled until a star is chosen.
                QVERIFY(!rate->isEnabled());
                // Half the star area's width, 10 px down: the middle of the stars.
                const QPoint third = stars->mapToScene(QPointF(stars->width() / 2, 10)).toPoint();
                QTest::mouseClick(ratingDialog->view(), Qt::LeftButton, Qt::NoModifier, third);
                QTRY_VERIFY(rate->isEnabled());
                clickItem(ratingDialog->view(), rate);
                QTRY_VERIFY(!ratingDialog->isVisible());
                rated = true;
            });
            QPointer<QMLDialog> guard(dialog);
            clickItem(dialog->view(), findItem(dialog->view()->rootObject(), "actionButton"));
            // Declining leaves the details dialog open, so closed is false in that pass and
            // withDialog's runner rejects the dialog afterwards.
            closed = QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, EventWaitMs);
        }));
        QVERIFY(rated);
        // Exactly one message in either pass: the return question, asked after the rating.
        QCOMPARE(m_screen.messages().size(), 1);
        QCOMPARE(m_screen.messages().first().title, QStringLiteral("Return Book"));
        QCOMPARE(closed, confirm);
        if (confirm)
            QTRY_VERIFY(!account->myBooks()->loanedDocuments()->isLoaned(id));
        else
            QVERIFY(account->myBooks()->loanedDocuments()->isLoaned(id));
    }
}

void TestBookDetails::similarBookOpensItsOwnDialog()
{
    const demo::DemoData &data = m_standin.demo.data();
    // The 21st demo document; its similar books share its category.
    const QString id = data.documents.at(20).id;
    QString similarId;
    QString secondTitle;
    QVERIFY(withDialog(id, [&](QMLDialog *dialog) {
        QQuickItem *root = dialog->view()->rootObject();
        // The second tab of the dialog holds the similar books.
        clickItem(dialog->view(), findItem(root, QStringLiteral("tabButtonArea_1")));
        QQuickItem *list = findItem(root, QStringLiteral("similarList"));
        QTRY_VERIFY(list && list->property("count").toInt() > 0);
        // The tab has slid into view and come to rest.
        QTRY_VERIFY(list->mapToScene(QPointF(0, 0)).x() >= 0
            && list->mapToScene(QPointF(0, 0)).x() < dialog->view()->width() / 2);
        QQuickItem *similar = findItem(root, QStringLiteral("similarBooks"));
        // Clickable where the patron sees it: the row still, the book's centre in the row's
        // visible part, and the book the row's own item there.
        const auto atRest = [&](QQuickItem *book, const QPointF &centre) {
            return tabAtRest(root, similar) && !list->property("moving").toBool()
                && shownAt(book, centre) && listItemAt(list, centre) == book;
        };
        const auto centreOf = [](QQuickItem *book) {
            return book->mapToScene(QPointF(book->width() / 2, book->height() / 2));
        };
        // The first book of the row as shown: the leftmost one a patron can click.
        QQuickItem *first = nullptr;
        // Retried until some book is clickable; of those, the one whose centre lies furthest left.
        QTRY_VERIFY((first = [&]() -> QQuickItem * {
            QQuickItem *leftmost = nullptr;
            for (QQuickItem *book : itemsNamedFrom(list, QStringLiteral("similarBook_"))) {
                if (atRest(book, centreOf(book))
                    && (!leftmost || centreOf(book).x() < centreOf(leftmost).x()))
                    leftmost = book;
            }
            return leftmost;
        }()));
        // The book's id is the part of its object name after the prefix.
        similarId = first->objectName().mid(int(qstrlen("similarBook_")));
        // The new dialog opens while this one closes.
        WhenDialogShows second(
            QStringLiteral("bookDetailsDialog"),
            [&](QMLDialog *next) {
                QVERIFY(QTest::qWaitFor([&] { return contentShown(next); }, EventWaitMs));
                secondTitle = next->windowTitle();
            },
            dialog);
        clickAtRest(
            dialog->view(), first, [&](const QPointF &centre) { return atRest(first, centre); });
        QTRY_VERIFY(!dialog->isVisible());
        QTRY_VERIFY(second.done);
    }));
    QVERIFY(!similarId.isEmpty());
    // The similar book shares the first book's category, and the dialog it opens carries its
    // title.
    QCOMPARE(data.documents.at(data.documentIndex(similarId)).categoryId,
        data.documents.at(20).categoryId);
    QCOMPARE(secondTitle, data.documents.at(data.documentIndex(similarId)).title);
}

void TestBookDetails::similarRowWheelsToItsLastBook()
{
    // More similar books than the dialog is wide: the wheel brings the last one whole into view.
    const QString id
        = m_standin.server.locked([&] { return m_standin.demo.data().documents.at(20).id; });
    QVERIFY(withDialog(id, [&](QMLDialog *dialog) {
        QQuickItem *root = dialog->view()->rootObject();
        clickItem(dialog->view(), findItem(root, QStringLiteral("tabButtonArea_1")));
        QQuickItem *list = findItem(root, QStringLiteral("similarList"));
        QTRY_VERIFY(list && list->property("count").toInt() > 0);
        QTRY_VERIFY(list->mapToScene(QPointF(0, 0)).x() >= 0
            && list->mapToScene(QPointF(0, 0)).x() < dialog->view()->width() / 2);
        // The wheel goes to the middle of the row where it rests, not where it slides.
        QQuickItem *similar = findItem(root, QStringLiteral("similarBooks"));
        // The wheel goes to where the row rests, not to a point it is still sliding through.
        QTRY_VERIFY(tabAtRest(root, similar) && !list->property("moving").toBool());
        const QList<QQuickItem *> books = itemsNamedFrom(list, QStringLiteral("similarBook_"));
        QVERIFY(books.size() >= 2);
        // The last book is the one furthest right within the row's content.
        QQuickItem *last = books.first();
        for (QQuickItem *book : books) {
            if (book->x() > last->x())
                last = book;
        }
        const auto wholeInView = [&] {
            // Both rectangles in scene coordinates: the cover counts as in view only when wholly
            // inside the list's visible area.
            const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
            const QRectF cover
                = last->mapRectToScene(QRectF(0, 0, last->width(), last->height()));
            return shown.contains(cover);
        };
        QVERIFY2(!wholeInView(), "the row fits the dialog: no case for the wheel");
        const QPointF centre = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        // At most 20 downward notches of 120 each, sent to the view at the row's centre; qWait(0)
        // lets the row move before the next check.
        for (int notch = 0; notch < 20 && !wholeInView(); ++notch) {
            QWheelEvent wheel(centre, dialog->view()->mapToGlobal(centre.toPoint()), QPoint(),
                QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(dialog->view(), &wheel);
            QTest::qWait(0);
        }
        QVERIFY(wholeInView());
        // The script closes the dialog itself; nothing is left for the runner to reject.
        dialog->reject();
    }));
}

void TestBookDetails::featuredShelfToBorrowedBook()
{
    QQuickItem *root = m_window->view()->rootObject();
    m_window->requestTab(QStringLiteral("Featured"));
    QTRY_COMPARE(m_window->currentTabName(), QStringLiteral("Featured"));
    // The tab strip has come to rest on the Featured page.
    QQuickItem *mainView = findItem(root, QStringLiteral("mainView"));
    QVERIFY(mainView);
    // Featured is the strip's first page, so it rests when mainView is still at contentX zero.
    const auto featuredAtRest = [&] {
        return !mainView->property("moving").toBool()
            && qFuzzyIsNull(mainView->property("contentX").toReal());
    };
    QTRY_VERIFY(featuredAtRest());

    // The first channel's shelf, paged with its arrow.
    QQuickItem *shelf = nullptr;
    QTRY_VERIFY((shelf = findItem(root, QStringLiteral("channelShelf_0"))));
    QQuickItem *pages = findItem(shelf, QStringLiteral("shelfPageList"));
    QQuickItem *right = findItem(shelf, QStringLiteral("shelfRightArrow"));
    QTRY_VERIFY(right->isVisible());
    // The shelf starts on its first page; the right arrow moves to the second, whose slide ends at
    // contentX equal to one page width.
    QTRY_COMPARE(pages->property("currentIndex").toInt(), 0);
    clickItem(m_window->view(), right);
    QTRY_COMPARE(pages->property("currentIndex").toInt(), 1);
    // The slide to the page has ended.
    QTRY_COMPARE(pages->property("contentX").toReal(), pages->width());
    // On the second page a left arrow leads back.
    QVERIFY(findItem(shelf, QStringLiteral("shelfLeftArrow"))->isVisible());

    // A book of the page on show that the patron may borrow.
    const demo::DemoData &data = m_standin.demo.data();
    const demo::Library &library = data.libraries.at(data.libraryIndex(Library));
    QQuickItem *book = nullptr;
    QString id;
    // Retried until the page on show holds a borrowable book: its left edge at 0 or more and its
    // right edge within the page's width, not age-restricted, not audio, with copies, not lent
    // elsewhere and not already on loan.
    QTRY_VERIFY([&] {
        const QPointF pagesLeft = pages->mapToScene(QPointF(0, 0));
        for (QQuickItem *item : itemsNamedFrom(shelf, QStringLiteral("shelfBook_"))) {
            const QString candidate = item->objectName().mid(int(qstrlen("shelfBook_")));
            const demo::Document &d = data.documents.at(data.documentIndex(candidate));
            const qreal x = item->mapToScene(QPointF(0, 0)).x() - pagesLeft.x();
            if (x < 0 || x + item->width() > pages->width() || d.ageRestricted || d.isAudiobook()
                || library.copies.value(d.id) == 0 || library.lentElsewhere.contains(d.id)
                || DigitalLibrary::instance()->myBooks()->loanedDocuments()->isLoaned(d.id))
                continue;
            book = item;
            id = candidate;
            return true;
        }
        return false;
    }());

    // Its details, and "Borrow".
    bool borrowed = false;
    WhenDialogShows details(QStringLiteral("bookDetailsDialog"), [&](QMLDialog *dialog) {
        QVERIFY(QTest::qWaitFor([&] { return contentShown(dialog); }, EventWaitMs));
        QCOMPARE(readDialog(dialog).buttonText, QStringLiteral("Borrow"));
        QPointer<QMLDialog> guard(dialog);
        clickItem(dialog->view(), findItem(dialog->view()->rootObject(), "actionButton"));
        // On failure the message carries the book's id and every text shown on screen.
        QTRY_VERIFY2(!guard || !guard->isVisible(),
            qPrintable(id + QLatin1Char(' ') + m_screen.texts().join(QLatin1Char('|'))));
        borrowed = true;
    });
    // Clicked where it is shown, with the tab strip and the shelf still.
    const auto bookAtRest = [&](const QPointF &centre) {
        return featuredAtRest() && !pages->property("moving").toBool() && shownAt(book, centre);
    };
    clickAtRest(m_window->view(), book, bookAtRest);
    QTRY_VERIFY(details.done);
    QVERIFY(borrowed);
    // Borrowing from the dialog shows no message.
    QVERIFY(m_screen.messages().isEmpty());
    // The window goes to the patron's books, and the book is on loan.
    QTRY_COMPARE(m_window->currentTabName(), QStringLiteral("MyBooks"));
    QTRY_VERIFY(DigitalLibrary::instance()->myBooks()->loanedDocuments()->isLoaned(id));

    // Back on Featured, the same book's details offer its return.
    clickItem(m_window->view(), findItem(root, QStringLiteral("featuredTab")));
    QTRY_COMPARE(m_window->currentTabName(), QStringLiteral("Featured"));
    // The shelf's item for the borrowed book, visible and with its left edge past the scene's left
    // side.
    QTRY_VERIFY((book = findItem(shelf, QStringLiteral("shelfBook_") + id)) && book->isVisible());
    QTRY_VERIFY(book->mapToScene(QPointF(0, 0)).x() > 0);
    DialogView again;
    WhenDialogShows reopened(QStringLiteral("bookDetailsDialog"), [&](QMLDialog *dialog) {
        QVERIFY(QTest::qWaitFor([&] { return contentShown(dialog); }, EventWaitMs));
        again = readDialog(dialog);
    });
    clickAtRest(m_window->view(), book, bookAtRest);
    QTRY_VERIFY(reopened.done);
    QCOMPARE(again.buttonText, QStringLiteral("Return"));
    QCOMPARE(again.buttonType, QStringLiteral("red"));
    QVERIFY(again.continueVisible);

    // The channel's whole list has it borrowed too; "Load More" pages on.
    clickItem(m_window->view(), findItem(shelf, QStringLiteral("shelfListAll")));
    QQuickItem *listPage = nullptr;
    QTRY_VERIFY((listPage = findItem(root, QStringLiteral("channelBooksListPage"))));
    // The stack has slid to the page.
    QTRY_COMPARE(listPage->mapToScene(QPointF(0, 0)).x(), 0.0);
    // The channel's list model, read through its role names, so a status can be checked by book
    // id.
    auto *channel
        = qobject_cast<QAbstractItemModel *>(listPage->property("model").value<QObject *>());
    QVERIFY(channel);
    const int statusRole = channel->roleNames().key("bookStatus");
    const int idRole = channel->roleNames().key("bookID");
    // Empty while the book is not among the loaded rows, so the QTRY_COMPARE below keeps trying.
    const auto statusOf = [&](const QString &bookId) {
        for (int i = 0; i < channel->rowCount(); ++i) {
            const QModelIndex index = channel->index(i, 0);
            if (index.data(idRole).toString() == bookId)
                return index.data(statusRole).toString();
        }
        return QString();
    };
    QTRY_COMPARE(statusOf(id), QStringLiteral("LOAN"));

    QQuickItem *bookList = findItem(listPage, QStringLiteral("bookList"));
    QQuickItem *listTitle = findItem(listPage, QStringLiteral("listTitle"));
    // Between 26 and 50 books: two pages of 25. With 38, the title reads "1 - 25 of 38 book(s)"
    // and after "Load More" "1 - 38 of 38 book(s)".
    const int total = listPage->property("totalBooks").toInt();
    QVERIFY2(total > 25 && total <= 50, "a channel of two pages");
    QTRY_COMPARE(bookList->property("count").toInt(), 25);
    QQuickItem *loadMore = findItem(listPage, QStringLiteral("loadMoreArea"));
    QTRY_VERIFY(loadMore->isVisible());
    QCOMPARE(
        listTitle->property("text").toString(), QStringLiteral("1 - 25 of %1 book(s)").arg(total));
    clickItem(m_window->view(), loadMore);
    QTRY_COMPARE(bookList->property("count").toInt(), total);
    QTRY_VERIFY(!loadMore->isVisible());
    QCOMPARE(
        listTitle->property("text").toString(), QStringLiteral("1 - %1 of %1 book(s)").arg(total));

    // "Back" returns to the shelves.
    clickItem(m_window->view(), findItem(listPage, QStringLiteral("backButton")));
    // The list page is gone once "Back" has taken the stack back to the shelves.
    QTRY_VERIFY(!findItem(root, QStringLiteral("channelBooksListPage")));
}

// One click on the fifth star and "Rate" counts one vote of five stars on the service, and the
// dialog shows the new count and average before it closes.
void TestBookDetails::ratingSendsOneVote()
{
    const demo::DemoData &data = m_standin.demo.data();
    const demo::Library &library = data.libraries.at(data.libraryIndex(Library));
    // A book past the 41st, with votes already and under five stars, so one vote of five changes
    // the count and can change the average.
    const QString id = document([&](const demo::Document &d, int index) {
        return index > 40 && d.votes > 0 && d.stars < 5 && library.copies.value(d.id) > 1
            && !d.ageRestricted && !d.isAudiobook() && !library.lentElsewhere.contains(d.id);
    });
    QVERIFY(!id.isEmpty());
    // A patron rates a book on loan.
    DigitalLibrary *account = DigitalLibrary::instance();
    QVERIFY(account->checkout(id));
    QTRY_VERIFY(account->myBooks()->loanedDocuments()->isLoaned(id));
    const demo::Document &d = data.documents.at(data.documentIndex(id));
    const int votes = d.votes + 1;
    // The new average rounded half up in integers: from 1 vote of 2 stars, votes is 2 and (2 + 5 +
    // 1) / 2 = 4, i.e. 3.5 rounds to 4; from 3 votes of 4, (12 + 5 + 2) / 4 = 4.
    const int average = (d.votes * d.stars + 5 + votes / 2) / votes;

    QString shownCount;
    int shownAverage = -1;
    WhenDialogShows rating(QStringLiteral("ratingDialog"), [&](QMLDialog *dialog) {
        QQuickItem *root = dialog->view()->rootObject();
        QQuickItem *stars = findItem(root, QStringLiteral("ownStarsArea"));
        QQuickItem *rate = findItem(root, QStringLiteral("rateButton"));
        QVERIFY(stars && rate);
        // Two pixels inside the right edge at mid-height: the fifth star.
        const QPoint fifth
            = stars->mapToScene(QPointF(stars->width() - 2, stars->height() / 2)).toPoint();
        QTest::mouseClick(dialog->view(), Qt::LeftButton, Qt::NoModifier, fifth);
        QTRY_VERIFY(rate->isEnabled());
        clickItem(dialog->view(), rate);
        QTRY_VERIFY(!dialog->isVisible());
        // The items are still readable: the script runs inside the dialog's loop, which the dialog
        // leaves only after the script returns.
        shownCount = findItem(root, QStringLiteral("voteCount"))->property("text").toString();
        shownAverage = findItem(root, QStringLiteral("averageStars"))->property("rating").toInt();
    });
    // The rating dialog is opened directly with the book's current stars and votes.
    m_window->showRatingDialog(id, d.stars, d.votes, 0);
    QTRY_VERIFY(rating.done);
    QCOMPARE(shownCount, QString::number(votes) + QStringLiteral(" people rated this."));
    QCOMPARE(shownAverage, average);
    // The account's own figures hold the service's answer to the vote.
    QCOMPARE(DigitalLibrary::instance()->numberOfVotes(), votes);
    QCOMPARE(DigitalLibrary::instance()->ratingCount(), average);
    m_screen.setQuestionAnswer(true);
    // The book goes back, so the patron's loan slot is free again.
    QVERIFY(account->checkin(id));
    QTRY_VERIFY(!account->myBooks()->loanedDocuments()->isLoaned(id));
}

void TestBookDetails::signedOutOffersNoAction()
{
    // Signed out for good: no later slot signs in again.
    DigitalLibrary::instance()->logout();
    QVERIFY(!DigitalLibrary::instance()->isSignedIn());
    // The second demo document; any book shows its title without an action when signed out.
    const QString id = m_standin.demo.data().documents.at(1).id;
    DialogView view;
    QVERIFY(withDialog(id, [&](QMLDialog *dialog) { view = readDialog(dialog); }));
    QCOMPARE(view.title, m_standin.demo.data().documents.at(1).title);
    QVERIFY(!view.buttonVisible);
    QVERIFY(!view.continueVisible);
    QCOMPARE(view.description, QString());
}

int main(int argc, char *argv[])
{
    // The test drives widgets and QML views, so it needs a QApplication.
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Nimbo\u2122 Skyshelf PC App"));
    QCoreApplication::setApplicationVersion(QStringLiteral("PC-1.51.1"));
    TestBookDetails test;
    // qExec runs the private slots in their declared order.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_bookdetails.moc"
