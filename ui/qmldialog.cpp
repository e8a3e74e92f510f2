/*
 * Builds a dialog of a custom title bar stacked over a QQuickWidget, with the dialog published to
 * QML as the context property "dialog". The QML file named by setSource is loaded at the first
 * show, or at once if the dialog is already visible, and the QML root item is resized to the view
 * when loading finishes, when the dialog is resized and when setDialogSize runs. The first show
 * also centres the dialog and fixes its size, while activation and expose events move it to where
 * the window system placed it. execLater runs the dialog modally from a timer and then deletes it.
 */
#include "qmldialog.h"

#include "dialogtitlebar.h"
#include "dpiscale.h"
#include "uibase.h"
#include "uilogging.h"
#include "windowsystemposition.h"

#include <QApplication>
#include <QBasicTimer>
#include <QHBoxLayout>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScreen>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace {
// Counts QMLDialog objects from construction to destruction, shown or not; openDialogCount returns
// it.
int liveDialogs = 0;
constexpr int execLaterDelayMs = 100;
} // namespace

class QMLDialogPrivate
{
public:
    QVBoxLayout *verticalLayout = nullptr;
    DialogTitleBar *titleBar = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QQuickWidget *qmlView = nullptr;
    QString source;
    bool sourceLoaded = false;
    QPointer<QWidget> blurTarget;
    QMap<QString, QVariant> results;
    QBasicTimer execTimer;
    // Stays (-1, -1), an invalid QSize, until setDialogSize is called.
    QSize dialogSize { -1, -1 };
    // Raised only by the load in the first showEvent; a load made by setSource on a visible dialog
    // is not counted.
    int loadCount = 0;
    bool shown = false; // the first show centres, loads and announces; later ones do not
};

// Without a parent, the active window at construction becomes the parent, so the dialog is deleted
// with it; with no active window it has no parent.
QMLDialog::QMLDialog(QWidget *parent)
    : QDialog(parent ? parent : QApplication::activeWindow())
    , d(std::make_unique<QMLDialogPrivate>())
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("QMLDialog"));
    resize(669, 446);

    d->verticalLayout = new QVBoxLayout(this);
    d->verticalLayout->setSpacing(0);
    d->verticalLayout->setContentsMargins(0, 0, 0, 0);

    d->titleBar = new DialogTitleBar(this);
    d->titleBar->setObjectName(QStringLiteral("titleBar"));
    d->titleBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    d->titleBar->setStyleSheet(QStringLiteral("background-color: rgb(0, 0, 0);"));
    d->horizontalLayout = new QHBoxLayout(d->titleBar);
    d->horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    d->horizontalLayout->setSpacing(6);
    d->horizontalLayout->setContentsMargins(6, 6, 6, 6);
    d->verticalLayout->addWidget(d->titleBar);

    d->qmlView = new QQuickWidget(this);
    d->qmlView->setObjectName(QStringLiteral("qmlView"));
    d->verticalLayout->addWidget(d->qmlView);
    setWindowTitle(tr("Dialog"));

    // The view needs no scaling of its own: Qt shows 96-DPI units at the screen's size.
    connect(d->qmlView, &QQuickWidget::statusChanged, this,
        [this](QQuickWidget::Status status) { onQmlLoadStatusChanged(status); });

    UIBase::instance()->prepareQMLView(d->qmlView);
    // Set before any source is loaded, so the QML can refer to dialog while it is being created.
    d->qmlView->rootContext()->setContextProperty(QStringLiteral("dialog"), this);

    // CustomizeWindowHint without the title hints leaves out the system's title bar buttons; the
    // DialogTitleBar supplies the close button instead.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    connect(d->titleBar, &DialogTitleBar::closeButtonClicked, this, &QDialog::reject);
    ++liveDialogs;
}

QMLDialog::~QMLDialog()
{
    --liveDialogs;
    d->execTimer.stop();
}

int QMLDialog::openDialogCount()
{
    return liveDialogs;
}

// While hidden this only stores the URL and clears sourceLoaded, so the first showEvent loads it;
// while visible it loads now.
void QMLDialog::setSource(const QString &url)
{
    d->source = url;
    d->sourceLoaded = false;
    if (isVisible()) {
        d->qmlView->setSource(QUrl(url));
        d->sourceLoaded = true;
        fitRootItem();
    }
}

QString QMLDialog::source() const
{
    return d->source;
}

// The size is converted at the current DPI, 96 times the scale, e.g. 144 at scale 1.5, and
// setFixedSize then stops the user resizing.
void QMLDialog::setDialogSize(const QSize &size)
{
    const DpiScale scale = DpiScale::current();
    d->dialogSize = DpiScale::dialogSize(size, 96.0 * scale.x, 96.0 * scale.y);
    setFixedSize(d->dialogSize);
    fitRootItem();
}

QSize QMLDialog::dialogSize() const
{
    return d->dialogSize;
}

void QMLDialog::setContextProperty(const QString &name, QObject *value)
{
    d->qmlView->rootContext()->setContextProperty(name, value);
}

void QMLDialog::setContextProperty(const QString &name, const QVariant &value)
{
    d->qmlView->rootContext()->setContextProperty(name, value);
}

bool QMLDialog::closeButtonVisible() const
{
    return d->titleBar->closeButtonVisible();
}

