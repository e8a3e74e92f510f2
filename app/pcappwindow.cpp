#include "pcappwindow.h"

#include "applogging.h"
#include "countdowntimerdialog.h"
#include "devicelibrary.h"
#include "digitallibrary.h"
#include "dpiscale.h"
#include "ebook.h"
#include "ebookadaptor.h"
#include "ebookbookmarks.h"
#include "ebookitem.h"
#include "externallinks.h"
#include "filesize.h"
#include "korvaneinterface.h"
#include "loaneddocuments.h"
#include "mybooks.h"
#include "nativescrollbar.h"
#include "networkaccessmanager.h"
#include "qmldialog.h"
#include "ratingitem.h"
#include "screen.h"
#include "uibase.h"
#include "uifunctions.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDialog>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTextEdit>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

PCAppWindow *theWindow = nullptr;

const char AppWindowSource[] = "qrc:/QML/AppWindow.qml";

// The built-in help address, a reserved name until the real site exists; the settings key
// below replaces it.
QString helpUrl = QStringLiteral("https://help.vellox.example/skyshelf/pc/");
const char OnlineHelpUrlKey[] = "Help/onlineHelpUrl";
QString provinceNature = QStringLiteral("nimbo-ca");

} // namespace

struct PCAppWindow::Private
{
    QQuickWidget *view = nullptr;
    QString statusMessage;
    QString eBookFileName;
    QString eBookID;
    QPointer<QObject> eReaderManager;
    bool networkReachable = false;
    int currentTabIndex = -1;
    QString currentTabName;
    // A key press seen by the filter whose action waits for the event loop.
    bool refreshQueued = false;
    bool deleteSeen = false;
    DpiScale scale;
    // Opening books: the open book's document id stands for its library item, which may go away.
    QString listeningBookId;
    QString currentLibraryItemId;
    bool askLastReadPosition = false;
    QString mostRecentlyReadBookId;
    bool reopening = false;
    bool reloadBookmarksOnly = false;
    QStringList shownMessageIds;
};

PCAppWindow::PCAppWindow(QWidget *parent)
    : QWidget(parent)
    , d(new Private)
{
    setObjectName(QStringLiteral("PCAppWindow"));
    theWindow = this;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    UIBase *preparer = UIBase::instance();
    NativeScrollBar::registerType();
    registerEBookQmlTypes();
    connect(preparer, &UIBase::prepareQMLViewRequest, this, &PCAppWindow::onPrepareQMLViewRequest);

    d->view = new QQuickWidget(this);
    d->scale = DpiScale::current();
    d->view->setResizeMode(QQuickWidget::SizeViewToRootObject);
    connect(d->view, &QQuickWidget::statusChanged, this, &PCAppWindow::onQmlLoadStatusChanged);
    d->view->setObjectName(QStringLiteral("QMLView"));
    preparer->prepareQMLView(d->view);
    d->view->setSource(QUrl(QLatin1String(AppWindowSource)));
    layout->addWidget(d->view);

    setMinimumSize(DpiScale::scaled(d->scale.x, 1010), DpiScale::scaled(d->scale.y, 700));
    qApp->installEventFilter(this);

    NetworkAccessManager *network = NetworkAccessManager::instance();
    connect(
        network, &NetworkAccessManager::networkAvailable, this, &PCAppWindow::onNetworkAvailable);
    connect(network, &NetworkAccessManager::networkNotAvailable, this,
        &PCAppWindow::onNetworkNotAvailable);

    setWindowTitle(tr("%1").arg(QCoreApplication::applicationName()));
}

PCAppWindow::~PCAppWindow()
{
    if (theWindow == this)
        theWindow = nullptr;
    if (qApp)
        qApp->removeEventFilter(this);
    // The view and its QML go first, while the properties they read still exist.
    delete d->view;
    delete d;
}

PCAppWindow *PCAppWindow::instance()
{
    return theWindow;
}

QQuickWidget *PCAppWindow::view() const
{
    return d->view;
}

