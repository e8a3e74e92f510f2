/*
 * Opens an EPUB or PDF file through the document kit and presents it to QML as one book object.
 * The private EBookDocumentClient record holds all of the book's state and also serves as the
 * kit's client, so the kit's reports (load state, errors, password requests, resource reads) come
 * back through it and become the book's signals. loadDocument checks the file, requires it to lie
 * on a device the DeviceManager lists, creates the kit document and calls setURL with a loading
 * flag set; a close asked for during that call waits until setURL returns. Once loading is
 * Complete an EBookPageRenderer is made, and most reading calls forward to it, returning 0, empty
 * or false while none exists. Per-book font size and zoom are kept as private data on this PC's
 * library item.
 */
#include "ebook.h"
#include "ebook_p.h"

#include "devicelibrary.h"
#include "devicemanager.h"
#include "dpio.h"
#include "dpqt.h"
#include "dpstreams.h"
#include "ebookbookmarksmodel.h"
#include "ebookpagerenderer.h"
#include "ebooksearchmodel.h"
#include "ebooksupport.h"
#include "ebooktocmodel.h"
#include "readerlog.h"
#include "recordroom.h"
#include "resourceprovider.h"
#include "screen.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Maps a lowercase file suffix to the MIME type the kit is asked to create. Any other suffix makes
// loadDocument refuse the file. The table is built once, on the first call.
const QMap<QString, QString> &suffixTable()
{
    static const QMap<QString, QString> table = {
        { QStringLiteral("pdf"), QStringLiteral("application/pdf") },
        { QStringLiteral("epub"), QStringLiteral("application/epub+zip") },
    };
    return table;
}

// The namespace for per-book values in a library item, and the two keys that the font size and
// zoom methods below use within it.
const QString kBookValueNamespace = QString::fromLatin1(devices::RecordRoom::kReaderNamespace);
const QString kFontSizeKey = QStringLiteral("fontSize");
const QString kZoomLevelKey = QStringLiteral("zoomLevel");

} // namespace

void *EBookDocumentClient::getOptionalInterface(const char *name)
{
    // Only the DocumentClient interface name is answered; a null name gives null without reaching
    // strcmp.
    return name && std::strcmp(name, "dpdoc::DocumentClient") == 0 ? this : nullptr;
}

dpio::Stream *EBookDocumentClient::getResourceStream(const dp::String &url, unsigned int caps)
{
    if (url.startsWith("data:"))
        return dpio::createDataURLStream(url);
    if (url == dp::String("builtin://")) {
        static const char page[] = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>"
                                   "<h1>Dummy document</h1></body></html>";
        // sizeof(page) - 1 leaves out the terminating NUL, so the stream holds only the markup.
        return dpio::createMemoryStream(
            dp::Data(page, sizeof(page) - 1), dp::String("application/xhtml+xml"));
    }
    QString target = dpStringToQString(url);
    if (url.startsWith("res:///")) {
        // An empty result from the mapping is refused by the check below.
        target = ResourceProvider::instance()->mapResourceUrl(target);
    } else if (target != documentUrl) {
        // A book reads its own file and the resource folder, nothing else on disk.
        if (!ResourceProvider::instance()->isInsideFolder(target))
            target.clear();
    }
    if (target.isEmpty()) {
        // Only the first 200 characters of the URL are logged.
        qCDebug(lcReader) << "book resource refused:" << dpStringToQString(url).left(200);
        return nullptr;
    }
    // The partition is found from the full target URL, and the same URL is then read from it.
    dpio::Partition *partition = dpio::findPartition(qStringToDpString(target));
    if (!partition)
        return nullptr;
    return partition->readFile(qStringToDpString(target), nullptr, caps);
}

void EBookDocumentClient::reportLoadingState(int state)
{
    // The state is stored before the signal, so receivers read the new value through loadState().
    // loadDocument tests this field after setURL returns.
    loadState = state;
    emit book->loadStateChanged();
}

void EBookDocumentClient::reportDocumentError(const dp::String &error)
{
    emit book->documentError(EBookSupport::translateError(dpStringToQString(error)));
}

