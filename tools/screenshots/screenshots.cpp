// Walks through the program against the stand-in library service with its demo library and
// writes one PNG per screen into a folder, so that anyone can see the program without a desktop.
// Run through scripts/screenshots.

#include "demolibrary.h"
#include "demolibraryserver.h"
#include "digitallibrary.h"
#include "korvaneaccess.h"
#include "logindialog.h"
#include "networkaccessmanager.h"
#include "pcappwindow.h"
#include "standincovers.h"
#include "standinserver.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

namespace {

QTextStream err(stderr);

bool waitFor(const std::function<bool()> &condition, const char *what)
{
    if (QTest::qWaitFor(condition, 15000))
        return true;
    err << "screenshots: gave up waiting for " << what << '\n';
    return false;
}

bool choose(QComboBox *box, const QString &text)
{
    if (!waitFor([&] { return box->findText(text) >= 0; }, "a choice of the sign-in dialog"))
        return false;
    const int target = box->findText(text);
    for (int step = 0; step < box->count() && box->currentIndex() != target; ++step)
        QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    return box->currentIndex() == target;
}

class Shots
{
public:
    explicit Shots(const QDir &folder)
        : m_folder(folder)
    { }

    bool save(QWidget *widget, const QString &name)
    {
        QTest::qWait(200);
        const QString path = m_folder.filePath(name + QStringLiteral(".png"));
        if (!widget->grab().save(path, "PNG")) {
            err << "screenshots: cannot write " << path << '\n';
            return false;
        }
        QTextStream(stdout) << path << '\n';
        return true;
    }

private:
    QDir m_folder;
};

// The sign-in dialog: empty, then filled in with the demo card; signs in.
bool signIn(Shots &shots)
{
    LoginDialog dialog;
    dialog.show();
    auto *country = dialog.findChild<QComboBox *>(QStringLiteral("cmbCountry"));
    if (!waitFor([&] { return country->count() > 1; }, "the countries"))
        return false;
    if (!shots.save(&dialog, QStringLiteral("signin-empty")))
        return false;
    if (!choose(country, QStringLiteral("(US) United States"))
        || !choose(dialog.findChild<QComboBox *>(QStringLiteral("cmbStates")), QStringLiteral("NY"))
        || !choose(dialog.findChild<QComboBox *>(QStringLiteral("cmbLibraries")),
            QStringLiteral("Hudson Falls Public Library")))
        return false;
    QTest::keyClicks(
        dialog.findChild<QLineEdit *>(QStringLiteral("txtUserName")), QStringLiteral("10010002"));
    QTest::keyClicks(
        dialog.findChild<QLineEdit *>(QStringLiteral("txtPassword")), QStringLiteral("2222"));
    QTest::mouseClick(
        dialog.findChild<QCheckBox *>(QStringLiteral("checkLegalTerms")), Qt::LeftButton);
    if (!shots.save(&dialog, QStringLiteral("signin-filled")))
        return false;
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("cmdLogin")), Qt::LeftButton);
    return waitFor([&] { return dialog.result() == QDialog::Accepted; }, "the sign-in");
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
        || !waitFor([&] { return shownItem(window, QStringLiteral("showAllBooksTile")); },
            "the sub-categories")
        || !shots.save(&window, QStringLiteral("browse-subcategories")))
        return false;
    if (!clickItem(window, QStringLiteral("categoryTile_Mystery"))
        || !waitFor([&] { return shownItem(window, QStringLiteral("categoryBookList")); },
            "the category's books"))
        return false;
    QTest::qWait(1000); // the page slides in, its covers come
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

// The main window on each tab.
bool mainWindow(Shots &shots)
{
    PCAppWindow window;
    window.resize(1280, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    const QStringList tabs { QStringLiteral("Featured"), QStringLiteral("Browse"),
        QStringLiteral("Search"), QStringLiteral("MyBooks") };
    for (const QString &tab : tabs) {
        window.requestTab(tab);
        if (!waitFor([&] { return window.currentTabName() == tab; }, "a tab"))
            return false;
        if (!shots.save(&window, QStringLiteral("tab-") + tab.toLower()))
            return false;
    }
    return browseWalk(window, shots) && searchWalk(window, shots);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Nimbo\u2122 Skyshelf PC App"));
    QCoreApplication::setApplicationVersion(QStringLiteral("PC-1.51"));
    if (app.arguments().size() != 2) {
        err << "usage: screenshots FOLDER\n";
        return 2;
    }
    QDir folder(app.arguments().at(1));
    if (!folder.mkpath(QStringLiteral("."))) {
        err << "screenshots: cannot make " << folder.path() << '\n';
        return 1;
    }

    // A profile of its own: nothing of the user's is read or changed.
    QTemporaryDir profile;
    if (!profile.isValid())
        return 1;
    qputenv("APPDATA", QFile::encodeName(profile.path()));
    app.setProperty("CacheDirectoryName", QStringLiteral("/NimboSkyshelf/PC/"));
    DigitalLibrary::setPinKeyStorage(PinStore::FileOnly);

    StandinServer server;
    DemoLibrary demo;
    serveDemoLibrary(server, demo);
    standincovers::serveDemoCovers(server, demo);
    if (server.start() == 0) {
        err << "screenshots: the stand-in service cannot listen on 127.0.0.1\n";
        return 1;
    }
    NetworkAccessManager::setProbePort(server.probePort());
    KorvaneAccess::instance(server.url());
    DigitalLibrary::instance()->setAutoSaveLogin(true);

    Shots shots(folder);
    if (!signIn(shots) || !mainWindow(shots))
        return 1;
    return 0;
}
