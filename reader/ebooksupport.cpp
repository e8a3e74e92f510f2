#include "ebooksupport.h"

#include "devicestartup.h"
#include "libraryindex.h"
#include "dpdoc.h"
#include "dpqt.h"
#include "dpres.h"
#include "netstream.h"
#include "platformwindow.h"
#include "readerlog.h"
#include "resourceprovider.h"
#include "screen.h"
#include "transferwatchdog.h"
#include "volumesource.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QStringList>
#include <QTimerEvent>
#include <QUrl>

namespace {

constexpr int kDefaultNetworkTimeout = 10000;
// A negative request still runs the Qt timer, at this period. A request of 0 ms runs once, at
// the next turn of the event loop: the library index asks for 0 ms between its slices, and a
// longer wait there made a first scan of a large folder take minutes.
constexpr int kFallbackPeriod = 500;

// The texts of "Changes Not Saved" boxes told and not yet shown.
QStringList &changesNotShown()
{
    static QStringList texts;
    return texts;
}

// The libraries close at the program's end: what they tell waits for the end of the close.
bool g_librariesClosing = false;

// The application was asked to end. Until its event loop has returned, a box's own event loop
// returns at once: a box would close as it opens, unseen. (An end the windows refuse leaves the
// boxes to the end of the program: none is lost.)
bool g_quitAsked = false;

class QuitWatch : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
            g_quitAsked = true;
        return false;
    }
};

// Watches for the end from the first box told on: most runs tell none.
void watchForQuit(QCoreApplication *app)
{
    static QPointer<QuitWatch> watch;
    if (watch)
        return;
    watch = new QuitWatch(app);
    app->installEventFilter(watch);
}

// Where nobody answers, the log has what the boxes would have told.
void logChangesNotShown()
{
    while (!changesNotShown().isEmpty()) {
        qCWarning(lcReader).noquote()
            << "changes not saved, not shown, the program ends without waiting for an answer:"
            << changesNotShown().takeFirst();
    }
}

} // namespace

Timer::Timer(dptimer::TimerClient *client, TimerProvider *provider)
    : QObject(provider)
    , m_client(client)
    , m_provider(provider)
{
    m_provider->m_live.append(this);
}

Timer::~Timer()
{
    m_timer.stop();
    m_provider->m_live.removeOne(this);
}

void Timer::release()
{
    if (m_released)
        return;
    m_released = true;
    m_timer.stop();
    m_client = nullptr;
    m_provider->m_live.removeOne(this);
    // A release from inside our own timer event must not delete us under it.
    if (m_firing)
        deleteLater();
    else
        delete this;
}

void Timer::setTimeout(int ms)
{
    if (m_released)
        return;
    m_interval = ms;
    m_timer.start(ms >= 0 ? ms : kFallbackPeriod, this);
}

void Timer::cancel()
{
    m_timer.stop();
}

void Timer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    if (!m_client)
        return;
    if (m_interval == 0)
        m_timer.stop();
    m_firing = true;
    m_client->timerFired(this);
    m_firing = false;
}

TimerProvider::TimerProvider() = default;

TimerProvider::~TimerProvider()
{
    if (dptimer::getProvider() == this)
        dptimer::setProvider(nullptr);
    // Every child is a timer; they go now, while the live list they leave still exists.
    const QObjectList timers = children();
    for (QObject *t : timers)
        delete t;
}

dptimer::Timer *TimerProvider::createTimer(dptimer::TimerClient *client)
{
    return new Timer(client, this);
}

TimerProvider *EBookSupport::timerProvider()
{
    static TimerProvider provider;
    return &provider;
}

EBookSupport *EBookSupport::instance()
{
    static EBookSupport support;
    return &support;
}

