// Walks through the program against the stand-in library service with its demo library and
// writes one PNG per screen into a folder, so that anyone can see the program without a desktop.
// Run through scripts/screenshots.

#include "demolibrary.h"
#include "demolibraryserver.h"
#include "demoshelf.h"
#include "devicestartup.h"
#include "digitallibrary.h"
#include "ebook.h"
#include "ebookadaptor.h"
#include "ebookbookmarksmodel.h"
#include "ebookdownloader.h"
#include "ebookitem.h"
#include "ebooksearchmodel.h"
#include "ebooksupport.h"
#include "ebooktocmodel.h"
#include "fixturebooks.h"
#include "hostiletexts.h"
#include "korvaneaccess.h"
#include "loaneddocuments.h"
#include "mybooks.h"
#include "netstream.h"
#include "networkaccessmanager.h"
#include "pcappwindow.h"
#include "platformwindow.h"
#include "qmldialog.h"
#include "queuelistdocuments.h"
#include "shotsupport.h"
#include "signinshots.h"
#include "standincovers.h"
#include "standindelivery.h"
#include "standinserver.h"
#include "toolcommandline.h"
#include "transfershots.h"
#include "transferwatchdog.h"
#include "twitterfeed.h"
#include "twitterstandin.h"
#include "volumesource.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QDir>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

QTextStream &err = errorStream();

const char kSearchWord[] = "lighthouse";

class NoVolumes : public devices::VolumeSource
{
public:
    QList<devices::Volume> volumes() const override { return {}; }
};

// The reading library in the profile's own documents folder, and no removable volumes: the
// walk never touches the user's books.
void startPrivateReadingLibrary(const QString &documents)
{
    devices::PlatformWindow::instance()->setVolumeSource(new NoVolumes);
    devices::PrimaryDeviceProvider::Options options;
    options.documentsFolder = documents;
    options.deviceType = QStringLiteral("standalone");
    devices::DeviceStartup::instance()->setPrimaryOptions(options);
    EBookSupport::instance();
}

// True while a loan of the patron is being fetched.
bool loanDownloading()
{
    LoanedDocuments *loans = EBookAdaptor::instance()->loans();
    for (int row = 0; row < loans->rowCount(); ++row) {
        if (loans->index(row).data(EBookAdaptor::BookDownloadProgressRole).toInt() > 0)
            return true;
    }
    return false;
}

// The item of that name on the page in view: visible, its centre inside the window. Items made
// by repeaters and list views are found through the item tree only.
QQuickItem *shownItem(PCAppWindow &window, const QString &name)
{
    const QRectF view(QPointF(0, 0), QSizeF(window.view()->size()));
    QList<QQuickItem *> pending { window.view()->rootObject() };
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (!item || !item->isVisible())
            continue;
        if (item->objectName() == name
            && view.contains(item->mapToScene(QPointF(item->width() / 2, item->height() / 2))))
            return item;
        pending.append(item->childItems());
    }
    return nullptr;
}

// The item of that name on the page in view, once that page has slid in and come to rest: its
// left edge on its stack's.
QQuickItem *restingItem(PCAppWindow &window, const QString &name)
{
    QQuickItem *item = shownItem(window, name);
    QQuickItem *page = item;
    while (page && page->parentItem() && page->parentItem()->parentItem()
        && page->parentItem()->parentItem()->objectName() != QLatin1String("viewStackList"))
        page = page->parentItem();
    QQuickItem *list = page && page->parentItem() ? page->parentItem()->parentItem() : nullptr;
    if (!list || list->objectName() != QLatin1String("viewStackList"))
        return nullptr;
    return page->mapToScene(QPointF(0, 0)) == list->mapToScene(QPointF(0, 0)) ? item : nullptr;
}

bool clickItem(PCAppWindow &window, const QString &name)
{
    QQuickItem *item = nullptr;
    if (!waitFor([&] { return (item = shownItem(window, name)) != nullptr; }, "an item to click"))
        return false;
    QTest::qWait(300); // a sliding page comes to rest
    const QPoint centre
        = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseMove(window.view(), centre);
    QTest::mouseClick(window.view(), Qt::LeftButton, Qt::NoModifier, centre);
    return true;
}