void EBookDocumentClient::reportErrorListChange()
{
    // Dropping the cache makes the next errorList() call read the list again from the document.
    errorListCache.clear();
    emit book->errorListChanged();
}

void EBookDocumentClient::requestDocumentPassword()
{
    if (!document)
        return;
    QString password;
    // A receiver fills in the password through the pointer. For the value to be seen here, it must
    // run before emit returns. When no receiver sets it, the document is not told anything.
    emit book->requestPassword(&password);
    if (!password.isEmpty())
        document->setDocumentPassword(qStringToDpString(password));
}

EBook::EBook(QObject *parent)
    : QObject(parent)
    , d(new EBookDocumentClient(this))
{
    // The three models are children of the book. activeBookmarkIndexChanged follows location
    // changes, bookmark edits and bookmark resets, because the index depends on all three. A new
    // last-read location jumps the reader there, and a search update repaints the current page.
    d->toc = new EBookTOCModel(this);
    d->bookmarks = new EBookBookmarksModel(this);
    d->search = new EBookSearchModel(this);
    connect(this, &EBook::locationChanged, this, &EBook::activeBookmarkIndexChanged);
    connect(
        d->bookmarks, &EBookBookmarksModel::modelEdited, this, &EBook::activeBookmarkIndexChanged);
    connect(
        d->bookmarks, &QAbstractItemModel::modelReset, this, &EBook::activeBookmarkIndexChanged);
    connect(d->bookmarks, &EBookBookmarksModel::lastReadLocationChanged, this,
        &EBook::onLastReadPositionChanged);
    connect(d->search, &EBookSearchModel::updateRequest, this, &EBook::updateCurrentPage);
    // Ensures the support singleton exists before any document is created.
    EBookSupport::instance();
}

EBook::~EBook()
{
    // close() must run before d is deleted, because it reads and clears d's members and emits
    // aboutToClose.
    close();
    delete d;
}

void EBook::setDeviceManager(DeviceManager *manager)
{
    m_deviceManager = manager;
}

EBook::Format EBook::format() const
{
    return Format(d->format);
}

EBook::LoadState EBook::loadState() const
{
    return LoadState(d->loadState);
}

QString EBook::title() const
{
    if (!d->document)
        return QString();
    return dpStringToQString(d->document->getMetadata(dp::String("DC.title"), 0));
}

qreal EBook::pageWidth() const
{
    return d->pageWidth;
}

qreal EBook::pageHeight() const
{
    return d->pageHeight;
}

QStringList EBook::errorList() const
{
    if (!d->document)
        return QStringList();
    // The list is built lazily. An empty cache means "not built", so a book with no errors reads
    // the list again on every call.
    if (d->errorListCache.isEmpty()) {
        dpdoc::ErrorList *list = d->document->getErrorList();
        const int n = list ? list->count() : 0;
        for (int i = 0; i < n; ++i)
            d->errorListCache.append(dpStringToQString(list->item(i)));
    }
    return d->errorListCache;
}

qreal EBook::position() const
{
    return d->renderer ? d->renderer->position() : 0;
}

void EBook::setPosition(qreal position)
{
    if (d->renderer)
        d->renderer->setPosition(position);
}

qreal EBook::readingPosition() const
{
    return d->renderer ? d->renderer->readingPosition() : 0;
}

void EBook::setReadingPosition(qreal fraction)
{
    if (d->renderer)
        d->renderer->setReadingPosition(fraction);
}

QString EBook::location() const
{
    return d->renderer ? d->renderer->location() : QString();
}

void EBook::setLocation(const QString &location)
{
    if (d->renderer)
        d->renderer->setLocation(location);
}

QString EBook::chapter() const
{
    return chapterAt(location());
}

QString EBook::snippet() const
{
    return snippetAt(location());
}

int EBook::activeBookmarkIndex() const
{
    // Returns the first bookmark row whose location the renderer reports as on screen. It returns
    // -1 when there is no renderer or no bookmark is visible. The cost is one check per bookmark.
    if (!d->renderer)
        return -1;
    const int rows = d->bookmarks->rowCount();
    for (int i = 0; i < rows; ++i) {
        const QString location
            = d->bookmarks->index(i).data(EBookBookmarksModel::LocationRole).toString();
        if (d->renderer->isOnScreen(location))
            return i;
    }
    return -1;
}