EBookSupport::EBookSupport()
    : QObject(nullptr)
{
    devices::PlatformWindow::instance()->initialize(-1);
    devices::PlatformWindow::instance()->startLibraryEvents();

    const QByteArray product = QCoreApplication::applicationName().toUtf8();
    const QByteArray version = QCoreApplication::applicationVersion().toUtf8();
    dp::setVersionInfo(dp::String("product"), dp::String(product.constData()));
    dp::setVersionInfo(dp::String("clientVersion"), dp::String(version.constData()));
    dp::setVersionInfo(dp::String("jpeg"), dp::String("1.0"));

    dptimer::setProvider(timerProvider());

    devices::startPrimaryDeviceProvider();
    devices::startDeviceProviders();
    devices::scanRemovableDrives();

    dpdoc::initEPUB();
    dpdoc::initPDF();
    dpdoc::initXML();
    dpdoc::initImages();

    dpres::setProvider(ResourceProvider::instance());
    NetProvider::instance();

    setNetworkTimeout(kDefaultNetworkTimeout);
    devices::setChangesWaitHandler(&EBookSupport::tellChangesWait);
    qCDebug(lcReader) << "document kit started";
}

EBookSupport::~EBookSupport() = default;

void EBookSupport::tellChangesWait(
    const QString &recordUrl, const QString &title, devices::UnsavedChanges why)
{
    QString name = title.simplified();
    if (name.isEmpty()) {
        name = QUrl(recordUrl).fileName();
        if (name.endsWith(QLatin1String(".xml")))
            name.chop(4);
    }
    constexpr int kShown = 80;
    if (name.size() > kShown) {
        // Never between the two halves of a character.
        const qsizetype end = name.at(kShown - 2).isHighSurrogate() ? kShown - 2 : kShown - 1;
        name = name.left(end) + QChar(0x2026);
    }
    QString text;
    switch (why) {
    case devices::UnsavedChanges::WaitForRoom:
        text = tr("Your changes to \"%1\" (bookmarks, notes, the place you read to) could not be "
                  "saved: the book's library record has no room left for them. They are kept while "
                  "the program runs and saved as soon as there is room; if the program is closed "
                  "before then, they may be lost.")
                   .arg(name);
        break;
    case devices::UnsavedChanges::RecordRefused:
        text = tr("Your changes to \"%1\" (bookmarks, notes, the place you read to) could not be "
                  "saved: another program left the book's library record with no room for them, or "
                  "in a form this program cannot read. The record is left as it is, without them.")
                   .arg(name);
        break;
    case devices::UnsavedChanges::CloseCannotWrite:
        text = tr("Your changes to \"%1\" (bookmarks, notes, the place you read to) could not be "
                  "saved as the program closed: the book's library record could not be written. "
                  "They are lost.")
                   .arg(name);
        break;
    }
    changesNotShown().append(text);
    if (Screen::endAsked()) {
        logChangesNotShown();
        return;
    }
    // After the library's work: the box waits for the patron in an event loop of its own. The
    // close at the program's end shows it itself (closeLibraries()).
    if (g_librariesClosing)
        return;
    if (QCoreApplication *app = QCoreApplication::instance()) {
        watchForQuit(app);
        QMetaObject::invokeMethod(
            app, [] { showChangesNotSaved(); }, Qt::QueuedConnection);
    }
}

void EBookSupport::showChangesNotSaved()
{
    // A box shown runs an event loop of its own, where the next may come: it waits its turn.
    static bool showing = false;
    if (showing)
        return;
    showing = true;
    // Once the program is asked to end, what is left is told at the end (closeLibraries()); so
    // is a box the request cut short.
    const auto ending = [] { return g_quitAsked || Screen::endAsked(); };
    while (!changesNotShown().isEmpty() && !ending()) {
        Screen::instance()->information(tr("Changes Not Saved"), changesNotShown().constFirst());
        if (ending())
            break;
        changesNotShown().removeFirst();
    }
    showing = false;
    if (Screen::endAsked())
        logChangesNotShown();
}

void EBookSupport::closeLibraries(bool patronAnswers)
{
    g_librariesClosing = true;
    devices::closeAllLibraries();
    g_librariesClosing = false;
    // No event loop turns after this: the boxes queued to it are shown now. The application's
    // loop has returned: a box's own loop waits again.
    g_quitAsked = false;
    if (patronAnswers && !Screen::endAsked())
        showChangesNotSaved();
    else
        logChangesNotShown();
}