// The category tree: a category's sub-categories, a sub-category's books, the filter panel.
bool browseWalk(PCAppWindow &window, Shots &shots)
{
    window.requestTab(QStringLiteral("Browse"));
    QObject *root = DigitalLibrary::instance()->property("rootCategory").value<QObject *>();
    if (!waitFor([&] { return root->property("isSubCategoriesLoaded").toBool(); }, "categories"))
        return false;
    // A tile opens sub-categories once the service has told that there are some.
    auto *tree = qobject_cast<QAbstractItemModel *>(root);
    const auto fictionKnown = [tree] {
        for (int row = 0; row < tree->rowCount(); ++row) {
            const QModelIndex index = tree->index(row, 0);
            if (index.data(Qt::DisplayRole) == QLatin1String("Fiction"))
                return index.data(39).toBool();
        }
        return false;
    };
    if (!tree || !waitFor(fictionKnown, "the sub-category probe"))
        return false;
    if (!clickItem(window, QStringLiteral("categoryTile_Fiction"))
        || !waitFor([&] { return restingItem(window, QStringLiteral("showAllBooksTile")); },
            "the sub-categories")
        || !shots.save(&window, QStringLiteral("browse-subcategories")))
        return false;
    if (!clickItem(window, QStringLiteral("categoryTile_Mystery"))
        || !waitFor([&] { return restingItem(window, QStringLiteral("categoryBookList")); },
            "the category's books"))
        return false;
    QTest::qWait(1000); // its covers come
    if (!shots.save(&window, QStringLiteral("browse-books")))
        return false;
    if (!clickItem(window, QStringLiteral("booksBackButton"))
        || !clickItem(window, QStringLiteral("categoryBackButton"))
        || !clickItem(window, QStringLiteral("categoryFilterButton"))
        || !waitFor([&] { return shownItem(window, QStringLiteral("categoryFilterPanel")); },
            "the filter panel"))
        return false;
    return shots.save(&window, QStringLiteral("browse-filter"));
}

// The search: results of a common word, then the filter panel.
bool searchWalk(PCAppWindow &window, Shots &shots)
{
    window.requestTab(QStringLiteral("Search"));
    if (!clickItem(window, QStringLiteral("searchField")))
        return false;
    QTest::keyClicks(window.view(), QStringLiteral("the"));
    QTest::keyClick(window.view(), Qt::Key_Return);
    QObject *search = DigitalLibrary::instance()->property("searchEngine").value<QObject *>();
    if (!waitFor([&] { return search->property("size").toInt() >= 25; }, "search results"))
        return false;
    if (!shots.save(&window, QStringLiteral("search-results")))
        return false;
    if (!clickItem(window, QStringLiteral("searchFilterButton"))
        || !waitFor([&] { return shownItem(window, QStringLiteral("searchFilterPanel")); },
            "the filter panel"))
        return false;
    return shots.save(&window, QStringLiteral("search-filter"));
}

// A book of the demo library's kind, with nested contents and a word to find, in this PC's
// document folder.
QString writeReadingBook(const QString &folder)
{
    QList<fixtures::EpubChapter> chapters = fixtures::sampleChapters(6, 8);
    const QStringList titles { QStringLiteral("The Harbour"), QStringLiteral("Low Tide"),
        QStringLiteral("The Keeper's Log"), QStringLiteral("Night Watch"),
        QStringLiteral("Storm Season"), QStringLiteral("Afterword") };
    const QList<int> depths { 0, 1, 2, 1, 0, 0 };
    for (int i = 0; i < chapters.size(); ++i) {
        chapters[i].title = titles[i];
        chapters[i].depth = depths[i];
    }
    chapters[2].paragraphs[1]
        += QStringLiteral(" The %1 stood at the end of the pier.").arg(QLatin1String(kSearchWord));
    const QString path = folder + QStringLiteral("/the-keepers-log.epub");
    QString error;
    if (!fixtures::writeEpub(path, QStringLiteral("The Keeper's Log"), chapters, &error)) {
        err << "screenshots: cannot write the reading book: " << error << '\n';
        return QString();
    }
    return path;
}