QObject *EBook::toc() const
{
    return d->toc;
}

QObject *EBook::bookmarks() const
{
    return d->bookmarks;
}

QObject *EBook::searchEngine() const
{
    return d->search;
}

EBookTOCModel *EBook::tocModel() const
{
    return d->toc;
}

EBookBookmarksModel *EBook::bookmarksModel() const
{
    return d->bookmarks;
}

EBookSearchModel *EBook::searchModel() const
{
    return d->search;
}

QImage EBook::pageImage() const
{
    return d->renderer ? d->renderer->currentImage() : QImage();
}

QImage EBook::previousPageImage() const
{
    return d->renderer ? d->renderer->previousImage() : QImage();
}

QImage EBook::nextPageImage() const
{
    return d->renderer ? d->renderer->nextImage() : QImage();
}

bool EBook::load(const QString &fileName)
{
    return loadDocument(fileName);
}

bool EBook::loadDocument(const QString &fileName)
{
    const Screen::WaitCursor wait;
    // A receiver of the kit's reports cannot start another book inside this one's load.
    if (d->loading || fileName.isEmpty())
        return false;
    const QFileInfo info(fileName);
    if (!info.exists() || !info.isFile() || !info.isReadable())
        return false;
    const QString suffix = info.suffix().toLower();
    const QString mime = suffixTable().value(suffix);
    if (mime.isEmpty())
        return false;

    // The open book is closed before the device check, so a file refused below still leaves no
    // book open.
    close();

    // Only the folder part is canonicalised, and the result is encoded as a file URL. containsPath
    // matches this URL against partition roots, and getResourceStream lets the book read only this
    // URL.
    const QString path = QDir(info.canonicalPath()).filePath(info.fileName());
    const QString url = QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());

    // Without a manager set through setDeviceManager, the process-wide one is used.
    DeviceManager *manager = m_deviceManager ? m_deviceManager : DeviceManager::instance();
    bool onDevice = false;
    for (int i = 0; i < manager->deviceCount() && !onDevice; ++i)
        onDevice = manager->device(i)->containsPath(url);
    if (!onDevice) {
        qCDebug(lcReader) << "no device holds" << url;
        return false;
    }

    // d is passed as the client, so the kit's reports during setURL arrive at the methods above.
    d->document = dpdoc::Document::createDocument(d, qStringToDpString(mime));
    if (!d->document)
        return false;
    d->documentUrl = url;
    d->errorListCache.clear();
    {
        const Screen::WaitCursor waitMore;
        // While this flag is set, a close() from a receiver only sets closePending, and a nested
        // loadDocument returns false.
        d->loading = true;
        d->document->setURL(qStringToDpString(url));
        d->loading = false;
    }
    if (d->closePending) {
        // A receiver closed the book while the kit was reading it.
        d->closePending = false;
        close();
        return false;
    }
    // Only a Complete load gets a renderer. The renderer is sized with the stored page size, which
    // stays at -1 until resizePage is first called.
    if (d->loadState == Complete) {
        d->format = suffix == QLatin1String("pdf") ? PDFFormat : EPUBFormat;
        d->renderer = new EBookPageRenderer(this);
        d->renderer->resize(d->pageWidth, d->pageHeight);
        d->renderer->repaint(EBookPageRenderer::Current);
        // The fields hold the asked size; a PDF page gets its fitted size at once.
        refitPdfPage();
        d->bookmarks->bookOpened();
    } else {
        // Any other state releases the document and leaves the book empty. loadState keeps the
        // kit's last reported value, and that value also decides the return.
        d->document->release();
        d->document = nullptr;
        d->documentUrl.clear();
        d->format = NoFormat;
    }
    // The TOC is rebuilt in both branches, from the new document or from none.
    d->toc->rebuild();
    return d->loadState == Complete;
}