QNetworkAccessManager *EBookSupport::networkAccessManager()
{
    if (!m_nam)
        m_nam = new WatchedNetworkAccessManager(this);
    return m_nam;
}

void EBookSupport::setNetworkTimeout(int ms)
{
    setProperty("NetworkTimeout", ms);
}

int EBookSupport::networkTimeout() const
{
    return property("NetworkTimeout").toInt();
}

void EBookSupport::setCurrentNetStreamSize(unsigned int bytes)
{
    setProperty("CurrentNetStreamSize", bytes);
}

unsigned int EBookSupport::currentNetStreamSize() const
{
    return property("CurrentNetStreamSize").toUInt();
}

void EBookSupport::abortNetworkStreams()
{
    NetStream::abortAll();
}

void EBookSupport::fireTimers(bool zeroOnly)
{
    TimerProvider *provider = timerProvider();
    QList<QPointer<Timer>> snapshot;
    for (Timer *t : provider->liveTimers())
        snapshot.append(t);
    for (const QPointer<Timer> &t : snapshot) {
        // A timer released during the pass is not called afterwards.
        if (!t || !provider->isLive(t))
            continue;
        if (t->requestedInterval() < 0)
            continue;
        if (zeroOnly && t->requestedInterval() != 0)
            continue;
        if (!t->client())
            continue;
        t->client()->timerFired(t);
    }
}