// The reader tab: a book open at its start, at a chapter deep in its contents, and with a
// search hit highlighted on the page.
bool readingView(PCAppWindow &window, Shots &shots, const QString &documents)
{
    const QString path = writeReadingBook(documents);
    if (path.isEmpty())
        return false;
    window.setEBookFileName(path);
    window.requestTab(QStringLiteral("EBook"));
    EBook *book = nullptr;
    auto pageShown = [&] {
        auto *reader
            = window.view()->rootObject()->findChild<QQuickItem *>(QStringLiteral("eBookReader"));
        book
            = reader ? qobject_cast<EBook *>(reader->property("book").value<QObject *>()) : nullptr;
        if (!book || book->pageImage().isNull())
            return false;
        // The reader slides in over the blank page: the shot is of the view at rest, with its
        // left edge on its stack's.
        QQuickItem *list = reader->parentItem();
        while (list && list->objectName() != QLatin1String("viewStackList"))
            list = list->parentItem();
        return list && reader->mapToScene(QPointF(0, 0)) == list->mapToScene(QPointF(0, 0));
    };
    if (!waitFor(pageShown, "the book's first page"))
        return false;
    if (!shots.save(&window, QStringLiteral("reader-page")))
        return false;

    // The deepest entry of the contents.
    EBookTOCModel *toc = book->tocModel();
    for (int row = 0; row < toc->rowCount(); ++row) {
        const QModelIndex index = toc->index(row, 0);
        if (index.data(EBookTOCModel::IndentationRole).toInt() == 2) {
            book->setLocation(index.data(EBookTOCModel::LocationRole).toString());
            break;
        }
    }
    if (!shots.save(&window, QStringLiteral("reader-contents")))
        return false;

    book->firstPage();
    EBookSearchModel *search = book->searchModel();
    search->search(QLatin1String(kSearchWord));
    if (!waitFor([&] { return !search->isSearching(); }, "the in-book search"))
        return false;
    if (search->rowCount() < 1) {
        err << "screenshots: the in-book search found nothing\n";
        return false;
    }
    book->setLocation(search->index(0).data(EBookSearchModel::FromRole).toString());
    return shots.save(&window, QStringLiteral("reader-search"));
}

// The list pages of My Books, each pushed on the tab's stack as its button does, and popped.
bool myBooksPages(PCAppWindow &window, Shots &shots)
{
    QQuickItem *root = window.view()->rootObject();
    QQuickItem *stack
        = root ? root->findChild<QQuickItem *>(QStringLiteral("myBooksStack")) : nullptr;
    if (!stack || !stack->findChild<QQuickItem *>(QStringLiteral("viewStackList"))) {
        err << "screenshots: no My Books tab\n";
        return false;
    }
    QQuickItem *list = stack->findChild<QQuickItem *>(QStringLiteral("viewStackList"));
    const QList<QPair<const char *, QString>> pages { { "onLoansRequested", "mybooks-loans" },
        { "onHoldsRequested", "mybooks-holds" }, { "onWishListRequested", "mybooks-wishes" },
        { "onHistoryRequested", "mybooks-history" } };
    for (const auto &page : pages) {
        QMetaObject::invokeMethod(stack, page.first);
        if (!waitFor(
                [&] {
                    return stack->property("tabCount").toInt() == 2
                        && qFuzzyCompare(list->property("contentX").toReal(), list->width());
                },
                "a list page"))
            return false;
        if (!shots.save(&window, page.second))
            return false;
        QMetaObject::invokeMethod(stack, "pop");
        if (!waitFor([&] { return stack->property("tabCount").toInt() == 1; }, "the page to go"))
            return false;
    }
    return true;
}

bool windowDialogs(Shots &shots, PCAppWindow &window);

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root || root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// A modal QML dialog runs its own event loop: it is pictured from a timer inside that loop,
// once `ready` holds, and then closed.
bool dialogShot(Shots &shots, const QString &name, const std::function<void()> &open,
    const std::function<bool(QMLDialog *)> &ready)
{
    bool saved = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QMLDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll.stop();
        if (waitFor([&] { return ready(dialog); }, "a dialog's content"))
            saved = shots.save(dialog, name);
        dialog->reject();
    });
    poll.start(20);
    open();
    waitFor([&] { return !poll.isActive(); }, "a dialog");
    return saved;
}

