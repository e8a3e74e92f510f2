#include "pcappwindow.h"
#include "pcappwindow_p.h"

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

} // namespace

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
    if (file.isEmpty()) {
        // At start the loans pass has just queued it: no word about a download already queued.
        if (!d->reopening || !adaptor->isDownloadQueued(bookId))
            adaptor->downloadLoan(bookId);
        return false;
    }
    if (file == d->eBookFileName) {
        if (item)
            d->currentLibraryItemId = bookId;
        emit tabRequested(QStringLiteral("EBook"));
        return true;
    }
    if (!d->eBookFileName.isEmpty()) {
        setEBookID(QString());
        // The reader saves the open book's bookmarks into its own library item as it closes.
        emit closeEBookRequest();
    }
    if (item)
        d->currentLibraryItemId = bookId;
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

DeviceLibraryItem *PCAppWindow::libraryItemOf(const QString &bookId) const
{
    if (bookId.isEmpty() || bookId != d->currentLibraryItemId)
        return nullptr;
    return currentLibraryItem();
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
