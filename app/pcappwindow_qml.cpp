// The functions the QML pages call on the main window: dialogs, messages, help, links, the
// cursor and the tabs, and the dialogs of a catalogue book.

#include "pcappwindow.h"
#include "pcappwindow_p.h"

#include "applogging.h"
#include "countdowntimerdialog.h"
#include "digitallibrary.h"
#include "ebook.h"
#include "externallinks.h"
#include "filesize.h"
#include "networkaccessmanager.h"
#include "qmldialog.h"
#include "screen.h"
#include "uifunctions.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDialog>
#include <QMenu>
#include <QQuickItem>
#include <QSettings>
#include <QUrl>

namespace {

// The built-in help address, a reserved name until the real site exists; the settings key
// below replaces it.
QString helpUrl = QStringLiteral("https://help.vellox.example/skyshelf/pc/");
// Read by onlineHelpUrl. A valid address stored here wins over the built-in one, whatever
// setOnlineHelpUrl has set.
const char OnlineHelpUrlKey[] = "Help/onlineHelpUrl";
// The default returned by provinceNatureName until setProvinceNatureName replaces it. It is passed
// to the account profile dialog.
QString provinceNature = QStringLiteral("nimbo-ca");

} // namespace

// ---- the QML interface ------------------------------------------------------------------------

bool PCAppWindow::showMessageCenterDialog(const QString &currentTabName)
{
    // The offline check comes before any dialog is built, and it shows the shared offline message.
    if (!NetworkAccessManager::instance()->isNetworkAvailable()) {
        showOfflineMessage();
        return false;
    }
    QMLDialog dialog(this);
    dialog.setObjectName(QStringLiteral("MessageCenterDialog"));
    dialog.setWindowTitle(tr("Message Center"));
    dialog.setDialogSize(QSize(400, 500));
    // The tab is chosen by comparing the translated tab name: the feed tab's name sets
    // activeTabIndex to 1, and any other name passes a null QObject instead of an index.
    if (currentTabName == tr("Twitter Feed"))
        dialog.setContextProperty(QStringLiteral("activeTabIndex"), 1);
    else
        dialog.setContextProperty(
            QStringLiteral("activeTabIndex"), static_cast<QObject *>(nullptr));
    dialog.setSource(QStringLiteral("qrc:///QML/MessageCenterDialogBox.qml"));
    // A result of 0 marks every id shown so far as read, one call each, and pops one override
    // cursor. A non-zero result returns true and marks nothing.
    const int code = dialog.exec();
    if (code == 0) {
        // Closed by the patron: what was read here counts as read on the service. The list
        // stays, so later visits mark the same messages again.
        const QStringList shown = d->shownMessageIds;
        for (const QString &id : shown)
            DigitalLibrary::instance()->markMessagesRead(id);
        QApplication::restoreOverrideCursor();
    }
    return code != 0;
}

bool PCAppWindow::showMessageCenterDialog()
{
    // "Messages" matches no special tab, so the dialog gets a null activeTabIndex.
    return showMessageCenterDialog(tr("Messages"));
}

void PCAppWindow::showMessage(const QString &title, const QString &message)
{
    Screen::instance()->information(title, message);
}

bool PCAppWindow::showBookmarkMessage(const QString &title, const QString &message)
{
    // Returns the patron's yes or no from the shared question box.
    return Screen::instance()->question(title, message);
}

void PCAppWindow::showAboutDialog()
{
    QMLDialog dialog(this);
    dialog.setObjectName(QStringLiteral("AboutDialog"));
    // Only the words around the product name go through tr; the name itself is not translated.
    dialog.setWindowTitle(tr("About ") + QStringLiteral("Nimbo\u2122") + tr(" Skyshelf PC App"));
    dialog.setContextProperty(QStringLiteral("onlineHelpUrl"), onlineHelpUrl());
    dialog.setSource(QStringLiteral("qrc:///QML/AboutDialog.qml"));
    dialog.setDialogSize(QSize(466, 566));
    dialog.exec();
}

void PCAppWindow::showCountDownDialog()
{
    CountDownTimerDialog dialog(this);
    dialog.exec();
}

