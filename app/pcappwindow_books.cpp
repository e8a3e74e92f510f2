// Opening books: a loan in the reading view, the last one read again at start, an audiobook
// through the library's web sign-in, and their bookmarks.

#include "pcappwindow.h"
#include "pcappwindow_p.h"

#include "applogging.h"
#include "devicelibrary.h"
#include "digitallibrary.h"
#include "ebook.h"
#include "ebookadaptor.h"
#include "ebookbookmarks.h"
#include "ebookitem.h"
#include "loaneddocuments.h"
#include "mybooks.h"
#include "networkaccessmanager.h"
#include "recordroom.h"
#include "screen.h"

#include <QDateTime>
#include <QHostAddress>
#include <QMessageBox>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QUrl>
#include <QUrlQuery>

// ---- opening books and links ------------------------------------------------------------------

namespace {

// The settings key that holds the book to open again at the next start: markBookForReopen writes
// or removes it, and openLastBook reads it.
const QString ReopenKey = QStringLiteral("EBook/BookID");
// The session cookie of the library's web site: its value goes back in the Cookie header of the
// sign-in post and, after sign-in, into the audiobook address as auth_cookie.
const QString SessionCookie = QStringLiteral("sessionid_nimbo.us_zorv_patron");
// The form token cookie: its value is sent back both as a cookie and as the csrfmiddlewaretoken
// field, and the sign-in stops when the first reply carries none.
const QString FormTokenCookie = QStringLiteral("csrftoken");

// Reached through the library singleton on each call rather than kept in the window's state.
LoanedDocuments *loansList()
{
    return DigitalLibrary::instance()->myBooks()->loanedDocuments();
}

// The value of the last cookie of that name that the reply sets; empty when none.
QString cookieValue(QNetworkReply *reply, const QString &name)
{
    // Only this reply's Set-Cookie header is read, not a cookie jar. Every parsed cookie is
    // checked and a later match overwrites an earlier one, so "a=1" then "a=2" gives "2".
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
    // A transport error fails the reply whatever status it carries.
    if (reply->error() != QNetworkReply::NoError)
        return false;
    // A missing status reads as 0 and fails; a 302 from the sign-in passes, and a 403 fails.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 400;
}

} // namespace

// True only when the book ends up shown in the reading tab. False when the loan has expired, or
// when the file is not on disk yet, in which case a download is asked for and the book has to be
// opened again after it arrives.
bool PCAppWindow::openBookForReading(QString bookId)
{
    LoanedDocuments *loans = loansList();
    // The expiry check comes before the file lookup, so an expired loan is neither opened nor
    // downloaded.
    if (loans->isLoanExpired(bookId)) {
        Screen::instance()->information(tr("Book has expired"),
            tr("This book has just expired, try borrowing again in order to be able to read the "
               "book"));
        return false;
    }
    EBookAdaptor *adaptor = EBookAdaptor::instance();
    DeviceLibraryItem *item = nullptr;
    // Gives the local path and, through the out-parameter, the library item; an empty path means
    // the book is not on disk.
    const QString file = adaptor->localFileOf(bookId, &item);
    if (file.isEmpty()) {
        // At start the loans pass has just queued it: no word about a download already queued.
        if (!d->reopening || !adaptor->isDownloadQueued(bookId))
            adaptor->downloadLoan(bookId);
        return false;
    }
    // The same file is already open: only the tab switches, and the reader is not reloaded and the
    // most-recently-read marks are left as they are.
    if (file == d->eBookFileName) {
        if (item)
            d->currentLibraryItemId = bookId;
        emit tabRequested(QStringLiteral("EBook"));
        return true;
    }
    // Another book is open: its id is cleared before the reader is asked to close it and before
    // the new file name is set.
    if (!d->eBookFileName.isEmpty()) {
        setEBookID(QString());
        // The reader saves the open book's bookmarks into its own library item as it closes.
        emit closeEBookRequest();
    }
    // The id is kept instead of the item pointer, because currentLibraryItem looks the item up
    // again on every call.
    if (item)
        d->currentLibraryItemId = bookId;
    setEBookFileName(file);
    setEBookID(bookId);
    emit tabRequested(QStringLiteral("EBook"));

    // The open time is stored as Qt::TextDate text in the item's private data, under the book
    // namespace.
    if (item) {
        item->setPrivateData(QString::fromLatin1(devices::RecordRoom::kBookNamespace),
            QStringLiteral("openTimestamp"), QDateTime::currentDateTime().toString(Qt::TextDate));
    }
    // One pass over every loan: the row marked most recently read before this call is remembered,
    // then only the opened book keeps the mark. Example: with A marked and nothing open, opening A
    // sets mostRecentlyReadBookId to A, and loadBookmarks for A then skips the last-position
    // question.
    for (int row = 0; row < loans->rowCount(); ++row) {
        const QModelIndex index = loans->index(row);
        const QString rowId = index.data(BookListModel::BookIDRole).toString();
        if (index.data(EBookAdaptor::IsBookMostRecentlyReadRole).toBool())
            d->mostRecentlyReadBookId = rowId;
        loans->setData(index, rowId == bookId, EBookAdaptor::IsBookMostRecentlyReadRole);
    }
    return true;
}