bool detailsShown(QMLDialog *dialog)
{
    QQuickItem *content = findItem(dialog->view()->rootObject(), QStringLiteral("detailsContent"));
    QQuickItem *similar = findItem(dialog->view()->rootObject(), QStringLiteral("similarStatus"));
    return content && content->isVisible() && similar && !similar->isVisible();
}

// The Featured tab with its shelves, a channel's whole list and the book dialogs.
bool featured(PCAppWindow &window, Shots &shots)
{
    window.requestTab(QStringLiteral("Featured"));
    QQuickItem *root = window.view()->rootObject();
    if (!waitFor(
            [&] {
                QQuickItem *shelf = findItem(root, QStringLiteral("channelShelf_1"));
                return shelf && findItem(shelf, QStringLiteral("shelfRightArrow"))->isVisible();
            },
            "the featured shelves"))
        return false;
    // Covers arrive one by one; a few books have none.
    if (!waitFor(
            [&] {
                int placeholders = 0;
                for (int shelf = 0; shelf < 3; ++shelf) {
                    QQuickItem *item = findItem(root, QStringLiteral("channelShelf_%1").arg(shelf));
                    for (QQuickItem *cover :
                        item ? item->findChildren<QQuickItem *>() : QList<QQuickItem *>()) {
                        if (cover->objectName() == QLatin1String("bookCover")
                            && !cover->property("hasCoverImage").toBool())
                            ++placeholders;
                    }
                }
                return placeholders <= 3;
            },
            "the covers of the featured shelves"))
        return false;
    if (!shots.save(&window, QStringLiteral("featured-shelves")))
        return false;
    QQuickItem *tab = findItem(root, QStringLiteral("featuredPage"));
    QMetaObject::invokeMethod(tab, "showChannel", Q_ARG(QVariant, QVariant(0)));
    if (!waitFor(
            [&] {
                QQuickItem *page = findItem(root, QStringLiteral("channelBooksListPage"));
                QQuickItem *list = page ? findItem(page, QStringLiteral("bookList")) : nullptr;
                return list && list->property("count").toInt() > 0
                    && page->mapToScene(QPointF(0, 0)).x() == 0;
            },
            "a channel's list"))
        return false;
    if (!shots.save(&window, QStringLiteral("featured-channel-list")))
        return false;
    QMetaObject::invokeMethod(tab, "pop");

    // An e-book and an audiobook, and the similar books of the first.
    if (!dialogShot(
            shots, QStringLiteral("book-details"),
            [&] { window.showBookDetailsDialog(QStringLiteral("doc-0002")); }, detailsShown))
        return false;
    if (!dialogShot(
            shots, QStringLiteral("book-details-audiobook"),
            [&] { window.showBookDetailsDialog(QStringLiteral("doc-0004")); }, detailsShown))
        return false;
    if (!dialogShot(
            shots, QStringLiteral("book-details-similar"),
            [&] { window.showBookDetailsDialog(QStringLiteral("doc-0002")); },
            [](QMLDialog *dialog) {
                if (!detailsShown(dialog))
                    return false;
                QQuickItem *root = dialog->view()->rootObject();
                QQuickItem *tabs = findItem(root, QStringLiteral("detailsTabs"));
                tabs->setProperty("currentTab", 1);
                tabs->setProperty("currentTabList", 1);
                QQuickItem *list = findItem(root, QStringLiteral("similarList"));
                return list && list->property("count").toInt() > 0;
            }))
        return false;
    return dialogShot(
        shots, QStringLiteral("rating"),
        [&] { window.showRatingDialog(QStringLiteral("doc-0002"), 3, 12, 0); },
        [](QMLDialog *dialog) { return dialog->view()->rootObject() != nullptr; });
}

