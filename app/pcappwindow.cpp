/*
 * Hosts the program's main QML view in a widget and serves as its "ui" context object; a
 * file-scope pointer makes the window reachable through instance(). The constructor registers QML
 * types, asks UIBase to prepare the view and loads AppWindow.qml. It also installs an
 * application-wide event filter for Delete and F5. onPrepareQMLViewRequest fills a view's context
 * with the library, this window, the reader manager, the rating item and fixed font sizes. Network
 * reachability is kept from NetworkAccessManager signals, and closing the window tears down the
 * reader, service calls and library account in a fixed order.
 */
#include "pcappwindow.h"
#include "pcappwindow_p.h"

#include "applogging.h"
#include "digitallibrary.h"
#include "dpiscale.h"
#include "ebook.h"
#include "ebookitem.h"
#include "korvaneinterface.h"
#include "mybooks.h"
#include "nativescrollbar.h"
#include "networkaccessmanager.h"
#include "ratingitem.h"
#include "screen.h"
#include "uibase.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QQmlContext>
#include <QQuickItem>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Set by each constructor and cleared only by the window it points to, so instance() is null
// before any window exists and after it is destroyed.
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
    // Connected before prepareQMLView below, so any request raised while the view is prepared
    // already finds this slot.
    connect(preparer, &UIBase::prepareQMLViewRequest, this, &PCAppWindow::onPrepareQMLViewRequest);

    d->view = new QQuickWidget(this);
    // Taken once: fitRootObject divides the view's pixel size by it, so a 1515-pixel-wide view at
    // an x scale of 1.5 gives a QML root 1010 units wide.
    d->scale = DpiScale::current();
    d->view->setResizeMode(QQuickWidget::SizeViewToRootObject);
    connect(d->view, &QQuickWidget::statusChanged, this, &PCAppWindow::onQmlLoadStatusChanged);
    d->view->setObjectName(QStringLiteral("QMLView"));
    preparer->prepareQMLView(d->view);
    d->view->setSource(QUrl(QLatin1String(AppWindowSource)));
    layout->addWidget(d->view);

    // The minimum is 1010 by 700 in unscaled units, converted with the same scale.
    setMinimumSize(DpiScale::scaled(d->scale.x, 1010), DpiScale::scaled(d->scale.y, 700));
    // Application-wide, so key presses are seen whichever widget or QML item has focus; removed
    // again in the destructor.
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
    // Cleared only when no later window has taken the pointer.
    if (theWindow == this)
        theWindow = nullptr;
    // qApp is null once the application object has gone.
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
    // Also set on the main view directly, as onPrepareQMLViewRequest copied only the value held
    // when it ran.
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
    // Equal values emit nothing, so QML bindings are not re-evaluated without a change.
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
    // The old book id is cleared first, so eBookIDChanged comes before eBookFileNameChanged.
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
    // Each loss notice also tells the patron, even when the network was already marked
    // unreachable.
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
    // Set on whichever view UIBase names, not only this window's own view.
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
    // Every other message is left to other receivers.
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
    // Null when the application has no focused widget.
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return false;
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus)
        || qobject_cast<QPlainTextEdit *>(focus) || qobject_cast<QAbstractSpinBox *>(focus))
        return true;
    // Only an editable combo box takes typed text.
    if (auto *combo = qobject_cast<QComboBox *>(focus))
        return combo->isEditable();
    if (auto *quick = qobject_cast<QQuickWidget *>(focus)) {
        // Inside a QML view the widget itself holds focus; the active focus item of its window
        // decides, by the input-method flag or by being a Qt Quick text input or edit.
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
        // Stays set until the queued call runs, so later sights of the same press, from the view's
        // window or a parent, queue nothing more.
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
    // Cleared first so the next F5 can queue again.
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
    // Null until the QML has loaded, or after it failed; onQmlLoadStatusChanged fits the root once
    // it is Ready.
    if (!root)
        return;
    root->setWidth(d->view->width() / d->scale.x);
    root->setHeight(d->view->height() / d->scale.y);
}

void PCAppWindow::closeEvent(QCloseEvent *event)
{
    // The QML side closes its book and the id is cleared while the service calls and the library
    // account are still open; only then are calls aborted and the account closed.
    emit closeEBookRequest();
    setEBookID(QString());
    KorvaneInterface::instance()->abortAllCalls();
    DigitalLibrary::instance()->close(false);
    if (d->eReaderManager) {
        // Called by name, as the manager is held as a plain QObject; a manager without such a
        // method only makes the call fail.
        QMetaObject::invokeMethod(d->eReaderManager, "stopDownloads");
        QMetaObject::invokeMethod(d->eReaderManager, "stopTransfer");
    }
    // Accepted, so the window always closes once the teardown above has run.
    event->accept();
}
