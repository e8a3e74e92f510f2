/*
 * Turns an order document, fetched over HTTP(S) or read from a file, into a book stored in the
 * device's library. EBookDownloader gets the document within its size limit and
 * OrderDocument::parse reads its fields. ContentFetch then reserves a unique file, streams the
 * content through the kit's net provider into the partition, checks that the file looks complete
 * and creates its library record. The device stays locked from ContentFetch::start until
 * onContentFetched or abandonFetch unlocks it, and a watchdog timer that each progress report
 * restarts abandons a fetch that goes quiet. The progress dialog follows the downloader's signals.
 */
#include "ebookdownloader.h"

#include "devicelibrary.h"
#include "devicemanager.h"
#include "dpio.h"
#include "dpqt.h"
#include "ebooksupport.h"
#include "netstream.h"
#include "outsidetext.h"
#include "readerlog.h"
#include "recordroom.h"
#include "transferwatchdog.h"
#include "urlpaths.h"
#include "xmlbounds.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScreen>
#include <QTimerEvent>
#include <QXmlStreamReader>

namespace {

// Milliseconds a fetch may go without a progress report before the watchdog abandons it; a change
// affects only timers started afterwards.
int g_watchdogInterval = 20000;

// Outlives every static that may hold a downloader (the device manager above all).
QList<EBookDownloader *> &liveDownloaders()
{
    // Allocated once and never freed, so the list stays usable from any destructor that runs
    // during static teardown.
    static auto *list = new QList<EBookDownloader *>;
    return *list;
}

// Compares the pointer only; the wait loops use it after processing events, during which this
// downloader may have been deleted.
bool isLive(EBookDownloader *downloader)
{
    return liveDownloaders().contains(downloader);
}

// Shows the busy cursor for its lifetime, but only under a QGuiApplication; under a plain
// QCoreApplication both constructor and destructor do nothing, so set and restore stay paired.
struct BusyCursor
{
    BusyCursor()
    {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    }
    ~BusyCursor()
    {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::restoreOverrideCursor();
    }
};

// A file-name stem from a book's title as the window shows it (the catalogue's markup means
// nothing in a file name): letters, digits, space, "-" and "_"; never empty.
QString fileStem(const OrderDocument &order)
{
    // Characters are taken from the title as plain text and filtered one by one; for example "A/B:
    // Tale" keeps "AB Tale".
    QString stem;
    for (QChar c : outsideTextLine(order.title)) {
        if (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-')
            || c == QLatin1Char('_'))
            stem.append(c);
        // Stops once 64 characters are kept; the trim below may then make the stem shorter.
        if (stem.size() >= 64)
            break;
    }
    stem = stem.trimmed();
    // A title with no usable character, or only spaces, still gives a name.
    if (stem.isEmpty())
        stem = QStringLiteral("book");
    return stem;
}

// Any other format gives an empty extension, which ContentFetch::start refuses.
QString extensionFor(const QString &format)
{
    if (format == QLatin1String("application/epub+zip"))
        return QStringLiteral(".epub");
    if (format == QLatin1String("application/pdf"))
        return QStringLiteral(".pdf");
    return QString();
}

// A whole book of its kind: a zip archive with its central directory, or a PDF with its end
// marker. Cut or substituted bodies (an error page, a truncated transfer) fail here.
bool looksComplete(const QString &path, const QString &format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    const QByteArray head = file.read(5);
    // Reads at most the last 65557 bytes, or the whole file when it is smaller.
    const qint64 tailSize = qMin<qint64>(size, 65557);
    file.seek(size - tailSize);
    const QByteArray tail = file.read(tailSize);
    if (format == QLatin1String("application/epub+zip"))
        return head.startsWith("PK\x03\x04") && tail.contains(QByteArray("PK\x05\x06"));
    if (format == QLatin1String("application/pdf"))
        return head.startsWith("%PDF-") && tail.right(1024).contains("%%EOF");
    return false;
}

} // namespace