// The main window on each tab, its dialogs, then the reader tab.
bool mainWindow(Shots &shots, const QString &documents, const QSize &size)
{
    PCAppWindow window;
    window.setEReaderManager(EBookAdaptor::instance());
    window.resize(size);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    const QStringList tabs { QStringLiteral("Featured"), QStringLiteral("Browse"),
        QStringLiteral("Search"), QStringLiteral("MyBooks") };
    for (const QString &tab : tabs) {
        window.requestTab(tab);
        if (!waitFor([&] { return window.currentTabName() == tab; }, "a tab"))
            return false;
        if (tab == QLatin1String("MyBooks") && !waitFor(loanDownloading, "a loan downloading"))
            return false;
        // The hold list shows its busy picture while a reload of it is out.
        QObject *holds = DigitalLibrary::instance()->myBooks()->queueListDocuments();
        if (tab == QLatin1String("MyBooks")
            && !waitFor([&] { return holds->property("state").toInt() != 1; }, "the hold list"))
            return false;
        // The Browse page asks for its categories when it is first shown.
        QObject *root = DigitalLibrary::instance()->property("rootCategory").value<QObject *>();
        if (tab == QLatin1String("Browse")
            && !waitFor(
                [&] { return root->property("isSubCategoriesLoaded").toBool(); }, "categories"))
            return false;
        if (!shots.save(&window, QStringLiteral("tab-") + tab.toLower()))
            return false;
    }
    // The loan and hold slots that the book pages count, as the patron's lists give them.
    DigitalLibrary::instance()->myBooks()->loanedDocuments()->load();
    DigitalLibrary::instance()->myBooks()->queueListDocuments()->load();
    return myBooksPages(window, shots) && featured(window, shots) && windowDialogs(shots, window)
        && browseWalk(window, shots) && searchWalk(window, shots)
        && readingView(window, shots, documents);
}

// Photographs the QML dialogs as they open, one shot (or more) per dialog in the order they
// open; each shot's step then ends its dialog or moves it on.
class DialogShots : public QObject
{
public:
    using Step = std::function<void(QMLDialog *)>;

    explicit DialogShots(Shots &shots)
        : m_shots(shots)
    {
        connect(&m_timer, &QTimer::timeout, this, &DialogShots::poll);
        m_timer.start(50);
    }

    // Saves the dialog as name once it has settled, then runs then (by default it is closed).
    void expect(const QString &name, const Step &then = Step()) { m_steps.append({ name, then }); }

    bool failed = false;

private:
    void poll()
    {
        auto *dialog = qobject_cast<QMLDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || m_busy.contains(dialog) || m_steps.isEmpty()
            || !dialog->view()->rootObject())
            return;
        const auto [name, then] = m_steps.takeFirst();
        m_busy.append(dialog);
        QPointer<QMLDialog> guard(dialog);
        // Posted, not run here: a timer does not fire again while its call runs, and a step
        // may open the next dialog in a nested loop.
        QMetaObject::invokeMethod(
            this,
            [this, guard, raw = dialog, name = name, then = then] {
                if (guard && !m_shots.save(guard, name))
                    failed = true;
                if (guard) {
                    if (then)
                        then(guard);
                    else
                        guard->reject();
                }
                m_busy.removeAll(raw);
            },
            Qt::QueuedConnection);
    }

    Shots &m_shots;
    QTimer m_timer;
    QList<QPair<QString, Step>> m_steps;
    QList<QMLDialog *> m_busy;
};

QQuickItem *rootItem(QMLDialog *dialog, const char *name)
{
    QQuickItem *root = dialog->view()->rootObject();
    return root ? root->findChild<QQuickItem *>(QLatin1String(name)) : nullptr;
}

// The dialogs the main window opens: about, count-down, message centre and a message, the
// account profile, thank-you and the e-mail notice offer.
bool windowDialogs(Shots &shots, PCAppWindow &window)
{
    DialogShots dialogs(shots);
    dialogs.expect(QStringLiteral("dialog-about"), [&](QMLDialog *dialog) {
        dialog->view()->rootObject()->setProperty("page", 2);
        if (!shots.save(dialog, QStringLiteral("dialog-about-licence")))
            dialogs.failed = true;
        dialog->reject();
    });
    window.showAboutDialog();

    dialogs.expect(QStringLiteral("dialog-count-down"));
    window.showCountDownDialog();

    dialogs.expect(QStringLiteral("dialog-message-centre"), [&](QMLDialog *dialog) {
        if (QQuickItem *tabs = rootItem(dialog, "messageCenterTabs")) {
            tabs->setProperty("currentTab", 1);
            tabs->setProperty("currentTabList", 1);
        }
        if (!shots.save(dialog, QStringLiteral("dialog-message-centre-twitter")))
            dialogs.failed = true;
        dialog->reject();
    });
    window.showMessageCenterDialog(QStringLiteral("Messages"));

    dialogs.expect(QStringLiteral("dialog-message"));
    window.showMessageDescriptionDialog(QStringLiteral("shot-message"),
        QStringLiteral("Library closed on Monday"),
        QStringLiteral("The library and its help desk are closed on Monday for a holiday. "
                       "Loans and holds go on as usual; see https://library.example/hours for "
                       "the opening hours."),
        QVariantList());

    dialogs.expect(QStringLiteral("dialog-account-profile"), [&](QMLDialog *dialog) {
        if (QQuickItem *tabs = rootItem(dialog, "profileTabs")) {
            tabs->setProperty("currentTab", 1);
            tabs->setProperty("currentTabList", 1);
        }
        if (!shots.save(dialog, QStringLiteral("dialog-account-notification")))
            dialogs.failed = true;
        dialog->reject();
    });
    window.showAccountProfileDialog();

    dialogs.expect(QStringLiteral("dialog-thank-you"));
    window.showThankYouDialog();

    dialogs.expect(
        QStringLiteral("dialog-email-offer"), [](QMLDialog *dialog) { dialog->accept(); });
    dialogs.expect(QStringLiteral("dialog-email-request"));
    window.showEnableEmailNotification();
    return !dialogs.failed;
}