void QMLDialog::setCloseButtonVisible(bool visible)
{
    d->titleBar->setCloseButtonVisible(visible);
    emit closeButtonVisibleChanged();
}

bool QMLDialog::titleBarVisible() const
{
    // QWidget::isVisible is false while the dialog itself is hidden, so this reads false before
    // the first show even if the title bar was never hidden.
    return d->titleBar->isVisible();
}

void QMLDialog::setTitleBarVisible(bool visible)
{
    d->titleBar->setVisible(visible);
    emit titleBarVisibleChanged();
}

int QMLDialog::loadCount() const
{
    return d->loadCount;
}

QQuickWidget *QMLDialog::view() const
{
    return d->qmlView;
}

DialogTitleBar *QMLDialog::titleBar() const
{
    return d->titleBar;
}

void QMLDialog::showMessage(const QString &title, const QString &message)
{
    QMessageBox::information(this, title, message, QMessageBox::Ok);
}

// A second call with the same key replaces the earlier value; getResult gives an invalid QVariant
// for a key never set.
void QMLDialog::setResult(const QString &key, const QVariant &value)
{
    d->results.insert(key, value);
}

QVariant QMLDialog::getResult(const QString &key) const
{
    return d->results.value(key);
}

// Calling this again before the timer fires restarts the 100 ms wait instead of queueing a second
// run.
void QMLDialog::execLater()
{
    d->execTimer.start(execLaterDelayMs, this);
}

// Divides the view's size by the DPI scale, e.g. a 900×600 view at scale 1.5 gives the root item
// 600×400; with no root object yet nothing happens, and the Ready status calls this again.
void QMLDialog::fitRootItem()
{
    const DpiScale scale = DpiScale::current();
    const qreal width = d->qmlView->width() / scale.x;
    const qreal height = d->qmlView->height() / scale.y;
    if (QQuickItem *root = d->qmlView->rootObject())
        root->setSize(QSizeF(width, height));
}

void QMLDialog::onQmlLoadStatusChanged(int status)
{
    if (status == QQuickWidget::Ready) {
        fitRootItem();
    } else if (status == QQuickWidget::Error) {
        // Each QML error is logged as its own warning; no other step reacts to a failed load.
        for (const QQmlError &error : d->qmlView->errors())
            qCWarning(lcUi) << "dialog QML:" << error.toString();
    }
}

bool QMLDialog::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
        // Framed by a window manager, it may not be where Qt believes (windowsystemposition.h).
        if (QWindow *window = windowHandle())
            window->installEventFilter(this);
        activateWindow();
        setFocus(Qt::OtherFocusReason);
        break;
    case QEvent::WindowActivate:
        // While the title bar is being dragged the position is left alone, so the drag is not
        // pulled back.
        if (!d->titleBar->isDragging())
            followWindowSystemPosition(this);
        break;
    case QEvent::Hide:
    case QEvent::Close:
        // A widget dialog opened over this one may have blurred the window behind it.
        if (d->blurTarget) {
            d->blurTarget->setGraphicsEffect(nullptr);
            d->blurTarget = nullptr;
        }
        break;
    default:
        break;
    }
    // Every event still reaches QDialog::event, so the cases above add to the default handling
    // rather than replace it.
    return QDialog::event(event);
}

bool QMLDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()
        && !d->titleBar->isDragging())
        followWindowSystemPosition(this);
    return QDialog::eventFilter(watched, event);
}

void QMLDialog::timerEvent(QTimerEvent *event)
{
    // Only the execLater timer is handled here; any other timer goes to QDialog.
    if (event->timerId() != d->execTimer.timerId()) {
        QDialog::timerEvent(event);
        return;
    }
    d->execTimer.stop();
    // exec runs a nested event loop during which the dialog may be deleted; the QPointer is null
    // then and deleteLater is skipped.
    QPointer<QMLDialog> self(this);
    exec();
    if (self)
        deleteLater();
}

void QMLDialog::keyPressEvent(QKeyEvent *event)
{
    QDialog::keyPressEvent(event);
}

void QMLDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    fitRootItem();
}

void QMLDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show centres, loads and emits dialogShown; later shows keep the position the
    // dialog has.
    if (d->shown || d->loadCount >= 1)
        return;
    d->shown = true;

    QRect reference;
    if (QWidget *widget = parentWidget() ? parentWidget() : QApplication::activeWindow())
        // On the screen: a parent inside a window has its geometry in the window's coordinates.
        reference = QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        reference = screen->geometry();
    // Centres the whole frame on the reference: a parent at global (100, 100) of 800×600 has
    // centre (499, 399).
    QRect frame = frameGeometry();
    frame.moveCenter(reference.center());
    move(frame.topLeft());
    // Locks the current size so the user cannot resize the dialog.
    setFixedSize(size());

    // Skipped with no source, or when setSource already loaded it while visible.
    if (!d->source.isEmpty() && !d->sourceLoaded) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        d->qmlView->setSource(QUrl(d->source));
        ++d->loadCount;
        QApplication::restoreOverrideCursor();
    }

    d->qmlView->setFocus(Qt::OtherFocusReason);
    // Queued, so dialogShown reaches receivers after the show has finished.
    QMetaObject::invokeMethod(
        this, [this] { emit dialogShown(this); }, Qt::QueuedConnection);
}

void QMLDialog::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // Emitted on every hide, unlike dialogShown.
    emit dialogHidden(this);
}
