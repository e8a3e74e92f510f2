// Walks through the program against the stand-in library service with its demo library and
// writes one PNG per screen into a folder, so that anyone can see the program without a desktop.
// Run through scripts/screenshots.

#include "demolibrary.h"
#include "demolibraryserver.h"
#include "devicestartup.h"
#include "digitallibrary.h"
#include "ebook.h"
#include "ebooksearchmodel.h"
#include "ebooktocmodel.h"
#include "fixturebooks.h"
#include "korvaneaccess.h"
#include "logindialog.h"
#include "networkaccessmanager.h"
#include "pcappwindow.h"
#include "platformwindow.h"
#include "qmldialog.h"
#include "standincovers.h"
#include "standinserver.h"
#include "volumesource.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <functional>

namespace {

QTextStream err(stderr);

const char kSearchWord[] = "lighthouse";

class NoVolumes : public devices::VolumeSource
{
public:
    QList<devices::Volume> volumes() const override { return {}; }
};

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
        return book && !book->pageImage().isNull();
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

bool windowDialogs(Shots &shots, PCAppWindow &window);

// The main window on each tab, its dialogs, then the reader tab.
bool mainWindow(Shots &shots, const QString &documents)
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
    return windowDialogs(shots, window) && readingView(window, shots, documents);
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

    // This PC's document folder lies in the profile too, with no removable volumes.
    const QString documents = profile.filePath(QStringLiteral("My Digital Editions"));
    QDir().mkpath(documents);
    devices::PlatformWindow::instance()->setVolumeSource(new NoVolumes);
    devices::PrimaryDeviceProvider::Options options;
    options.documentsFolder = documents;
    options.deviceType = QStringLiteral("standalone");
    devices::DeviceStartup::instance()->setPrimaryOptions(options);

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
    if (!signIn(shots) || !mainWindow(shots, documents))
        return 1;
    return 0;
}
