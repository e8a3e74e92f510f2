/*
 * Shows one book in QML: a painted item that owns an EBook, opens a local file through fileName or
 * fetches one through source with an EBookDownloader and then sets fileName, and paints the book's
 * page image centred in the item. Geometry changes resize the book's page, at once for most
 * formats and after a short single-shot timer for PDF. Qt key and hover events are wrapped in
 * small adapters and handed synchronously to the book's handleEvent. The book's signals come back
 * as repaints, error signals, cursor changes and tool tips.
 */
#include "ebookitem.h"

#include "devicelibrary.h"
#include "devicemanager.h"
#include "dpcore.h"
#include "dpdoc.h"
#include "dpqt.h"
#include "ebook.h"
#include "ebookdownloader.h"
#include "ebookflickableitem.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

namespace {

// Each geometry change restarts the timer, so a PDF is resized only once a run of changes has
// paused for this long.
constexpr int kPdfResizeDelayMs = 10;

// Maps Qt modifier flags onto the kit's bits, so Shift with Control gives 0x300 and no modifier
// gives 0.
int modifiersOf(Qt::KeyboardModifiers m)
{
    int r = 0;
    if (m & Qt::ShiftModifier)
        r |= 0x100;
    if (m & Qt::ControlModifier)
        r |= 0x200;
    if (m & Qt::AltModifier)
        r |= 0x400;
    return r;
}

// A Qt event dressed as the kit's event for one synchronous handleEvent call.
class KeyboardEvent : public dpdoc::KeyboardEvent
{
public:
    KeyboardEvent(QKeyEvent *event, int type)
        : m_event(event)
        , m_type(type)
    { }
    void *getOptionalInterface(const char *) override { return nullptr; }
    int getInterfaceID() override { return dp::IID_KeyboardEvent; }
    int getEventType() override { return dpdoc::EV_KEYBOARD; }
    bool isRejected() override { return m_rejected; }
    // Ignoring the Qt event as well lets Qt pass the key on to the parent items once the kit
    // refuses it.
    void reject() override
    {
        m_rejected = true;
        m_event->ignore();
    }
    int getKind() override { return m_type; }
    // Navigation keys get fixed identifiers, and any other key falls back to its text, which is
    // empty for keys that produce none.
    dp::String getKeyIdentifier() override
    {
        switch (m_event->key()) {
        case Qt::Key_PageDown:
            return dp::String("PageDown");
        case Qt::Key_PageUp:
            return dp::String("PageUp");
        case Qt::Key_Left:
            return dp::String("Left");
        case Qt::Key_Right:
            return dp::String("Right");
        case Qt::Key_Up:
            return dp::String("Up");
        case Qt::Key_Down:
            return dp::String("Down");
        case Qt::Key_Home:
            return dp::String("Home");
        case Qt::Key_End:
            return dp::String("End");
        default:
            return qStringToDpString(m_event->text());
        }
    }
    int getModifiers() override { return modifiersOf(m_event->modifiers()); }

private:
    QKeyEvent *m_event;
    int m_type;
    bool m_rejected = false;
};

// The hover counterpart of KeyboardEvent, built on the stack for one handleEvent call: no button
// is ever reported, and the position is cut to whole item pixels.
class HoverEvent : public dpdoc::MouseEvent
{
public:
    HoverEvent(QHoverEvent *event, int type)
        : m_event(event)
        , m_type(type)
    { }
    void *getOptionalInterface(const char *) override { return nullptr; }
    int getInterfaceID() override { return dp::IID_MouseEvent; }
    int getEventType() override { return dpdoc::EV_MOUSE; }
    bool isRejected() override { return m_rejected; }
    void reject() override
    {
        m_rejected = true;
        m_event->ignore();
    }
    int getKind() override { return m_type; }
    int getButton() override { return 0; }
    double getX() override { return int(m_event->position().x()); }
    double getY() override { return int(m_event->position().y()); }

private:
    QHoverEvent *m_event;
    int m_type;
    bool m_rejected = false;
};

} // namespace