// Runs the action on the next QML dialog once it is up, then closes it; the opener waits in
// the dialog's own event loop meanwhile.
void onNextDialog(const std::function<void(QMLDialog *)> &action)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        auto *dialog = qobject_cast<QMLDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isActiveWindow() || !dialog->view()->rootObject())
            return;
        poll->stop();
        poll->deleteLater();
        action(dialog);
        dialog->reject();
    });
    poll->start(20);
}

void clickItem(QMLDialog *dialog, QQuickItem *item)
{
    if (!item)
        return;
    for (QQuickItem *up = item; up; up = up->parentItem())
        up->ensurePolished();
    const QPoint centre
        = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(dialog->view(), Qt::LeftButton, Qt::NoModifier, centre);
}

// The reader's dialogs over a fixture book: the bookmark notes, find in book and the book's
// details with its tabs.
bool readerDialogs(Shots &shots, const DemoLibrary &demo, const QString &documentsFolder)
{
    QList<fixtures::EpubChapter> chapters;
    const QStringList titles { QStringLiteral("The Harbour at Dawn"),
        QStringLiteral("Nets and Knots"), QStringLiteral("Mending the Sails"),
        QStringLiteral("A Storm from the West"), QStringLiteral("Lanterns"),
        QStringLiteral("Home Again") };
    for (int c = 0; c < titles.size(); ++c) {
        fixtures::EpubChapter chapter;
        chapter.title = titles.at(c);
        chapter.depth = c == 2 ? 1 : 0;
        for (int p = 0; p < 10; ++p)
            chapter.paragraphs << QStringLiteral(
                "The boats came in one by one while the gulls circled the harbour, and the "
                "lighthouse keeper counted them as he did every morning of the season.");
        chapters << chapter;
    }
    const QString file = QDir(documentsFolder).filePath(QStringLiteral("harbour.epub"));
    QString error;
    if (!fixtures::writeEpub(file, QStringLiteral("The Silent Harbor"), chapters, &error)) {
        err << "screenshots: " << error << '\n';
        return false;
    }
    PCAppWindow window;
    window.resize(1280, 800);
    window.show();
    QQuickWindow reader;
    reader.resize(600, 700);
    auto *item = new EBookItem(reader.contentItem());
    item->setSize(QSizeF(600, 700));
    reader.show();
    if (!QTest::qWaitForWindowExposed(&reader))
        return false;
    item->setFileName(file);
    EBook *book = item->eBook();
    if (!book || !waitFor([&] { return book->loadState() == EBook::Complete; }, "the book"))
        return false;
    book->nextPage();
    book->bookmarksModel()->bookmark(QStringLiteral("Count the boats again tomorrow."));
    book->nextPage();
    book->bookmarksModel()->bookmark(QString());

    bool saved = true;
    auto save = [&](QMLDialog *dialog, const QString &name) {
        QTest::qWait(300);
        saved = shots.save(dialog, name) && saved;
    };
    onNextDialog([&](QMLDialog *dialog) {
        QTest::keyClicks(dialog->view(), QStringLiteral("Remember the lighthouse keeper."));
        QTest::keyClick(dialog->view(), Qt::Key_Return);
        QTest::keyClicks(dialog->view(), QStringLiteral("He counts the boats."));
        save(dialog, QStringLiteral("dialog-add-bookmark"));
    });
    window.showAddBookmarkDialog(item);
    // A pasted note longer than a note may be: the editor stops at the bound and says so.
    onNextDialog([&](QMLDialog *dialog) {
        QGuiApplication::clipboard()->setText(QString(9000, QLatin1Char('w')));
        QTest::keyClick(dialog->view(), Qt::Key_V, Qt::ControlModifier);
        save(dialog, QStringLiteral("dialog-add-bookmark-note-full"));
    });
    window.showAddBookmarkDialog(item);
    // A save the book's bookmarks refused: the dialog stays, with the note, and says why (the
    // model's own words for a full bookmark map, which a demo book does not reach).
    onNextDialog([&](QMLDialog *dialog) {
        QTest::keyClicks(dialog->view(), QStringLiteral("Ask about the harbour master's log."));
        QQuickItem *note = findItem(dialog->view()->rootObject(), QStringLiteral("bookmarkNote"));
        if (note) {
            note->setProperty("refusal",
                QCoreApplication::translate("EBookBookmarksModel",
                    "There is no room left in this book's bookmarks. Delete a bookmark or "
                    "shorten a note, then save again."));
        }
        save(dialog, QStringLiteral("dialog-add-bookmark-refused"));
    });
    window.showAddBookmarkDialog(item);
    onNextDialog([&](QMLDialog *dialog) { save(dialog, QStringLiteral("dialog-edit-bookmark")); });
    window.showEditBookmarkDialog(item, 0);
    onNextDialog([&](QMLDialog *dialog) {
        QTest::keyClicks(dialog->view(), QStringLiteral("harbour"));
        QTest::keyClick(dialog->view(), Qt::Key_Return);
        save(dialog, QStringLiteral("dialog-find-in-book"));
    });
    window.showSearchEBookDialog(item);

    QString bookId;
    for (const demo::Document &document : demo.data().documents) {
        if (bookId.isEmpty() && document.format == QLatin1String("EPUB") && document.stars > 0)
            bookId = document.id;
    }
    onNextDialog([&](QMLDialog *dialog) {
        QQuickItem *body = findItem(dialog->view()->rootObject(), QStringLiteral("detailsBody"));
        waitFor([&] { return body && body->isVisible(); }, "the book's details");
        save(dialog, QStringLiteral("dialog-book-details"));
        QQuickItem *tabs = findItem(dialog->view()->rootObject(), QStringLiteral("detailsTabs"));
        clickItem(dialog, findItem(tabs, QStringLiteral("tabButtonArea_1")));
        save(dialog, QStringLiteral("dialog-book-details-contents"));
        clickItem(dialog, findItem(tabs, QStringLiteral("tabButtonArea_2")));
        save(dialog, QStringLiteral("dialog-book-details-bookmarks"));
    });
    window.showEBookDetailsDialog(bookId, item);
    return saved;
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt takes its own options (a platform, a style) from the command line as the GUI application
    // is made, before the tool reads its own; the usage alone needs no GUI, nor so a display.
    const std::unique_ptr<QCoreApplication> app(toolcommandline::asksForHelp(argc, argv)
            ? new QCoreApplication(argc, argv)
            : new QApplication(argc, argv));
    QCoreApplication::setApplicationName(QStringLiteral("Nimbo\u2122 Skyshelf PC App"));
    QCoreApplication::setApplicationVersion(QStringLiteral("PC-1.51"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes a PNG of every screen of the program into FOLDER, walking it against the "
        "stand-in library service and its demo library."));
    // The hostile demo library: its texts carry markup that names a trap file and addresses of
    // the stand-in, which must never be opened or fetched.
    const QCommandLineOption hostileOption(QStringLiteral("hostile"),
        QStringLiteral("Walks the hostile demo library, whose texts name a trap file and "
                       "addresses of the stand-in; fails when the program opens or fetches one."));
    parser.addOption(hostileOption);
    parser.addPositionalArgument(QStringLiteral("FOLDER"),
        QStringLiteral("The folder the pictures are written into (made when missing)."));
    if (const std::optional<int> status = toolcommandline::parse(parser, 1, 1))
        return *status;
    const bool hostile = parser.isSet(hostileOption);
    QDir folder(parser.positionalArguments().constFirst());
    if (!folder.mkpath(QStringLiteral("."))) {
        err << "screenshots: cannot make " << folder.path() << '\n';
        return 1;
    }

    // A profile of its own: nothing of the user's is read or changed.
    QTemporaryDir profile;
    if (!profile.isValid())
        return 1;
    qputenv("APPDATA", QFile::encodeName(profile.path()));
    app->setProperty("CacheDirectoryName", QStringLiteral("/NimboSkyshelf/PC/"));
    DigitalLibrary::setPinKeyStorage(PinStore::FileOnly);

    StandinServer server;
    DemoLibrary demo;
    serveDemoLibrary(server, demo);
    standincovers::serveDemoCovers(server, demo);
    if (server.start() == 0) {
        err << "screenshots: the stand-in service cannot listen on 127.0.0.1\n";
        return 1;
    }
    demo::TrapFile trap;
    if (hostile) {
        if (!trap.isValid()) {
            err << "screenshots: cannot make the trap file\n";
            return 1;
        }
        demo.useHostileTexts(
            { trap.path(), server.url().resolved(QUrl(QStringLiteral("beacon/"))) });
    }
    NetworkAccessManager::setProbePort(server.probePort());
    KorvaneAccess::instance(server.url());
    DigitalLibrary::instance()->setAutoSaveLogin(true);
    // The library's tweets, as the demo run shows them.
    TwitterStandin twitter;
    twitter.setDemoTimelines(4);
    if (!twitter.listen()) {
        err << "screenshots: the Twitter stand-in cannot listen on 127.0.0.1\n";
        return 1;
    }
    TwitterFeed::setDefaultApiBaseUrl(twitter.baseUrl());
    // Something on the patron's shelf to look at, and a loan whose content never comes, so that
    // My Books shows it downloading.
    const DemoShelf shelf = fillDemoShelf(demo, QStringLiteral("1001"), QStringLiteral("10010002"),
        QStringLiteral("2222"), QStringLiteral("10010003"), QStringLiteral("3333"));
    StandinDelivery delivery(server, demo);
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    server.setPathFault(QStringLiteral("/delivery/content"), stall);
    const QString documents = profile.path() + QStringLiteral("/Documents");
    QDir().mkpath(documents);
    startPrivateReadingLibrary(documents);
    // The stalled loan's content stays on its way until the walk lets it go, however busy the
    // machine: the fetch's own time-outs would end it before My Books is pictured.
    const int stallMs = 30 * 60 * 1000;
    NetStream::setIdleTimeout(stallMs);
    EBookDownloader::setWatchdogInterval(stallMs);
    // The network's own watch of a reply that brings nothing, too.
    TransferWatchdog::setTimeout(stallMs);
    EBookAdaptor::instance();

    Shots shots(folder);
    bool done = signInShots(shots) && updateNoticeShots(shots);
    // A common size, the window's smallest and a large screen's.
    const QList<QPair<QSize, QString>> sizes { { QSize(1280, 800), QString() },
        { QSize(1010, 700), QStringLiteral("-1010x700") },
        { QSize(1920, 1080), QStringLiteral("-1920x1080") } };
    for (const auto &[size, suffix] : sizes) {
        shots.setSuffix(suffix);
        done = done && mainWindow(shots, documents, size);
    }
    shots.setSuffix(QString());
    done = done && readerDialogs(shots, demo, documents);
    EBookAdaptor::instance()->stopDownloads();
    server.setPathFault(QStringLiteral("/delivery/content"), StandinFault());
    server.releaseStalled();
    // The e-book loan, now fetched, copied to e-readers.
    done = done && transferShots(shots, shelf.loans.value(0));
    bool inert = true;
    for (const StandinRequest &request : server.requests()) {
        if (request.path.startsWith(QLatin1String("/beacon/"))) {
            err << "screenshots: the program fetched " << request.path
                << ", named by a hostile text\n";
            inert = false;
        }
    }
    if (trap.openings() > 0) {
        err << "screenshots: the program opened the trap file named by hostile texts\n";
        inert = false;
    }
    return done && inert ? 0 : 1;
}