OrderDocument OrderDocument::parse(const QByteArray &bytes)
{
    OrderDocument order;
    QString error;
    // A document outside the XML bounds is not parsed at all and yields an empty order, with the
    // reason logged.
    if (!devices::withinXmlBounds(bytes, &error)) {
        qCWarning(lcReader).noquote() << "order document not read:" << error;
        return order;
    }
    QXmlStreamReader xml(bytes);
    // The root element must be orderDocument; anything else gives the empty order.
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("orderDocument"))
        return order;
    QString id;
    while (xml.readNextStartElement()) {
        const QString name = xml.name().toString();
        // Each child's text is read with nested elements skipped; unknown elements are ignored,
        // and a repeated element overwrites the earlier value.
        const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
        if (name == QLatin1String("documentID"))
            id = text.trimmed();
        else if (name == QLatin1String("title"))
            order.title = text.trimmed();
        else if (name == QLatin1String("format"))
            order.format = text.trimmed();
        else if (name == QLatin1String("contentURL"))
            order.contentUrl = QUrl(text.trimmed());
    }
    // The fields read so far are dropped: a document with a parse error or no documentID yields a
    // wholly empty order.
    if (xml.hasError() || id.isEmpty())
        return OrderDocument();
    order.documentId = id;
    return order;
}

// The content fetch: the book named by an order document, downloaded through the kit's network
// provider into the library folder of the device, then entered in its library index.
class ContentFetch : public QObject
{
public:
    ContentFetch(EBookDownloader *downloader, const OrderDocument &order)
        : QObject(downloader)
        , m_downloader(downloader)
        , m_order(order)
    { }
    // Destroying an unfinished fetch cancels its stream and removes its partly written file.
    ~ContentFetch() override { abandon(); }

    bool start(QString *error);
    void abandon();
    QString error() const { return m_error; }
    QString title() const { return m_order.title; }

private:
    class Client;
    void written(const QString &error);
    void removeTarget();

    EBookDownloader *m_downloader;
    OrderDocument m_order;
    QString m_error;
    QString m_targetUrl;
    dp::ref<dpio::Partition> m_partition;
    NetStream *m_stream = nullptr;
    Client *m_client = nullptr;
    bool m_done = false;
};

