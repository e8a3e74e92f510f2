#include "pcappwindow.h"

#include "applogging.h"
#include "countdowntimerdialog.h"
#include "digitallibrary.h"
#include "dpiscale.h"
#include "ebookitem.h"
#include "externallinks.h"
#include "korvaneinterface.h"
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
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace {

PCAppWindow *theWindow = nullptr;

const char AppWindowSource[] = "qrc:/QML/AppWindow.qml";

QString helpUrl = QStringLiteral("https://help.vellox.example/skyshelf/pc/");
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
    openExternalLink(QUrl(url));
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

// Placeholders for the reading view until its dialogs and bookmark sync land: each does nothing
// and reports no acceptance.
bool PCAppWindow::showEBookDetailsDialog(const QString &, QObject *)
{
    return false;
}

bool PCAppWindow::showSearchEBookDialog(QObject *)
{
    return false;
}

bool PCAppWindow::showAddBookmarkDialog(QObject *)
{
    return false;
}

bool PCAppWindow::showEditBookmarkDialog(QObject *, int)
{
    return false;
}

void PCAppWindow::markBookForReopen(const QString &) { }

void PCAppWindow::invokeLoadBookmarks(const QString &, QObject *) { }

void PCAppWindow::syncBookmarks(const QString &, QObject *) { }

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