bool PCAppWindow::showMessageDescriptionDialog(const QString &messageId, const QString &title,
    const QString &description, const QVariantList &properties)
{
    QString text = description;
    // Only the hold-availability title with properties gets a rebuilt text. The first property is
    // the book id and the last is the due date; with a single property, the same value is read as
    // both.
    if (!properties.isEmpty() && title == QLatin1String("Digital book availability.")) {
        const QString bookId = properties.first().toString();
        const QDateTime due = properties.last().toDateTime();
        QString bookTitle = DigitalLibrary::instance()->bookTitle(bookId);
        // An unknown book becomes "A book", and its quotes are removed so the quotes around it
        // stay paired.
        if (bookTitle.isEmpty())
            bookTitle = QStringLiteral("A book");
        bookTitle.remove(QLatin1Char('"'));
        // A count of whole days, made positive by qAbs: a due date 3 days ahead and one 3 days
        // past both give 3.
        const qint64 days = qAbs(QDateTime::currentDateTime().daysTo(due));
        text = tr("\"%1\" in your hold list is now available to borrow, you have %2 day(s) to "
                  "borrow this book before it will expire.")
                   .arg(bookTitle, QString::number(days));
    }
    QMLDialog dialog(this);
    dialog.setObjectName(QStringLiteral("MessageDescriptionDialog"));
    dialog.setWindowTitle(tr("Message"));
    dialog.setDialogSize(QSize(300, 400));
    dialog.setContextProperty(QStringLiteral("messageID"), messageId);
    dialog.setContextProperty(QStringLiteral("title"), title);
    dialog.setContextProperty(QStringLiteral("desc"), text);
    dialog.setSource(QStringLiteral("qrc:///QML/MessageDescriptionDialog.qml"));
    // Recorded before exec, once per id in first-seen order, so the message counts as shown
    // however the dialog ends.
    if (!d->shownMessageIds.contains(messageId))
        d->shownMessageIds.append(messageId);
    return dialog.exec() != 0;
}

bool PCAppWindow::showAccountProfileDialog()
{
    QMLDialog dialog(this);
    dialog.setObjectName(QStringLiteral("AccountProfileDialog"));
    dialog.setWindowTitle(tr("Account Profile"));
    dialog.setDialogSize(QSize(400, 420));
    dialog.setContextProperty(QStringLiteral("provinceNatureName"), provinceNatureName());
    dialog.setSource(QStringLiteral("qrc:///QML/AccountProfileDialog.qml"));
    return dialog.exec() == QDialog::Accepted;
}

bool PCAppWindow::showThankYouDialog(const QString &context)
{
    QMLDialog dialog(this);
    dialog.setObjectName(QStringLiteral("ThankYouDialog"));
    dialog.setWindowTitle(QStringLiteral("Thank You"));
    dialog.setDialogSize(QSize(300, 200));
    // Only the exact untranslated "Old email registered" gets the saved text. Every other context
    // gets the confirm-email text, including the translated default from the overload without
    // arguments.
    dialog.setContextProperty(QStringLiteral("message"),
        context == QLatin1String("Old email registered")
            ? tr("Your settings were successfully saved.")
            : tr("Please check your inbox and click on the confirmation link to verify your "
                 "email."));
    dialog.setSource(QStringLiteral("qrc:///QML/ThankYouDialog.qml"));
    return dialog.exec() == QDialog::Accepted;
}

bool PCAppWindow::showThankYouDialog()
{
    return showThankYouDialog(tr("New email registered"));
}

bool PCAppWindow::showEnableEmailNotification()
{
    // A patron already notified is offered nothing. The email request dialog runs only after the
    // offer is accepted, and its result is what this returns.
    if (DigitalLibrary::instance()->isUserNotified())
        return false;
    const QString title = QStringLiteral("Enable Email Notification");
    {
        QMLDialog offer(this);
        offer.setObjectName(QStringLiteral("EnableEmailNotificationDialog"));
        offer.setWindowTitle(title);
        offer.setDialogSize(QSize(400, 250));
        offer.setSource(QStringLiteral("qrc:///QML/EnableEmailNotificationDialog.qml"));
        if (offer.exec() != QDialog::Accepted)
            return false;
    }
    QMLDialog request(this);
    request.setObjectName(QStringLiteral("EmailRequestDialog"));
    request.setWindowTitle(title);
    request.setDialogSize(QSize(400, 250));
    request.setSource(QStringLiteral("qrc:///QML/EmailRequestDialog.qml"));
    return request.exec() == QDialog::Accepted;
}

QStringList PCAppWindow::shownMessageIds() const
{
    return d->shownMessageIds;
}