void PCAppWindow::setEReaderManager(QObject *adaptor)
{
    d->eReaderManager = adaptor;
    d->view->rootContext()->setContextProperty(QStringLiteral("eReaderManager"), adaptor);
}

// ---- properties -------------------------------------------------------------------------------

QString PCAppWindow::version() const
{
    return QCoreApplication::applicationVersion();
}

QString PCAppWindow::statusMessage() const
{
    return d->statusMessage;
}

void PCAppWindow::setStatusMessage(const QString &message)
{
    if (message == d->statusMessage)
        return;
    d->statusMessage = message;
    emit statusMessageChanged();
}

QString PCAppWindow::eBookFileName() const
{
    return d->eBookFileName;
}

void PCAppWindow::setEBookFileName(const QString &fileName)
{
    if (fileName == d->eBookFileName)
        return;
    setEBookID(QString());
    d->eBookFileName = fileName;
    emit eBookFileNameChanged();
}

QString PCAppWindow::eBookID() const
{
    return d->eBookID;
}

void PCAppWindow::setEBookID(const QString &id)
{
    if (id == d->eBookID)
        return;
    d->eBookID = id;
    emit eBookIDChanged();
}

int PCAppWindow::currentTabIndex() const
{
    return d->currentTabIndex;
}

QString PCAppWindow::currentTabName() const
{
    return d->currentTabName;
}

bool PCAppWindow::checkNetworkStatus() const
{
    return d->networkReachable;
}

// ---- the QML interface ------------------------------------------------------------------------

bool PCAppWindow::showMessageCenterDialog(const QString &currentTabName)
{
    if (!NetworkAccessManager::instance()->isNetworkAvailable()) {
        showOfflineMessage();
        return false;
    }
    QMLDialog dialog(this);
    dialog.setObjectName(QStringLiteral("MessageCenterDialog"));
    dialog.setWindowTitle(tr("Message Center"));
    dialog.setDialogSize(QSize(400, 500));
    if (currentTabName == tr("Twitter Feed"))
        dialog.setContextProperty(QStringLiteral("activeTabIndex"), 1);
    else
        dialog.setContextProperty(
            QStringLiteral("activeTabIndex"), static_cast<QObject *>(nullptr));
    dialog.setSource(QStringLiteral("qrc:///QML/MessageCenterDialogBox.qml"));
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
    return showMessageCenterDialog(tr("Messages"));
}

void PCAppWindow::showMessage(const QString &title, const QString &message)
{
    Screen::instance()->information(title, message);
}

bool PCAppWindow::showBookmarkMessage(const QString &title, const QString &message)
{
    return Screen::instance()->question(title, message);
}