// Hover acceptance is required for hoverMoveEvent to arrive at all, and without it the kit would
// get no pointer moves for its cursors and tool tips.
EBookItem::EBookItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , m_book(new EBook)
{
    setFlag(ItemHasContents, true);
    setAcceptHoverEvents(true);
    setFillColor(Qt::white);
    connect(m_book, &EBook::pageImageChanged, this, &EBookItem::repaint);
    connect(m_book, &EBook::documentError, this, &EBookItem::error);
    connect(m_book, &EBook::errorListChanged, this, &EBookItem::errorListChanged);
    connect(m_book, &EBook::cursorRequest, this, &EBookItem::onCursorRequest);
    connect(m_book, &EBook::toolTipRequest, this, &EBookItem::onToolTipRequest);
}

// Disconnecting before close keeps the book's last signals from reaching an item that is being
// destroyed.
EBookItem::~EBookItem()
{
    m_resizeTimer.stop();
    if (m_book) {
        m_book->disconnect(this);
        m_book->close();
        m_book->deleteLater();
    }
}

QObject *EBookItem::book() const
{
    return m_book;
}

EBook *EBookItem::eBook() const
{
    return m_book;
}

QString EBookItem::fileName() const
{
    return m_fileName;
}

// An unchanged name or a missing book does nothing; a failed load clears the name and emits
// loadError, yet fileNameChanged still fires so isPDF is read again.
void EBookItem::setFileName(const QString &fileName)
{
    if (fileName == m_fileName || !m_book)
        return;
    m_fileName = fileName;
    if (fileName.isEmpty()) {
        m_book->close();
    } else if (!m_book->load(fileName)) {
        m_fileName.clear();
        emit loadError();
    } else {
        // The page size may have come before the book.
        m_book->resizePage(m_geometry.width() * scaleFactor(), m_geometry.height() * scaleFactor());
    }
    emit fileNameChanged();
    update();
}

QString EBookItem::source() const
{
    return m_source;
}

// The old book is closed and the new source stored before any check, so a failed start still
// leaves source set while no book is open.
void EBookItem::setSource(const QString &source)
{
    if (source == m_source || !m_book)
        return;
    m_book->close();
    m_source.clear();
    update();
    m_source = source;
    if (source.isEmpty())
        return;
    Device *device = DeviceManager::instance()->device(0);
    if (!device) {
        emit error(tr("No local device found"));
        return;
    }
    EBookDownloader *downloader = EBookDownloader::forDevice(device);
    if (!downloader) {
        emit error(tr("Could not start fulfilment of content"));
        return;
    }
    QPointer<EBookDownloaderProgressDialog> dialog;
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // It closes itself when the fetch ends.
        dialog = new EBookDownloaderProgressDialog(downloader, QApplication::activeWindow());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    // The fetch runs on; its end opens the book, unless the item is gone or has another source
    // by then.
    connect(
        downloader, &EBookDownloader::downloadFinshed, this,
        [this, downloader, source](bool success) {
            // A fetch finishing after the source has moved on is dropped, because the lambda
            // compares against the source it captured.
            if (m_source != source)
                return;
            const QList<DeviceLibraryItem *> items = downloader->downloadedItems();
            if (!success || items.isEmpty()) {
                emit error(downloader->errorString());
                return;
            }
            // Only the first downloaded item is opened.
            setFileName(items.first()->url().toLocalFile());
            emit sourceChanged();
        },
        Qt::SingleShotConnection);
    // fromUserInput turns a plain path into a file URL, which takes the local-file branch.
    const QUrl url = QUrl::fromUserInput(source);
    const bool started = url.isLocalFile() ? downloader->downloadFromFile(url.toLocalFile())
                                           : downloader->downloadFromUrl(url);
    // The single-shot connection and the dialog are undone here because no finish signal will come
    // to remove them.
    if (!started) {
        disconnect(downloader, &EBookDownloader::downloadFinshed, this, nullptr);
        delete dialog;
        emit error(downloader->errorString());
    }
}

bool EBookItem::isPDF() const
{
    return m_book && m_book->format() == EBook::PDFFormat;
}