QString PCAppWindow::onlineHelpUrl()
{
    const QSettings *settings = DigitalLibrary::instance()->settings();
    const QString configured
        = settings ? settings->value(QLatin1String(OnlineHelpUrlKey)).toString() : QString();
    if (configured.isEmpty())
        return helpUrl;
    const QUrl url(configured, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        return configured;
    }
    qCWarning(lcApp) << "Ignoring the help address" << configured << "(not a web address)";
    return helpUrl;
}

// Changes only the fallback; a valid configured address still takes precedence.
void PCAppWindow::setOnlineHelpUrl(const QString &url)
{
    helpUrl = url;
}

QString PCAppWindow::provinceNatureName()
{
    return provinceNature;
}

void PCAppWindow::setProvinceNatureName(const QString &natureName)
{
    provinceNature = natureName;
}

void PCAppWindow::showOfflineMessage()
{
    Screen::instance()->information(tr("Network Error!"),
        tr("You are currently offline. Please try this feature again when you are online."));
}

void PCAppWindow::openUrl(const QString &url)
{
    // Read as the desktop reads a typed address: a blank, such as the one in the subject of the
    // About dialog's feedback link, stands for "%20"; an address that stays broken is refused.
    const QUrl link(url, QUrl::TolerantMode);
    const QString scheme = link.scheme().toLower();
    // Only web and mail links leave the program; anything else counts as no link at all.
    if (!link.isValid()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")
            && scheme != QLatin1String("mailto"))) {
        Screen::instance()->information(QStringLiteral("Error opening link."),
            QStringLiteral("Invalid link.") + QString(29, QLatin1Char(' ')));
        return;
    }
    // A mailto link counts as mail only when it has an "@". A bare "mailto:" that fails to open
    // gets the browser message.
    const bool mail = scheme == QLatin1String("mailto") && url.contains(QLatin1Char('@'));
    // The error messages below appear only when the desktop could not open the link.
    if (openExternalLink(link))
        return;
    if (mail) {
        Screen::instance()->information(QStringLiteral("Error in sending feedback."),
            QStringLiteral(
                "An email application has to be configured on your system to send emails."));
    } else {
        Screen::instance()->information(QStringLiteral("Default browser not set."),
            QStringLiteral("You don't have a default browser selected or have a browser installed, "
                           "please select a browser as default browser or install a browser in "
                           "case you don't have the one installed and open the book again to "
                           "listen."));
    }
}

QString PCAppWindow::fileContents(const QString &fileName)
{
    return uifunctions::fileContents(fileName);
}

// Steps in order: confirm if offline, close the reader, stop the reader manager's downloads and
// transfer and remove its books, log out only if signed in, then clear the stored login and the
// category filter, and finally flag the restart and close.
void PCAppWindow::eraseLoginInformationAndRestart()
{
    if (!NetworkAccessManager::instance()->isNetworkAvailable()) {
        const bool goOn = Screen::instance()->question(tr("Logging Out!"),
            tr("You are currently offline. If you log out, you will not be able to log in until "
               "you are online."));
        if (!goOn)
            return;
    }
    setEBookID(QString());
    emit closeEBookRequest();
    // A QPointer, so a manager that has been destroyed is skipped. Each method is called by name,
    // and a call to a missing method fails without stopping the others.
    if (d->eReaderManager) {
        QMetaObject::invokeMethod(d->eReaderManager, "stopDownloads");
        QMetaObject::invokeMethod(d->eReaderManager, "stopTransfer");
        QMetaObject::invokeMethod(d->eReaderManager, "removeDownloadedBooks");
    }
    DigitalLibrary *account = DigitalLibrary::instance();
    if (account->isSignedIn())
        account->logout();
    account->clearLogin();
    account->clearCategoriesFilter();
    // The application object starts the program again once it is gone and has let go of the
    // single-instance lock, with this run's arguments.
    qApp->setProperty("Restart", true);
    // The window's closeEvent runs from here.
    close();
}

QString PCAppWindow::contextMenu(const QStringList &options)
{
    QMenu menu;
    menu.setObjectName(QStringLiteral("contextMenu"));
    // Each action carries its own index, so identical labels are still told apart; the label at
    // that index is what comes back.
    for (int i = 0; i < options.size(); ++i) {
        QAction *action = menu.addAction(options.at(i));
        action->setData(i);
    }
    // The menu blocks at the mouse position. Dismissing it returns null, and the caller gets an
    // empty string.
    const QAction *chosen = menu.exec(QCursor::pos());
    if (!chosen)
        return QString();
    const int index = chosen->data().toInt();
    return index >= 0 && index < options.size() ? options.at(index) : QString();
}