// Receives the partition's write callbacks; it is heap-allocated in start() and deletes itself in
// finished(), so it can outlive the fetch, which then detaches it through m_fetch.
class ContentFetch::Client : public dpio::PartitionClient
{
public:
    explicit Client(ContentFetch *fetch)
        : m_fetch(fetch)
    { }
    int getInterfaceID() override { return dp::IID_PartitionClient; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void reportProgress(double fraction) override
    {
        // Progress goes to the downloader, which also restarts its watchdog; for example a
        // fraction of 0.42 becomes 42.
        if (m_fetch)
            m_fetch->m_downloader->setProgress(int(fraction * 100));
    }
    void reportError(const dp::String &error) override
    {
        // Only the first error reported is kept.
        if (m_error.isEmpty())
            m_error = dpStringToQString(error);
    }
    void finished(dp::Unknown *) override
    {
        // The fetch pointer and the error are copied before delete this, since the members are
        // gone afterwards; the QPointer also turns null if the fetch was destroyed meanwhile.
        QPointer<ContentFetch> fetch = m_fetch;
        const QString error = m_error;
        if (fetch && fetch->m_client == this)
            fetch->m_client = nullptr;
        delete this;
        if (fetch)
            fetch->written(error);
    }
    QPointer<ContentFetch> m_fetch;
    QString m_error;
};

bool ContentFetch::start(QString *error)
{
    const QString extension = extensionFor(m_order.format);
    // Rejects an order without an id, with a format other than EPUB or PDF, or with a content URL
    // that is not http or https; the empty order from a failed parse fails here.
    if (m_order.documentId.isEmpty() || extension.isEmpty()
        || !(m_order.contentUrl.scheme() == QLatin1String("http")
            || m_order.contentUrl.scheme() == QLatin1String("https"))) {
        *error = EBookDownloader::tr("The order document could not be read.");
        return false;
    }
    Device *device = m_downloader->device();
    m_partition = device && device->proxy() ? device->proxy()->getPartition(0) : nullptr;
    if (!m_partition) {
        *error = EBookDownloader::tr("Cannot initialize EBook library on this device");
        return false;
    }
    // From here on the device is locked, so every failure below unlocks it before returning; on
    // success the lock is held until the downloader unlocks it.
    if (!device->tryLock()) {
        *error = EBookDownloader::tr("Busy downloading another EBook");
        return false;
    }
    QString folder = dpStringToQString(m_partition->getDocumentFolder());
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // The name is taken before the body arrives, so two downloads never share a file.
    struct NameClient : dpio::PartitionClient
    {
        int getInterfaceID() override { return dp::IID_PartitionClient; }
        void *getOptionalInterface(const char *) override { return nullptr; }
        void reportProgress(double) override { }
        void reportError(const dp::String &) override { }
        // The result carries the reserved file's URL as its URL property.
        void finished(dp::Unknown *result) override
        {
            auto *props = result ? static_cast<dp::PropertyObject *>(
                              result->getOptionalInterface("dp::PropertyObject"))
                                 : nullptr;
            if (props)
                url = dpStringToQString(props->getProperty("URL"));
        }
        QString url;
    } name;
    m_partition->createUniqueFile(
        qStringToDpString(folder + devices::percentEscape(fileStem(m_order))),
        qStringToDpString(extension), &name);
    // The stack client is read right after the call, so only a result delivered within
    // createUniqueFile counts; otherwise the URL is empty and the fetch fails.
    if (name.url.isEmpty()) {
        device->unlock();
        *error = EBookDownloader::tr("The book could not be stored on this device.");
        return false;
    }
    m_targetUrl = name.url;
    dpio::Stream *stream = dpnet::getNetProvider()
        ? dpnet::getNetProvider()->open(
            "GET", qStringToDpString(m_order.contentUrl.toString()), nullptr, 0, nullptr)
        : nullptr;
    // Only a NetStream is accepted, since abandon() needs its cancel(); any other stream is
    // released and the reserved file removed.
    m_stream = dynamic_cast<NetStream *>(stream);
    if (!m_stream) {
        if (stream)
            stream->release();
        removeTarget();
        device->unlock();
        *error = EBookDownloader::tr("Network inaccessible at the moment");
        return false;
    }
    m_client = new Client(this);
    // The write runs on from here and ends in Client::finished, which calls written().
    m_partition->writeFile(qStringToDpString(m_targetUrl), m_stream, m_client);
    return true;
}

void ContentFetch::written(const QString &error)
{
    // m_done makes written() and abandon() mutually exclusive and one-shot: after an abandon, a
    // late finish does nothing.
    if (m_done)
        return;
    m_done = true;
    if (m_stream) {
        m_stream->release();
        m_stream = nullptr;
    }
    const devices::NativePath native = devices::nativePathForUrl(m_targetUrl);
    if (!error.isEmpty()) {
        // Kit errors, recognised by their E_ prefix, are translated for the patron; other texts
        // are kept as they are.
        m_error
            = error.startsWith(QLatin1String("E_")) ? EBookSupport::translateError(error) : error;
        removeTarget();
    } else if (native.kind == devices::NativePath::Local
        && !looksComplete(native.path, m_order.format)) {
        m_error = EBookDownloader::tr("The downloaded file is not a complete book.");
        removeTarget();
    } else if (DeviceLibrary *library = DeviceLibrary::forDevice(m_downloader->device())) {
        if (dplib::Library *kit = library->kitLibrary()) {
            // Whether the download succeeded is not decided here: onContentFetched counts the
            // library items that appeared meanwhile.
            dp::ref<dplib::ContentRecord> record
                = kit->createContentRecord(qStringToDpString(m_targetUrl), nullptr);
            if (record) {
                // Held to the room every record keeps for them: a longer title would crowd out
                // the patron's bookmarks.
                using devices::RecordRoom;
                record->setMetadata(
                    "DC.title", qStringToDpString(RecordRoom::boundedValue(m_order.title)));
                record->setMetadata(
                    "DC.format", qStringToDpString(RecordRoom::boundedValue(m_order.format)));
                record->setPrivateData(RecordRoom::kBookNamespace, "documentID",
                    qStringToDpString(RecordRoom::boundedValue(m_order.documentId)));
            }
        }
    }
    QPointer<EBookDownloader> downloader(m_downloader);
    // Called by name with a direct connection, so onContentFetched must be invokable through the
    // meta-object system; it deletes this fetch only later, via deleteLater.
    QMetaObject::invokeMethod(downloader, "onContentFetched", Qt::DirectConnection);
}

void ContentFetch::removeTarget()
{
    if (m_targetUrl.isEmpty() || !m_partition)
        return;
    // The removal's outcome is ignored.
    struct Quiet : dpio::PartitionClient
    {
        int getInterfaceID() override { return dp::IID_PartitionClient; }
        void *getOptionalInterface(const char *) override { return nullptr; }
        void reportProgress(double) override { }
        void reportError(const dp::String &) override { }
        void finished(dp::Unknown *) override { }
    } quiet;
    m_partition->removeFile(qStringToDpString(m_targetUrl), &quiet);
    // Cleared so a second call removes nothing.
    m_targetUrl.clear();
}

void ContentFetch::abandon()
{
    if (m_done)
        return;
    m_done = true;
    // Detaches the still-running client so its finished() no longer reaches this fetch.
    if (m_client)
        m_client->m_fetch = nullptr;
    if (m_stream) {
        // The file writer hears the cancellation, drops its half-written file and goes.
        m_stream->cancel();
        m_stream->release();
        m_stream = nullptr;
    }
    removeTarget();
}

struct EBookDownloaderPrivate
{
    Device *device = nullptr;
    QString contentTitle;
    ContentFetch *fetch = nullptr;
    QString error;
    QPointer<DeviceLibrary> library;
    int progress = 0;
    // Restarted on each progress report; it fires only after a full interval without one.
    QBasicTimer watchdog;
    bool success = false;
    // The library items added by the last completed download.
    QList<DeviceLibraryItem *> downloaded;
};

EBookDownloader *EBookDownloader::forDevice(Device *device)
{
    // A busy device gets no downloader; otherwise the one live downloader for that device is
    // reused, or a new one is created as the device's child.
    if (!device || device->isBusy())
        return nullptr;
    // Called only for its effect; the result is not used.
    EBookSupport::instance();
    for (EBookDownloader *downloader : std::as_const(liveDownloaders())) {
        if (downloader->d->device == device)
            return downloader;
    }
    return new EBookDownloader(device, device);
}

EBookDownloader::EBookDownloader(Device *device, QObject *parent)
    : QObject(parent)
    , d(new EBookDownloaderPrivate)
{
    d->device = device;
    d->library = DeviceLibrary::forDevice(device);
    liveDownloaders().append(this);
}

EBookDownloader::~EBookDownloader()
{
    // A download still running is reported as failed before it is torn down.
    if (d->fetch) {
        emit downloadFinshed(false);
        abandonFetch();
    }
    liveDownloaders().removeOne(this);
    delete d;
}

int EBookDownloader::watchdogInterval()
{
    return g_watchdogInterval;
}

void EBookDownloader::setWatchdogInterval(int ms)
{
    g_watchdogInterval = ms;
}

void EBookDownloader::abandonFetch()
{
    ContentFetch *fetch = d->fetch;
    // Cleared before the fetch is deleted so isBusy() and the wait loop already see no fetch.
    d->fetch = nullptr;
    // What the library gained meanwhile is no loan's book.
    if (d->library)
        d->library->discardNewItems();
    // Deleting the fetch cancels its stream and removes its reserved file; the device lock taken
    // in start() is released next.
    delete fetch;
    if (d->device)
        d->device->unlock();
}

bool EBookDownloader::downloadFromUrl(const QUrl &url)
{
    d->error.clear();
    if (d->fetch) {
        d->error = tr("Busy downloading another EBook");
        return false;
    }
    if (!d->library) {
        d->error = tr("Cannot initialize EBook library on this device");
        return false;
    }
    // A file URL goes through downloadFromFile, which repeats the checks above.
    if (url.isLocalFile())
        return downloadFromFile(url.toLocalFile());
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        d->error = networkErrorText(QNetworkReply::ProtocolUnknownError);
        return false;
    }
    QNetworkAccessManager *manager = EBookSupport::instance()->networkAccessManager();
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", QCoreApplication::applicationName().toLatin1());
    NetStream::prepareRequest(&request);
    QPointer<QNetworkReply> reply = manager->get(request);
    if (!reply) {
        d->error = tr("Network inaccessible at the moment");
        return false;
    }
    NetStream::guardRedirects(reply);
    bool tooLarge = false;
    // The connection's context is the reply, and every path below that still holds the reply
    // deletes it, which ends the connection.
    connect(reply, &QNetworkReply::downloadProgress, reply,
        [&tooLarge, reply](qint64 received, qint64 total) {
            // Refused as soon as the announced length is over the limit, or what came is.
            if ((received > kMaxOrderSize || total > kMaxOrderSize) && reply) {
                tooLarge = true;
                reply->abort();
            }
        });
    QPointer<EBookDownloader> self(this);
    {
        BusyCursor cursor;
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        const int timeout = EBookSupport::instance()->networkTimeout();
        // Waits in 50 ms slices with user input excluded, until the reply finishes, is destroyed,
        // or the network timeout elapses.
        while (reply && !reply->isFinished() && clock.elapsed() < timeout)
            loop.processEvents(
                QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    // The events processed above may have deleted this downloader; then only the reply is freed,
    // and d is not touched.
    if (!self || !isLive(this)) {
        delete reply;
        return false;
    }
    if (!reply) {
        d->error = tr("Please check your network connection, and then try again.");
        return false;
    }
    const bool finished = reply->isFinished();
    // An unfinished reply (timed out) or one with an error gives an empty body and falls to the
    // error texts below.
    const QByteArray body
        = finished && reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    if (!body.isEmpty() && finished && !tooLarge) {
        delete reply;
        return startFetch(body);
    }
    if (tooLarge)
        d->error = tr("The order document is larger than allowed.");
    else if (reply->property("redirectRefused").toBool())
        d->error = tr("The server redirected to an address that is not allowed.");
    else if (reply->error() != QNetworkReply::NoError)
        d->error = networkErrorText(TransferWatchdog::errorOf(reply));
    else
        d->error = tr("Please check your network connection, and then try again.");
    delete reply;
    return false;
}

bool EBookDownloader::downloadFromFile(const QString &path)
{
    d->error.clear();
    if (d->fetch) {
        d->error = tr("Busy downloading another EBook");
        return false;
    }
    if (!d->library) {
        d->error = tr("Cannot initialize EBook library on this device");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        d->error = tr("Could not open \"") + path + tr("\" for reading");
        return false;
    }
    // A file larger than any order document is refused, not read in part.
    const QByteArray bytes = file.read(kMaxOrderSize + 1);
    if (bytes.size() > kMaxOrderSize) {
        d->error = tr("The order document is larger than allowed.");
        return false;
    }
    return startFetch(bytes);
}

bool EBookDownloader::startFetch(const QByteArray &bytes)
{
    // An unreadable document reaches start() as an empty order and is refused there with the
    // order-document message.
    auto *fetch = new ContentFetch(this, OrderDocument::parse(bytes));
    QString error;
    if (!fetch->start(&error)) {
        delete fetch;
        d->error = error;
        return false;
    }
    // Collecting starts only after the fetch has begun, so onContentFetched can take the items the
    // new record brings.
    if (d->library)
        d->library->startCollectingNewItems();
    d->contentTitle = fetch->title();
    d->fetch = fetch;
    d->watchdog.start(g_watchdogInterval, this);
    emit downloadStarted();
    return true;
}

bool EBookDownloader::downloadFromUrlAndWait(const QUrl &url)
{
    // Waits only when the download actually started.
    return downloadFromUrl(url) && waitForFinished();
}

bool EBookDownloader::downloadFromFileAndWait(const QString &path)
{
    return downloadFromFile(path) && waitForFinished();
}

bool EBookDownloader::waitForFinished()
{
    QPointer<EBookDownloader> self(this);
    {
        BusyCursor cursor;
        QEventLoop loop;
        // Runs until the fetch is cleared by onContentFetched, the watchdog or abandonFetch, or
        // until this downloader is deleted.
        while (self && isLive(this) && d->fetch)
            loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    // A deleted downloader reports failure.
    return self && isLive(this) && d->success;
}

void EBookDownloader::setProgress(int percent)
{
    d->watchdog.start(g_watchdogInterval, this);
    // Values above 100 are capped at 100.
    d->progress = qMin(percent, 100);
    emit downloadProgress(d->progress);
    emit progressValueChanged();
}

void EBookDownloader::onContentFetched()
{
    d->watchdog.stop();
    if (d->device)
        d->device->unlock();
    ContentFetch *fetch = d->fetch;
    d->fetch = nullptr;
    QPointer<EBookDownloader> self(this);
    // This object is checked again after taking the items; if it is gone, nothing more is touched.
    const QList<DeviceLibraryItem *> items
        = d->library ? d->library->takeNewItems() : QList<DeviceLibraryItem *>();
    if (!self)
        return;
    // Success means the library gained at least one item, whatever the fetch reported.
    d->success = !items.isEmpty();
    d->downloaded = items;
    d->error = fetch ? fetch->error() : QString();
    if (!d->success && d->error.isEmpty())
        d->error = tr("The book could not be added to the library.");
    d->contentTitle.clear();
    // Deleted later because this call comes from inside the fetch's own written().
    if (fetch)
        fetch->deleteLater();
    emit downloadFinshed(d->success);
}

void EBookDownloader::timerEvent(QTimerEvent *event)
{
    // Timers other than the watchdog go to the base class; a watchdog firing with no fetch running
    // does nothing.
    if (event->timerId() != d->watchdog.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    if (!d->fetch)
        return;
    // The failure is reported before abandonFetch discards the new items and deletes the fetch.
    d->success = false;
    emit downloadFinshed(false);
    abandonFetch();
}

QList<DeviceLibraryItem *> EBookDownloader::downloadedItems() const
{
    return d->downloaded;
}

QString EBookDownloader::errorString() const
{
    return d->error;
}

Device *EBookDownloader::device() const
{
    return d->device;
}

QString EBookDownloader::contentTitle() const
{
    return d->contentTitle;
}

int EBookDownloader::progressValue() const
{
    return d->progress;
}

bool EBookDownloader::isBusy() const
{
    return d->fetch != nullptr;
}

QString EBookDownloader::networkErrorText(int code)
{
    const char *text = nullptr;
    // Codes are matched as plain numbers; any code not listed gets "Unspecified error". The texts
    // are only marked for translation here and are translated on return in the QObject context.
    switch (code) {
    case 0:
        text = QT_TRANSLATE_NOOP("QObject", "No error message");
        break;
    case 1:
    case 2:
    case 3:
        text = QT_TRANSLATE_NOOP(
            "QObject", "Please check your network connection, and then try again.");
        break;
    case 4:
        text = QT_TRANSLATE_NOOP("QObject", "Network timeout error.");
        break;
    case 5:
        text = QT_TRANSLATE_NOOP("QObject", "Network operation cancelled error.");
        break;
    case 6:
        text = QT_TRANSLATE_NOOP("QObject", "SSL Handshake failed.");
        break;
    case 7:
        text = QT_TRANSLATE_NOOP("QObject", "Temporary network failure.");
        break;
    case 99:
        text = QT_TRANSLATE_NOOP("QObject", "Unknown network error.");
        break;
    case 101:
        text = QT_TRANSLATE_NOOP("QObject", "Network proxy refused connection.");
        break;
    case 102:
        text = QT_TRANSLATE_NOOP("QObject", "Network proxy closed connection.");
        break;
    case 103:
        text = QT_TRANSLATE_NOOP("QObject", "Network proxy was not found.");
        break;
    case 104:
        text = QT_TRANSLATE_NOOP("QObject", "Network proxy timed out.");
        break;
    case 105:
        text = QT_TRANSLATE_NOOP("QObject", "Network proxy authentication required.");
        break;
    case 199:
        text = QT_TRANSLATE_NOOP("QObject", "Unknown network proxy error.");
        break;
    case 201:
        text = QT_TRANSLATE_NOOP("QObject", "Content access has been disabled.");
        break;
    case 202:
        text = QT_TRANSLATE_NOOP("QObject", "Content operation is not permitted.");
        break;
    case 203:
        text = QT_TRANSLATE_NOOP("QObject", "Content not found.");
        break;
    case 204:
        text = QT_TRANSLATE_NOOP("QObject", "Authentication required!");
        break;
    case 205:
        text = QT_TRANSLATE_NOOP("QObject", "Content Resend");
        break;
    case 299:
        text = QT_TRANSLATE_NOOP("QObject", "Unknown content.");
        break;
    case 301:
        text = QT_TRANSLATE_NOOP("QObject", "Unknown protocol.");
        break;
    case 302:
        text = QT_TRANSLATE_NOOP("QObject", "Invalid protocol operation.");
        break;
    case 399:
        text = QT_TRANSLATE_NOOP("QObject", "Protocol failure.");
        break;
    default:
        text = QT_TRANSLATE_NOOP("QObject", "Unspecified error");
        break;
    }
    return QCoreApplication::translate("QObject", text);
}

EBookDownloaderProgressDialog::EBookDownloaderProgressDialog(
    EBookDownloader *downloader, QWidget *parent)
    : QProgressDialog(parent)
    , m_downloader(downloader)
{
    connect(downloader, &EBookDownloader::downloadStarted, this,
        &EBookDownloaderProgressDialog::onDownloadStarted);
    connect(downloader, &EBookDownloader::downloadProgress, this,
        &EBookDownloaderProgressDialog::onDownloadProgress);
    connect(downloader, &EBookDownloader::downloadFinshed, this,
        &EBookDownloaderProgressDialog::onDownloadFinshed);
    // The dialog is sized against its parent, or the first screen when there is none; with
    // neither, the reference rectangle is empty and the width is 0.
    QRect reference;
    if (parent)
        reference = parent->geometry();
    else if (!QGuiApplication::screens().isEmpty())
        reference = QGuiApplication::screens().first()->geometry();
    // Three quarters of the reference width at a fixed 120 pixels high, centred on it; for
    // example, an 800-pixel-wide parent gives a 600 by 120 dialog.
    const int width = int(reference.width() * 0.75);
    const int height = 120;
    QRect rect(0, 0, width, height);
    rect.moveCenter(QPoint(
        (reference.left() + reference.right()) / 2, (reference.top() + reference.bottom()) / 2));
    setGeometry(rect);
    setFixedSize(width, height);
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    // Without a cancel button the dialog cannot stop a download; it closes only when the
    // downloader reports the end.
    setCancelButton(nullptr);
    // The label names the book, whose title comes from outside: text, never markup.
    for (QLabel *label : findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        label->setTextFormat(Qt::PlainText);
    // Matches the 0 to 100 percentages the downloader emits.
    setRange(0, 100);
}

void EBookDownloaderProgressDialog::onDownloadStarted()
{
    // The window title repeats the label text.
    setLabelText(tr("Downloading ") + m_downloader->contentTitle() + QStringLiteral("..."));
    setWindowTitle(labelText());
    show();
    setValue(0);
}

void EBookDownloaderProgressDialog::onDownloadProgress(int percent)
{
    setValue(percent);
}

void EBookDownloaderProgressDialog::onDownloadFinshed(bool)
{
    // Closes whether the download succeeded or failed.
    close();
}