double EBookItem::scaleFactor() const
{
    // Outside a window, one logical pixel is taken to be one device pixel.
    return window() ? window()->effectiveDevicePixelRatio() : 1.0;
}

// The page image is in device pixels and is divided down to logical size; a 1600x1200 image at
// ratio 2 is drawn at 800x600 in the middle of the item.
void EBookItem::paint(QPainter *painter)
{
    painter->fillRect(QRectF(0, 0, width(), height()), Qt::white);
    if (!m_book)
        return;
    const QImage image = m_book->pageImage();
    if (image.isNull())
        return;
    const double f = scaleFactor();
    const double w = image.width() / f, h = image.height() / f;
    const bool smooth = painter->testRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(QRectF(width() / 2 - w / 2, height() / 2 - h / 2, w, h), image);
    // The painter's previous smoothing hint is restored so later painting with this painter is not
    // changed.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

void EBookItem::repaint()
{
    update();
}

// Only the newest entry of the list is reported.
void EBookItem::errorListChanged()
{
    if (!m_book)
        return;
    const QStringList list = m_book->errorList();
    if (!list.isEmpty())
        emit error(list.last());
}

void EBookItem::onCursorRequest(Qt::CursorShape shape)
{
    unsetCursor();
    setCursor(shape);
}

void EBookItem::onToolTipRequest(const QString &text)
{
    setProperty("toolTip", text);
}

void EBookItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Kept for setFileName and the PDF timer, which resize the page after this call has returned.
    m_geometry = newGeometry;
    if (!m_book)
        return;
    if (m_book->format() == EBook::PDFFormat) {
        m_resizeTimer.start(kPdfResizeDelayMs, this);
    } else {
        const double f = scaleFactor();
        m_book->resizePage(newGeometry.width() * f, newGeometry.height() * f);
    }
}

void EBookItem::timerEvent(QTimerEvent *event)
{
    // Timers other than the resize timer go to the base class.
    if (event->timerId() != m_resizeTimer.timerId())
        return QQuickPaintedItem::timerEvent(event);
    m_resizeTimer.stop();
    if (m_book)
        m_book->resizePage(m_geometry.width(), m_geometry.height());
    update();
}

void EBookItem::wheelEvent(QWheelEvent *event)
{
    if (isPDF()) {
        // A vertical delta of zero or less counts as zoom out, and anything positive as zoom in.
        if (event->angleDelta().y() < 1)
            emit zoomOutRequest();
        else
            emit zoomInRequest();
    }
    // The container behind the page gets the wheel as well.
    event->ignore();
}

void EBookItem::handleKey(QKeyEvent *event, int type)
{
    // The event is accepted first so that a reject from the kit can turn it back into ignored.
    if (!m_book)
        return event->ignore();
    event->accept();
    KeyboardEvent kit(event, type);
    m_book->handleEvent(&kit);
}

void EBookItem::keyPressEvent(QKeyEvent *event)
{
    handleKey(event, dpdoc::KEY_DOWN);
}

void EBookItem::keyReleaseEvent(QKeyEvent *event)
{
    handleKey(event, dpdoc::KEY_UP);
}

void EBookItem::handleHover(QHoverEvent *event, int type)
{
    // Without a book the hover event is neither accepted nor ignored here.
    if (!m_book)
        return;
    HoverEvent kit(event, type);
    m_book->handleEvent(&kit);
}

void EBookItem::hoverEnterEvent(QHoverEvent *event)
{
    // Entering the item is reported to the kit as an ordinary move.
    handleHover(event, dpdoc::MOUSE_MOVE);
}

void EBookItem::hoverMoveEvent(QHoverEvent *event)
{
    handleHover(event, dpdoc::MOUSE_MOVE);
}

void EBookItem::hoverLeaveEvent(QHoverEvent *event)
{
    handleHover(event, dpdoc::MOUSE_LEAVE);
}

void registerEBookQmlTypes()
{
    // Makes both items creatable from QML under the same module and version.
    qmlRegisterType<EBookItem>("com.vellox.ebook", 1, 0, "EBookItem");
    qmlRegisterType<EBookFlickableItem>("com.vellox.ebook", 1, 0, "EBookFlickableItem");
}