// Keeps closing the active window until the main window, or no window, is active. Dialogs are
// rejected rather than closed, so their exec returns a rejected result. Always returns true.
bool PCAppWindow::closeAllChildWindows()
{
    QWidget *active = QApplication::activeWindow();
    while (active && active != this) {
        QPointer<QWidget> current = active;
        if (auto *dialog = qobject_cast<QDialog *>(active))
            dialog->reject();
        else
            active->close();
        // The window system names the next active window through its own events.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        active = QApplication::activeWindow();
        // The loop stops when a window is still active after being asked to close, so a window
        // that refuses cannot keep the loop spinning. A window that deleted itself reads null and
        // does not stop it.
        if (current && active == current)
            break;
    }
    return true;
}

bool PCAppWindow::isNetworkAvailable()
{
    return NetworkAccessManager::instance()->isNetworkAvailable();
}

QString PCAppWindow::milliSecondsToHHMMSS(const QString &milliseconds)
{
    return uifunctions::milliSecondsToHHMMSS(milliseconds);
}

void PCAppWindow::setCursor(QObject *object, const QString &shape)
{
    // Only Qt Quick items take a cursor; any other object is ignored.
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item)
        return;
    item->unsetCursor();
    item->setCursor(QCursor(uifunctions::cursorShapeForName(shape)));
}

void PCAppWindow::requestTab(const QString &tabName)
{
    emit tabRequested(tabName);
}

void PCAppWindow::crashApplication() { }

void PCAppWindow::clearEBookFileName()
{
    setEBookFileName(QString());
}

// The index and the name are set together, and one signal covers both properties.
void PCAppWindow::setCurrentTab(int index, const QString &name)
{
    d->currentTabIndex = index;
    d->currentTabName = name;
    emit currentTabChanged();
}

// ---- catalogue book dialogs -------------------------------------------------------------------

bool PCAppWindow::showBookDetailsDialog(const QString &bookId, const QString &viewType)
{
    // The same offline text as showOfflineMessage, shown directly.
    if (!NetworkAccessManager::instance()->isNetworkAvailable()) {
        Screen::instance()->information(tr("Network Error!"),
            tr("You are currently offline. Please try this feature again when you are online."));
        return false;
    }
    // Not modal for the caller: the dialog runs from the event loop and deletes itself.
    auto *dialog = new QMLDialog(this);
    dialog->setObjectName(QStringLiteral("bookDetailsDialog"));
    dialog->setDialogSize(QSize(580, 610));
    dialog->setContextProperty(QStringLiteral("givenBookId"), QVariant(bookId));
    dialog->setContextProperty(QStringLiteral("viewType"), QVariant(viewType));
    dialog->setSource(QStringLiteral("qrc:/QML/BookDetailsDialog.qml"));
    // Returns at once, so true means the dialog was scheduled, not that it was accepted.
    dialog->execLater();
    return true;
}

bool PCAppWindow::showBookDetailsDialog(const QString &bookId)
{
    return showBookDetailsDialog(bookId, QString());
}

bool PCAppWindow::showRatingDialog(
    const QString &bookId, int ratingCount, int numberOfVotes, int personalVotes)
{
    QMLDialog dialog(this);
    dialog.setObjectName(QStringLiteral("ratingDialog"));
    dialog.setWindowTitle(tr("Rating"));
    dialog.setDialogSize(QSize(350, 300));
    // The counts pass through unchanged to the QML as context properties.
    dialog.setContextProperty(QStringLiteral("givenRatingCount"), QVariant(ratingCount));
    dialog.setContextProperty(QStringLiteral("givenBookId"), QVariant(bookId));
    dialog.setContextProperty(QStringLiteral("givenPersonalVotes"), QVariant(personalVotes));
    dialog.setContextProperty(QStringLiteral("givenNumberOfVotes"), QVariant(numberOfVotes));
    dialog.setSource(QStringLiteral("qrc:/QML/RatingDialog.qml"));
    return dialog.exec() == QDialog::Accepted;
}

QString PCAppWindow::formatFileSize(const QString &bytes) const
{
    // The :: prefix picks the free function from filesize.h, not this member of the same name,
    // which would only call itself.
    return ::formatFileSize(bytes);
}