// An empty id removes the key, so the next start opens nothing. sync writes the change to storage
// at once. With no settings object, nothing happens.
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

// Only a book still found among the loans is opened again. The reopening flag makes
// openBookForReading avoid a second download request, and it makes loadBookmarks skip the
// last-position question.
void PCAppWindow::openLastBook()
{
    QSettings *settings = DigitalLibrary::instance()->settings();
    const QString id = settings ? settings->value(ReopenKey).toString() : QString();
    if (id.isEmpty() || loansList()->loanRecordOf(id).isEmpty())
        return;
    // Set before the call because openBookForReading reads it.
    d->reopening = true;
    // A book that did not open leaves no mark on the next one opened by hand.
    if (!openBookForReading(id))
        d->reopening = false;
}

void PCAppWindow::invokeLoadBookmarks(const QString &bookId, QObject *eBookItemObject)
{
    // The QPointer guards the item across the queue: if the item is destroyed first, loadBookmarks
    // gets null and returns after updating its flags. The queued call always passes true for the
    // question, subject to loadBookmarks' own rules.
    QPointer<QObject> item(eBookItemObject);
    QMetaObject::invokeMethod(
        this, [this, bookId, item] { loadBookmarks(bookId, item, true); }, Qt::QueuedConnection);
}

void PCAppWindow::loadBookmarks(
    const QString &bookId, QObject *eBookItem, bool askLastReadPostionQuestion)
{
    // Decides whether askSwitchToLastReadPosition will ask. It never asks for a book reopened at
    // start or for the book that was most recently read before this open; otherwise it follows the
    // caller's argument.
    if (d->reopening)
        d->askLastReadPosition = false;
    else if (bookId == d->mostRecentlyReadBookId)
        d->askLastReadPosition = false;
    else
        d->askLastReadPosition = askLastReadPostionQuestion;
    // The reopening flag is used up by the first bookmark load after openLastBook, whether or not
    // the item is still valid.
    d->reopening = false;
    auto *item = qobject_cast<EBookItem *>(eBookItem);
    if (!item)
        return;
    // ask is the loader's own flag, separate from askLastReadPosition. A reload requested by the
    // details dialog turns it off for this one load and clears the request.
    bool ask = true;
    if (d->reloadBookmarksOnly) {
        ask = false;
        d->reloadBookmarksOnly = false;
    }
    // The loader is made on the heap, and this code keeps no pointer to it.
    new EBookBookmarkLoader(bookId, qobject_cast<EBook *>(item->book()), ask);
}

void PCAppWindow::syncBookmarks(const QString &bookId, QObject *eBookItem)
{
    auto *item = qobject_cast<EBookItem *>(eBookItem);
    if (!item)
        return;
    // Made like the loader: on the heap, with no pointer kept here.
    new EBookBookmarkSyncer(bookId, qobject_cast<EBook *>(item->book()));
}