bool EBook::close()
{
    // Always returns true. With no document nothing happens and no signal is sent.
    if (!d->document)
        return true;
    if (d->loading) {
        // The kit is inside the document; it is released when the kit returns.
        d->closePending = true;
        return true;
    }
    // aboutToClose goes out while the renderer and document still exist. The renderer is deleted
    // before the document it draws is released.
    emit aboutToClose();
    delete d->renderer;
    d->renderer = nullptr;
    d->document->release();
    d->document = nullptr;
    d->documentUrl.clear();
    d->errorListCache.clear();
    d->toc->rebuild();
    // reload runs after the renderer is gone, so the last-position entry it writes holds an empty
    // location. setLoaded(false) then drops any unsaved edits.
    d->bookmarks->reload(QVariantMap(), true);
    d->bookmarks->setLoaded(false);
    d->search->clearSearch();
    d->format = NoFormat;
    d->loadState = NoLoadState;
    emit loadStateChanged();
    return true;
}

void EBook::resizePage(qreal width, qreal height)
{
    // The early return compares with the current fields, which after a fit may differ from the
    // asked size.
    if (width == d->pageWidth && height == d->pageHeight)
        return;
    const qreal oldWidth = d->pageWidth, oldHeight = d->pageHeight;
    // The asked size is always kept; refitPdfPage later replays it.
    d->pageWidth = d->askedPageWidth = width;
    d->pageHeight = d->askedPageHeight = height;
    if (d->renderer) {
        d->renderer->resize(width, height);
        // The fields take the renderer's actual size, which can differ from the asked one, as with
        // a fitted PDF page.
        d->pageWidth = d->renderer->width();
        d->pageHeight = d->renderer->height();
    }
    // The signals are chosen by comparing the asked size with the previous fields.
    if (width != oldWidth)
        emit pageWidthChanged();
    if (height != oldHeight)
        emit pageHeightChanged();
}

void EBook::refitPdfPage()
{
    // Acts only for a PDF after a positive size has been asked.
    if (d->format != PDFFormat || d->askedPageWidth <= 0 || d->askedPageHeight <= 0)
        return;
    // Setting -1 makes sure the early return in resizePage cannot match, so the renderer is
    // resized again and both signals fire.
    d->pageWidth = -1.0;
    d->pageHeight = -1.0;
    resizePage(d->askedPageWidth, d->askedPageHeight);
}

bool EBook::nextPage()
{
    return d->renderer && d->renderer->nextPage();
}

bool EBook::previousPage()
{
    return d->renderer && d->renderer->previousPage();
}

bool EBook::firstPage()
{
    return d->renderer && d->renderer->firstPage();
}

bool EBook::lastPage()
{
    return d->renderer && d->renderer->lastPage();
}

bool EBook::increaseFontSize()
{
    return d->renderer && d->renderer->increaseFontSize();
}

bool EBook::decreaseFontSize()
{
    return d->renderer && d->renderer->decreaseFontSize();
}

// The first item of this PC's library that carries the book id.
static DeviceLibraryItem *bookItem(const QString &bookId)
{
    if (bookId.isEmpty())
        return nullptr;
    // Device 0 of the process-wide manager is used even when the book was given another manager.
    // The first item with a matching documentID wins, and later duplicates are ignored.
    DeviceLibrary *library = DeviceLibrary::forDevice(DeviceManager::instance()->device(0));
    for (int i = 0; library && i < library->count(); ++i) {
        DeviceLibraryItem *item = library->item(i);
        if (item->privateData(kBookValueNamespace, QStringLiteral("documentID")) == bookId)
            return item;
    }
    return nullptr;
}

QString EBook::bookValue(const QString &bookId, const QString &key)
{
    DeviceLibraryItem *item = bookItem(bookId);
    return item ? item->privateData(kBookValueNamespace, key) : QString();
}

void EBook::setBookValue(const QString &bookId, const QString &key, const QString &value)
{
    if (DeviceLibraryItem *item = bookItem(bookId))
        item->setPrivateData(kBookValueNamespace, key, devices::RecordRoom::boundedValue(value));
}

void EBook::setLastReadFontSize(const QString &bookId)
{
    // With no renderer the text "12" is stored. The 'g' format keeps 6 significant digits, so
    // 12.345678 is stored as "12.3457".
    const QString value
        = d->renderer ? QString::number(d->renderer->fontSize(), 'g', 6) : QStringLiteral("12");
    setBookValue(bookId, kFontSizeKey, value);
}