void PCAppWindow::showAboutDialog()
{
    QMLDialog dialog(this);
    dialog.setObjectName(QStringLiteral("AboutDialog"));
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
    if (!properties.isEmpty() && title == QLatin1String("Digital book availability.")) {
        const QString bookId = properties.first().toString();
        const QDateTime due = properties.last().toDateTime();
        QString bookTitle = DigitalLibrary::instance()->bookTitle(bookId);
        if (bookTitle.isEmpty())
            bookTitle = QStringLiteral("A book");
        bookTitle.remove(QLatin1Char('"'));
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
    const QUrl link(url, QUrl::StrictMode);
    const QString scheme = link.scheme().toLower();
    // Only web and mail links leave the program; anything else counts as no link at all.
    if (!link.isValid()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")
            && scheme != QLatin1String("mailto"))) {
        Screen::instance()->information(QStringLiteral("Error opening link."),
            QStringLiteral("Invalid link.") + QString(29, QLatin1Char(' ')));
        return;
    }
    const bool mail = scheme == QLatin1String("mailto") && url.contains(QLatin1Char('@'));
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
    if (d->eReaderManager) {
        QMetaObject::invokeMethod(d->eReaderManager, "stopDownloads");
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
    close();
}

QString PCAppWindow::contextMenu(const QStringList &options)
{
    QMenu menu;
    menu.setObjectName(QStringLiteral("contextMenu"));
    for (int i = 0; i < options.size(); ++i) {
        QAction *action = menu.addAction(options.at(i));
        action->setData(i);
    }
    const QAction *chosen = menu.exec(QCursor::pos());
    if (!chosen)
        return QString();
    const int index = chosen->data().toInt();
    return index >= 0 && index < options.size() ? options.at(index) : QString();
}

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

void PCAppWindow::setCurrentTab(int index, const QString &name)
{
    d->currentTabIndex = index;
    d->currentTabName = name;
    emit currentTabChanged();
}

// ---- catalogue book dialogs -------------------------------------------------------------------

bool PCAppWindow::showBookDetailsDialog(const QString &bookId, const QString &viewType)
{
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
    dialog.setContextProperty(QStringLiteral("givenRatingCount"), QVariant(ratingCount));
    dialog.setContextProperty(QStringLiteral("givenBookId"), QVariant(bookId));
    dialog.setContextProperty(QStringLiteral("givenPersonalVotes"), QVariant(personalVotes));
    dialog.setContextProperty(QStringLiteral("givenNumberOfVotes"), QVariant(numberOfVotes));
    dialog.setSource(QStringLiteral("qrc:/QML/RatingDialog.qml"));
    return dialog.exec() == QDialog::Accepted;
}

QString PCAppWindow::formatFileSize(const QString &bytes) const
{
    return ::formatFileSize(bytes);
}

// ---- slots ------------------------------------------------------------------------------------

void PCAppWindow::onNetworkAvailable()
{
    d->networkReachable = true;
    emit networkStatusChanged();
}

void PCAppWindow::onNetworkNotAvailable()
{
    d->networkReachable = false;
    emit networkStatusChanged();
    Screen::instance()->information(tr("Network Error!"),
        tr("You are currently offline.You cannot access any online content."));
}

void PCAppWindow::onPrepareQMLViewRequest(QQuickWidget *qmlView)
{
    if (!qmlView)
        return;
    QQmlContext *context = qmlView->rootContext();
    context->setContextProperty(QStringLiteral("digitalLibrary"), DigitalLibrary::instance());
    context->setContextProperty(QStringLiteral("ui"), this);
    context->setContextProperty(QStringLiteral("eReaderManager"), d->eReaderManager.data());
    context->setContextProperty(QStringLiteral("ratingItem"), RatingItem::sharedInstance());
    context->setContextProperty(QStringLiteral("tinyFontSize"), 8);
    context->setContextProperty(QStringLiteral("smallFontSize"), 11);
    context->setContextProperty(QStringLiteral("normalFontSize"), 13);
    context->setContextProperty(QStringLiteral("largeFontSize"), 15);
    context->setContextProperty(QStringLiteral("veryLargeFontSize"), 18);
    context->setContextProperty(QStringLiteral("massiveFontSize"), 22);
}

void PCAppWindow::onApplicationMessageReceived(const QString &message)
{
    if (message != QLatin1String("SHUTDOWN"))
        return;
    // From the event loop, after the message handler has returned; the close runs the window's
    // own order before the loop ends.
    QMetaObject::invokeMethod(
        this,
        [this] {
            close();
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

void PCAppWindow::slotUpdateIsAvailable()
{
    Screen::instance()->information(tr("Update Available"),
        tr("An update for this application is available. It will be automatically installed when "
           "you restart the application."));
}

void PCAppWindow::onQmlLoadStatusChanged(QQuickWidget::Status status)
{
    if (status == QQuickWidget::Ready)
        fitRootObject();
    else if (status == QQuickWidget::Error)
        qCWarning(lcApp) << "The main view could not load:" << d->view->errors();
}

// ---- events -----------------------------------------------------------------------------------

bool PCAppWindow::textInputHasFocus()
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return false;
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus)
        || qobject_cast<QPlainTextEdit *>(focus) || qobject_cast<QAbstractSpinBox *>(focus))
        return true;
    if (auto *combo = qobject_cast<QComboBox *>(focus))
        return combo->isEditable();
    if (auto *quick = qobject_cast<QQuickWidget *>(focus)) {
        const QQuickItem *item = quick->quickWindow()->activeFocusItem();
        return item
            && (item->flags().testFlag(QQuickItem::ItemAcceptsInputMethod)
                || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
    }
    return false;
}

bool PCAppWindow::eventFilter(QObject *watched, QEvent *event)
{
    // One key press reaches this filter once per receiver (a QQuickWidget hands it on to its
    // window, widgets to their parents): the first sight decides, the event loop acts.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Delete && !d->deleteSeen) {
            d->deleteSeen = true;
            // In a text field Delete deletes a character, nothing more.
            const bool cancel = !textInputHasFocus();
            QMetaObject::invokeMethod(
                this,
                [this, cancel] {
                    d->deleteSeen = false;
                    if (cancel)
                        NetworkAccessManager::instance()->cancelAllNetworkOperations();
                },
                Qt::QueuedConnection);
        } else if (key->key() == Qt::Key_F5 && !key->isAutoRepeat() && !d->refreshQueued) {
            d->refreshQueued = true;
            QMetaObject::invokeMethod(this, &PCAppWindow::refreshPatronLists, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PCAppWindow::refreshPatronLists()
{
    d->refreshQueued = false;
    DigitalLibrary::instance()->refreshMyBooks(QStringList());
}

void PCAppWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitRootObject();
}

void PCAppWindow::fitRootObject()
{
    QQuickItem *root = d->view->rootObject();
    if (!root)
        return;
    root->setWidth(d->view->width() / d->scale.x);
    root->setHeight(d->view->height() / d->scale.y);
}

void PCAppWindow::closeEvent(QCloseEvent *event)
{
    emit closeEBookRequest();
    setEBookID(QString());
    KorvaneInterface::instance()->abortAllCalls();
    DigitalLibrary::instance()->close(false);
    if (d->eReaderManager)
        QMetaObject::invokeMethod(d->eReaderManager, "stopDownloads");
    event->accept();
}

// ---- opening books and links ------------------------------------------------------------------

namespace {

const QString ReopenKey = QStringLiteral("EBook/BookID");
const QString SessionCookie = QStringLiteral("sessionid_nimbo.us_zorv_patron");
const QString FormTokenCookie = QStringLiteral("csrftoken");

LoanedDocuments *loansList()
{
    return DigitalLibrary::instance()->myBooks()->loanedDocuments();
}

// The value of the last cookie of that name that the reply sets; empty when none.
QString cookieValue(QNetworkReply *reply, const QString &name)
{
    const QList<QNetworkCookie> cookies
        = QNetworkCookie::parseCookies(reply->rawHeader("Set-Cookie"));
    QString value;
    for (const QNetworkCookie &cookie : cookies) {
        if (QString::fromLatin1(cookie.name()) == name)
            value = QString::fromLatin1(cookie.value());
    }
    return value;
}

// The reply came back without a network error and with an answer below 400 (a sign-in answers
// with a redirect, which is not followed).
bool replySucceeded(QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError)
        return false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 400;
}

} // namespace

bool PCAppWindow::openBookForReading(QString bookId)
{
    LoanedDocuments *loans = loansList();
    if (loans->isLoanExpired(bookId)) {
        Screen::instance()->information(tr("Book has expired"),
            tr("This book has just expired, try borrowing again in order to be able to read the "
               "book"));
        return false;
    }
    EBookAdaptor *adaptor = EBookAdaptor::instance();
    DeviceLibraryItem *item = nullptr;
    const QString file = adaptor->localFileOf(bookId, &item);
    if (item)
        d->currentLibraryItemId = bookId;
    if (file.isEmpty()) {
        // At start the loans pass has just queued it: no word about a download already queued.
        if (!d->reopening || !adaptor->isDownloadQueued(bookId))
            adaptor->downloadLoan(bookId);
        return false;
    }
    if (file == d->eBookFileName) {
        emit tabRequested(QStringLiteral("EBook"));
        return true;
    }
    if (!d->eBookFileName.isEmpty()) {
        setEBookID(QString());
        emit closeEBookRequest();
    }
    setEBookFileName(file);
    setEBookID(bookId);
    emit tabRequested(QStringLiteral("EBook"));

    if (item) {
        item->setPrivateData(QStringLiteral("vellox"), QStringLiteral("openTimestamp"),
            QDateTime::currentDateTime().toString(Qt::TextDate));
    }
    for (int row = 0; row < loans->rowCount(); ++row) {
        const QModelIndex index = loans->index(row);
        const QString rowId = index.data(BookListModel::BookIDRole).toString();
        if (index.data(EBookAdaptor::IsBookMostRecentlyReadRole).toBool())
            d->mostRecentlyReadBookId = rowId;
        loans->setData(index, rowId == bookId, EBookAdaptor::IsBookMostRecentlyReadRole);
    }
    return true;
}

void PCAppWindow::markBookForReopen(const QString &bookId)
{
    QSettings *settings = DigitalLibrary::instance()->settings();
    if (!settings)
        return;
    if (bookId.isEmpty())
        settings->remove(ReopenKey);
    else
        settings->setValue(ReopenKey, bookId);
    settings->sync();
}

void PCAppWindow::openLastBook()
{
    QSettings *settings = DigitalLibrary::instance()->settings();
    const QString id = settings ? settings->value(ReopenKey).toString() : QString();
    if (id.isEmpty() || loansList()->loanRecordOf(id).isEmpty())
        return;
    d->reopening = true;
    // A book that did not open leaves no mark on the next one opened by hand.
    if (!openBookForReading(id))
        d->reopening = false;
}

void PCAppWindow::invokeLoadBookmarks(const QString &bookId, QObject *eBookItemObject)
{
    QPointer<QObject> item(eBookItemObject);
    QMetaObject::invokeMethod(
        this, [this, bookId, item] { loadBookmarks(bookId, item, true); }, Qt::QueuedConnection);
}

void PCAppWindow::loadBookmarks(
    const QString &bookId, QObject *eBookItem, bool askLastReadPostionQuestion)
{
    if (d->reopening)
        d->askLastReadPosition = false;
    else if (bookId == d->mostRecentlyReadBookId)
        d->askLastReadPosition = false;
    else
        d->askLastReadPosition = askLastReadPostionQuestion;
    d->reopening = false;
    auto *item = qobject_cast<EBookItem *>(eBookItem);
    if (!item)
        return;
    bool ask = true;
    if (d->reloadBookmarksOnly) {
        ask = false;
        d->reloadBookmarksOnly = false;
    }
    new EBookBookmarkLoader(bookId, qobject_cast<EBook *>(item->book()), ask);
}

void PCAppWindow::syncBookmarks(const QString &bookId, QObject *eBookItem)
{
    auto *item = qobject_cast<EBookItem *>(eBookItem);
    if (!item)
        return;
    new EBookBookmarkSyncer(bookId, qobject_cast<EBook *>(item->book()));
}

void PCAppWindow::setReloadBookmarksOnly(bool only)
{
    d->reloadBookmarksOnly = only;
}

bool PCAppWindow::askSwitchToLastReadPosition()
{
    if (!d->askLastReadPosition)
        return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Last read position"),
        QStringLiteral("Do you want to switch to last read position ?"),
        QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("lastReadPositionBox"));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() != QMessageBox::No;
}

DeviceLibraryItem *PCAppWindow::currentLibraryItem() const
{
    if (d->currentLibraryItemId.isEmpty() || d->eBookFileName.isEmpty())
        return nullptr;
    QString id = d->currentLibraryItemId;
    DeviceLibraryItem *item = nullptr;
    EBookAdaptor::instance()->localFileOf(id, &item);
    return item;
}

bool PCAppWindow::isSafeSignInAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QUrl PCAppWindow::webSignInUrl() const
{
    DigitalLibrary *account = DigitalLibrary::instance();
    return QUrl(QStringLiteral("%1/library/%2/login/")
                    .arg(account->serviceLocation(),
                        QString::fromLatin1(QUrl::toPercentEncoding(account->libraryUrlName()))));
}

bool PCAppWindow::openBookForListening(const QString &givenBookId)
{
    d->listeningBookId = givenBookId;
    const QUrl url = webSignInUrl();
    if (!isSafeSignInAddress(url)) {
        qCWarning(lcApp) << "Not signing in to the library's web site over" << url.scheme();
        return false;
    }
    QNetworkRequest request(url);
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = NetworkAccessManager::instance()->get(request);
    if (!reply)
        return false;
    reply->setParent(this);
    connect(reply, &QNetworkReply::finished, this, &PCAppWindow::networkCallFinished);
    return true;
}

void PCAppWindow::audiobookSignInFailed()
{
    Screen::instance()->information(tr("Audiobook"),
        tr("The library's web site could not sign you in, so the audiobook cannot be opened. "
           "Please try again later."));
}

void PCAppWindow::networkCallFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    const QString formToken = cookieValue(reply, FormTokenCookie);
    const QString session = cookieValue(reply, SessionCookie);
    DigitalLibrary *account = DigitalLibrary::instance();
    if (!replySucceeded(reply) || formToken.isEmpty() || account->password().isEmpty()) {
        audiobookSignInFailed();
        return;
    }
    const QUrl url = webSignInUrl();
    if (!isSafeSignInAddress(url))
        return;

    QUrlQuery form;
    form.addQueryItem(QStringLiteral("username"), account->authenticatedUserName());
    form.addQueryItem(QStringLiteral("password"), account->password());
    form.addQueryItem(QStringLiteral("eula"), QStringLiteral("eula"));
    form.addQueryItem(QStringLiteral("library_id"), account->libraryID());
    form.addQueryItem(QStringLiteral("login_form"), QStringLiteral("True"));
    form.addQueryItem(QStringLiteral("csrfmiddlewaretoken"), formToken);
    // Form encoding: "+" and "&" in a PIN or name must not change the fields.
    QByteArray body;
    const auto items = form.queryItems(QUrl::FullyDecoded);
    for (const auto &item : items) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }

    QNetworkRequest request(url);
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Referer", url.toEncoded());
    request.setRawHeader("Cookie",
        QStringLiteral("csrftoken=%1; %2=%3").arg(formToken, SessionCookie, session).toLatin1());
    QNetworkReply *next = NetworkAccessManager::instance()->post(request, body);
    if (!next)
        return;
    next->setParent(this);
    connect(next, &QNetworkReply::finished, this, &PCAppWindow::networkCallFinishedToOpenBook);
}

void PCAppWindow::networkCallFinishedToOpenBook()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    const QString session = cookieValue(reply, SessionCookie);
    if (!replySucceeded(reply) || session.isEmpty()) {
        audiobookSignInFailed();
        return;
    }
    DigitalLibrary *account = DigitalLibrary::instance();
    QUrl book(QStringLiteral("%1/library/%2/audiobooks/%3/")
                  .arg(account->serviceLocation(),
                      QString::fromLatin1(QUrl::toPercentEncoding(account->libraryUrlName())),
                      QString::fromLatin1(QUrl::toPercentEncoding(d->listeningBookId))));
    QUrlQuery query;
    query.addQueryItem(
        QStringLiteral("auth_cookie"), QString::fromLatin1(QUrl::toPercentEncoding(session)));
    query.addQueryItem(QStringLiteral("popup"), QStringLiteral("y"));
    book.setQuery(query);
    openUrl(book.toString(QUrl::FullyEncoded));
}

void PCAppWindow::showAgeRestrictionErrorDialog(const QString &bookTitle)
{
    Screen::instance()->information(tr("Sorry, book is not available."),
        QLatin1Char('"') + bookTitle + QLatin1Char('"')
            + tr(" is not available for your age group."));
}