void PCAppWindow::setReloadBookmarksOnly(bool only)
{
    d->reloadBookmarksOnly = only;
}

// True means move to the last read position. It is also true when no question is due, when the
// program is ending, and for any answer but No.
bool PCAppWindow::askSwitchToLastReadPosition()
{
    if (!d->askLastReadPosition)
        return true;
    // Nobody answers once another start asked for the end: the box's default holds.
    if (Screen::endAsked()) {
        qCWarning(lcApp) << "Last read position: question not asked, the program ends without "
                            "waiting for an answer";
        return true;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("Last read position"),
        QStringLiteral("Do you want to switch to last read position ?"),
        QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("lastReadPositionBox"));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() != QMessageBox::No;
}

// A removed item yields null. Both the remembered id and an open file name are required.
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
    // Answers only for the open book's id; an empty or different id gives null.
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
    // QHostAddress parses only numeric addresses, so a host name other than localhost gives a null
    // address and is refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The library's name is percent-encoded so it stays one path segment: "a b" becomes "a%20b" and a
// "/" cannot add a segment.
QUrl PCAppWindow::webSignInUrl() const
{
    DigitalLibrary *account = DigitalLibrary::instance();
    return QUrl(QStringLiteral("%1/library/%2/login/")
                    .arg(account->serviceLocation(),
                        QString::fromLatin1(QUrl::toPercentEncoding(account->libraryUrlName()))));
}

// First of three steps. A GET of the sign-in page collects its cookies, networkCallFinished posts
// the form, and networkCallFinishedToOpenBook opens the audiobook page. The id waits in
// listeningBookId for the last step, and a second call before the chain ends replaces it.
bool PCAppWindow::openBookForListening(const QString &givenBookId)
{
    d->listeningBookId = givenBookId;
    const QUrl url = webSignInUrl();
    // Checked before the first request, and again before the password is posted.
    if (!isSafeSignInAddress(url)) {
        qCWarning(lcApp) << "Not signing in to the library's web site over" << url.scheme();
        return false;
    }
    QNetworkRequest request(url);
    // Redirects are not followed, so the Set-Cookie of this reply is what gets read, and a 3xx
    // answer counts as success.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = NetworkAccessManager::instance()->get(request);
    if (!reply)
        return false;
    // Parented to the window, so an unfinished reply goes with it; a finished one frees itself
    // through deleteLater in the slot.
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
    // deleteLater keeps the reply readable for the rest of this slot.
    reply->deleteLater();
    const QString formToken = cookieValue(reply, FormTokenCookie);
    const QString session = cookieValue(reply, SessionCookie);
    DigitalLibrary *account = DigitalLibrary::instance();
    // Needs a good reply, a form token and a stored password. A missing session cookie is not
    // checked here; it is sent as an empty value.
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
    // Each name and value is percent-encoded on its own and joined with "&", so a PIN "a+b&c" goes
    // out as "a%2Bb%26c" and stays one field.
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
    // The Referer is the sign-in address itself, and the cookies from the first reply are written
    // by hand into the Cookie header.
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
    // A reply without the session cookie counts as a failed sign-in even when its status is good.
    const QString session = cookieValue(reply, SessionCookie);
    if (!replySucceeded(reply) || session.isEmpty()) {
        audiobookSignInFailed();
        return;
    }
    DigitalLibrary *account = DigitalLibrary::instance();
    // The library name and the book id are percent-encoded into their path segments. The session
    // value is encoded into the auth_cookie query item, with popup=y, and openUrl receives the
    // fully encoded address.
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
    // The title is wrapped in straight quotes, and tr covers only the fixed text after it.
    Screen::instance()->information(tr("Sorry, book is not available."),
        QLatin1Char('"') + bookTitle + QLatin1Char('"')
            + tr(" is not available for your age group."));
}