namespace {

// The kit's error codes that have a message of their own.
const char *const kErrorCodes[] = {
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_EMBED_CANNOT_OPEN error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_EMBED_EMPTY_STREAM error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_IO_CANNOT_CREATE_FILE error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_IO_CANNOT_GET_FILE_SIZE error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_IO_CANNOT_OPEN error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_IO_CANNOT_REMOVE error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_IO_CANNOT_SEEK error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_IO_DATA_URL_SYNTAX error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_IO_DOCUMENT_WRITE error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_IO_NOT_DATA_URL error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_IO_NO_UNIQUE_FILE_PATH error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_IO_READ error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_IO_TEMP_FILE_WRITE error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_IO_UNSUPPORTED_URL error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_IO_WRITE error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_IO_ZIP_INFLATE_BUF_ERROR error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_PDF_INTERNAL_ERROR error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_PDF_STD_SECURITY_PASSWORD error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_PDF_T3_DOC_EXCEPTION error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_PDF_T3_INTERNAL_EXCEPTION error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_PDF_T3_RENDERING_EVENT error code!"),
    QT_TRANSLATE_NOOP(
        "EBookSupport", "RSMSDK reported a E_PDF_UNKNOWN_SECURITY_HANDLER error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_PKG_BAD_REF error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_PKG_ERROR_IN_SUBDOC error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_PKG_IMAGE_TOO_LARGE error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_PKG_INTERNAL_ERROR error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_PKG_MISSING_ATTR error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_PKG_NO_SUBDOCS error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_PKG_NO_SUBDOC_RENDERER error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_PKG_RESOURCE_TOO_LONG error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_PKG_XML_PARSE_ERROR error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_T3R_T3_EXCEPTION error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_XML_ASYNCHRONOUS_ENTITY error code!"),
    QT_TRANSLATE_NOOP(
        "EBookSupport", "RSMSDK reported a E_XML_DOCUMENT_IS_NOT_STANDALONE error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_XML_DUPLICATE_ATTRIBUTE error code!"),
    QT_TRANSLATE_NOOP(
        "EBookSupport", "RSMSDK reported a E_XML_ENTITY_DECLARED_IN_PARAMETER_ENTITY error code!"),
    QT_TRANSLATE_NOOP("EBookSupport",
        "RSMSDK reported a E_XML_ERROR_IN_PROCESSING_EXTERNAL_ENTITY_REFERENCE error code!"),
    QT_TRANSLATE_NOOP(
        "EBookSupport", "RSMSDK reported a E_XML_ILLEGAL_PARAMETER_ENTITY_REFERENCE error code!"),
    QT_TRANSLATE_NOOP(
        "EBookSupport", "RSMSDK reported a E_XML_INCORRECT_ENCODING_SPECIFIED error code!"),
    QT_TRANSLATE_NOOP(
        "EBookSupport", "RSMSDK reported a E_XML_JUNK_AFTER_DOCUMENT_ELEMENT error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_XML_MISMATCHED_TAG error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_XML_NOT_WELL_FORMED error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_XML_NO_ELEMENT_FOUND error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_XML_OUT_OF_MEMORY error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_XML_PARTIAL_CHARACTER error code!"),
    QT_TRANSLATE_NOOP(
        "EBookSupport", "RSMSDK reported a E_XML_RECURSIVE_ENTITY_REFERENCE error code!"),
    QT_TRANSLATE_NOOP(
        "EBookSupport", "RSMSDK reported a E_XML_REFERENCE_TO_BINARY_ENTITY error code!"),
    QT_TRANSLATE_NOOP("EBookSupport",
        "RSMSDK reported a E_XML_REFERENCE_TO_EXTERNAL_ENTITY_IN_ATTRIBUTE error code!"),
    QT_TRANSLATE_NOOP("EBookSupport",
        "RSMSDK reported a E_XML_REFERENCE_TO_INVALID_CHARACTER_NUMBER error code!"),
    QT_TRANSLATE_NOOP(
        "EBookSupport", "RSMSDK reported a E_XML_REQUESTED_FEATURE_REQUIRES_XML_DTD error code!"),
    QT_TRANSLATE_NOOP(
        "EBookSupport", "RSMSDK reported a E_XML_SETTING_CHANGE_AFTER_START error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_XML_SYNTAX_ERROR error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_XML_UNBOUND_PREFIX error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_XML_UNCLOSED_CDATA_SECTION error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_XML_UNCLOSED_TOKEN error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_XML_UNDEFINED_ENTITY error code!"),
    QT_TRANSLATE_NOOP(
        "EBookSupport", "RSMSDK reported a E_XML_UNEXPECTED_DOCTYPE_NAME error code!"),
    QT_TRANSLATE_NOOP(
        "EBookSupport", "RSMSDK reported a E_XML_UNEXPECTED_PARSER_STATE error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_XML_UNKNOWN_ENCODING error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_XML_USER_HANDLER_ERROR error code!"),
    QT_TRANSLATE_NOOP("EBookSupport",
        "RSMSDK reported a E_XML_XML_DECLARATION_NOT_AT_START_OF_EXTERNAL_ENTITY error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_ZIP_BAD_EOA_LENGTH error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_ZIP_BAD_EOA_SIGNATURE error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_ZIP_BAD_OFFSET error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_ZIP_NOT_ZIP_ARCHIVE error code!"),
    QT_TRANSLATE_NOOP("EBookSupport", "RSMSDK reported a E_ZIP_TOO_FEW_ENTRIES error code!"),
};

QMap<QString, QString> &errorTable()
{
    static QMap<QString, QString> table;
    if (table.isEmpty()) {
        for (const char *text : kErrorCodes) {
            // The code is the word between the fixed lead-in and the fixed tail.
            const QString message = QString::fromUtf8(text);
            table.insert(message.section(QLatin1Char(' '), 3, 3), message);
        }
    }
    return table;
}

} // namespace

QMap<QString, QString> EBookSupport::errorMessages()
{
    return errorTable();
}

QString EBookSupport::translateError(const QString &kitError)
{
    const QString code = kitError.split(QLatin1Char(' ')).first();
    const QMap<QString, QString> &table = errorTable();
    const QString message = table.value(code, code);
    const QString translated
        = QCoreApplication::translate("EBookSupport", message.toUtf8().constData());
    return translated.isEmpty() ? kitError : translated;
}