void EBook::getLastReadFontSize(const QString &bookId)
{
    if (!d->renderer)
        return;
    // A missing or unparsable value reads as 0. In that case the current size grows by 1.1 three
    // times, so 12 becomes 15.972.
    double size = bookValue(bookId, kFontSizeKey).toDouble();
    if (size == 0)
        size = d->renderer->fontSize() * 1.1 * 1.1 * 1.1;
    d->renderer->setFontSize(size);
}

void EBook::setLastReadZoomLevel(const QString &bookId, double zoomLevel)
{
    setBookValue(bookId, kZoomLevelKey, QString::number(zoomLevel, 'g', 6));
}

double EBook::getLastReadZoomLevel(const QString &bookId)
{
    const double zoom = bookValue(bookId, kZoomLevelKey).toDouble();
    // An absent, unparsable or zero value means a zoom of 1.0.
    return zoom == 0 ? 1.0 : zoom;
}

double EBook::lastPositon() const
{
    return d->renderer ? d->renderer->lastPosition() : 0;
}

int EBook::pageNumber(double position) const
{
    // The end position is rounded, so 41.6 gives a last page of 42.
    const double last = qRound(lastPositon());
    // The position is floored and 1 is added: 0 gives 1 and 2.7 gives 3. A non-finite or
    // non-positive position gives 1. With last at 42, position 45 gives 46, which the cap below
    // turns into 42.
    double page = std::isfinite(position) && position > 0 ? std::floor(position) + 1 : 1;
    if (last >= 1 && page > last)
        page = last;
    // Far past any book's length; the cap keeps the conversion defined.
    return int(std::min(page, 1e9));
}

double EBook::readingPositionAt(const QString &location) const
{
    return d->renderer ? d->renderer->positionOf(location) : 0;
}

QString EBook::bookmarkStringAt(double position) const
{
    return d->renderer ? d->renderer->bookmarkAt(position) : QString();
}

QString EBook::chapterAt(const QString &location) const
{
    if (!d->document)
        return QString();
    // For a PDF, a TOC title exactly at the location is preferred; otherwise the title of the
    // entry holding the location is used.
    if (d->format == PDFFormat) {
        const QString exact = d->toc->exactTitle(location);
        if (!exact.isEmpty())
            return exact;
    }
    return d->toc->holderTitle(location);
}

QString EBook::snippetAt(const QString &location) const
{
    return d->renderer ? d->renderer->snippetAt(location) : QString();
}

dpdoc::Document *EBook::document() const
{
    return d->document;
}

dpdoc::Renderer *EBook::kitRenderer() const
{
    return d->renderer ? d->renderer->kitRenderer() : nullptr;
}

EBookPageRenderer *EBook::pageRenderer() const
{
    return d->renderer;
}

void EBook::handleEvent(dpdoc::Event *event)
{
    // The event is dropped when no kit renderer exists.
    if (d->renderer && d->renderer->kitRenderer())
        d->renderer->kitRenderer()->handleEvent(event);
}

QString EBook::currentBookmarkLocation() const
{
    return d->renderer ? d->renderer->bookmarkLocation() : QString();
}

void EBook::ensurePreviousPageImage()
{
    // Repaints only when the neighbouring image is null, so repeated calls do not render again.
    if (d->renderer && d->renderer->previousImage().isNull())
        d->renderer->repaint(EBookPageRenderer::Previous);
}

void EBook::ensureNextPageImage()
{
    if (d->renderer && d->renderer->nextImage().isNull())
        d->renderer->repaint(EBookPageRenderer::Next);
}

void EBook::updateCurrentPage()
{
    if (d->renderer)
        d->renderer->repaint(EBookPageRenderer::Current);
}

void EBook::onLastReadPositionChanged()
{
    // The bookmarks model raises this when reload finds a last position. An empty location, or no
    // renderer yet, is ignored.
    const QString location = d->bookmarks->lastReadLocation();
    if (location.isEmpty() || !d->renderer)
        return;
    setLocation(location);
    updateCurrentPage();
}
