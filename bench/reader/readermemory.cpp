// The program's start as main() runs it, with a saved sign-in against a stand-in library service,
// then a book opened in the reading view of the main window and paged through to its end with
// the keyboard, page by page as a patron reads it. Prints the pages turned, then its peak resident
// memory (the "VmHWM" line of /proc/self/status), which bench_reader_pages reads.
//
//     reader-memory SERVICE-URL BOOK
//
// The environment (data folders, the saved sign-in) is the caller's.

#include "digitallibrary.h"
#include "ebook.h"
#include "ebookadaptor.h"
#include "ebookitem.h"
#include "messagehandler.h"
#include "pcapplication.h"
#include "pcappwindow.h"
#include "startup.h"
#include "startupoptions.h"
#include "widgetscreen.h"

#include <QFile>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTest>
#include <QTextStream>

int main(int argc, char *argv[])
{
    qInstallMessageHandler(fatalOnlyMessageHandler);
    PCApplication app(QString::fromLatin1(PCApplication::ApplicationId), argc, argv);
    QTextStream err(stderr);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        err << "usage: reader-memory SERVICE-URL BOOK\n";
        return 2;
    }
    if (app.isRunning()) {
        err << "reader-memory: the program runs already in this profile\n";
        return 1;
    }
    Screen::install(new WidgetScreen(&app));
    startup::configureApplication(app);
    registerEBookQmlTypes();
    DigitalLibrary *library = startup::createLibraryAccount();
    const QDir updateFolder = startup::prepareUpdateFolder(library->dataDirectory());
    StartupOptions options = StartupOptions::fromArguments(
        { arguments[0], QStringLiteral("-korvane"), arguments[1] });
    startup::setUpServiceAccess(options, updateFolder);
    if (!startup::signInStep()) {
        err << "reader-memory: the saved sign-in failed\n";
        return 1;
    }

    EBookAdaptor *adaptor = EBookAdaptor::instance();
    PCAppWindow window;
    window.setEReaderManager(adaptor);
    window.showMaximized();
    if (!QTest::qWaitForWindowExposed(&window, 60000)) {
        err << "reader-memory: the main window did not show\n";
        return 1;
    }

    window.setEBookFileName(arguments[2]);
    window.requestTab(QStringLiteral("EBook"));
    EBook *book = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            auto *reader = window.view()->rootObject()->findChild<QQuickItem *>(
                QStringLiteral("eBookReader"));
            book = reader ? qobject_cast<EBook *>(reader->property("book").value<QObject *>())
                          : nullptr;
            return book && !book->pageImage().isNull();
        },
        60000);
    if (!shown) {
        err << "reader-memory: the book did not open\n";
        return 1;
    }

    // Page by page with the key a reader presses, each page drawn before the next key.
    int turns = 0;
    const double last = book->lastPositon();
    for (; turns < 100000 && book->position() + 1 < last; ++turns) {
        const qreal before = book->position();
        QTest::keyClick(window.view(), Qt::Key_Right);
        QTest::qWait(5);
        if (book->position() <= before) {
            err << "reader-memory: the page did not turn at " << before << "\n";
            return 1;
        }
    }
    window.close();
    QTextStream out(stdout);
    out << turns << " pages turned\n";
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("VmHWM:"))
                out << line;
        }
    }
    return 0;
}
