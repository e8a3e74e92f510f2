/*
 * Keeps one process-wide access object. instance() creates it the first time it is called, with
 * the server given then, and a Qt post routine deletes it when the application shuts down. The
 * server in use is worked out on each query: a stored URL that is not an http or https address
 * with a host gives way to the built-in default. The log must be set up in order: first the file
 * name, then switching it on. Switching on backs up any existing file and writes a separator and
 * the server line, and from then on the file name can no longer change.
 */
#include "korvaneaccess.h"

#include "korvanecall.h"
#include "korvanecallitem.h"
#include "requestlog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMetaType>
#include <QQmlEngine>

namespace {

// Set by the first instance() call and cleared by the post routine or the destructor, so a later
// instance() builds a fresh object instead of returning a deleted one.
KorvaneAccess *s_access = nullptr;

// Only web addresses with a host are usable servers; anything else falls back to the default.
bool isUsableServer(const QUrl &url)
{
    if (url.isEmpty() || !url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

} // namespace

KorvaneAccess *KorvaneAccess::instance(const QUrl &server)
{
    if (!s_access) {
        s_access = new KorvaneAccess(server);
        qAddPostRoutine([] {
            delete s_access;
            s_access = nullptr;
        });
    }
    return s_access;
}

KorvaneAccess::KorvaneAccess(const QUrl &server)
    : QObject(nullptr)
    , m_server(server)
{
    qRegisterMetaType<KorvaneCallResult>("KorvaneCallResult");
    // The static runs its lambda once per process, so the QML type is registered only once even if
    // the access object is built again.
    static const bool qmlRegistered = [] {
        qmlRegisterType<KorvaneCallItem>("com.vellox.korvane", 1, 0, "KorvaneCall");
        return true;
    }();
    Q_UNUSED(qmlRegistered);
}

KorvaneAccess::~KorvaneAccess()
{
    // Covers deletion by any route other than the post routine, so instance() never hands out a
    // dangling pointer.
    if (s_access == this)
        s_access = nullptr;
}

QUrl KorvaneAccess::serverUrl() const
{
    // m_server keeps the URL exactly as given, and the fallback to the default is applied on every
    // query.
    return usableServerUrl(m_server);
}

QUrl KorvaneAccess::usableServerUrl(const QUrl &given)
{
    if (isUsableServer(given))
        return given;
    return QUrl(QString::fromLatin1(DefaultServerUrl));
}

QString KorvaneAccess::korvaneLocation() const
{
    return serverUrl().toString();
}

KorvaneCall *KorvaneAccess::createCall(
    const QString &service, const QString &method, const QVariantList &arguments)
{
    return new KorvaneCall(service, method, arguments, this);
}

void KorvaneAccess::setDirectory(const QDir &directory)
{
    m_directory = directory;
}

QDir KorvaneAccess::directory() const
{
    return m_directory;
}

void KorvaneAccess::setCallCacheEnabled(bool enabled)
{
    m_callCacheEnabled = enabled;
}

bool KorvaneAccess::isCallCacheEnabled() const
{
    return m_callCacheEnabled;
}

bool KorvaneAccess::isLoggingEnabled() const
{
    return m_loggingEnabled;
}

void KorvaneAccess::setLogFileName(const QString &path)
{
    // Once logging is on, the name is frozen, so all entries of a run go to one file.
    if (m_loggingEnabled)
        return;
    m_logFileName = path;
}

void KorvaneAccess::setLoggingEnabled(bool on)
{
    // Once on, the log stays on for the run; turning it off is not offered.
    if (!on || m_loggingEnabled || m_logFileName.isEmpty())
        return;
    // The backup happens before the append check, so an existing file is set aside even if the new
    // file then cannot be opened and logging stays off.
    if (QFile::exists(m_logFileName))
        RequestLog::backUp(m_logFileName, QDateTime::currentDateTime());
    if (!RequestLog::canAppend(m_logFileName))
        return;
    m_loggingEnabled = true;
    // A line of 57 '=' characters marks where the entries of this run begin.
    log(QString(57, QLatin1Char('=')));
    log(QLatin1String("Using Korvane at : ") + serverUrl().toString());
}

QString KorvaneAccess::logFileName() const
{
    return m_logFileName;
}

void KorvaneAccess::log(const QString &text)
{
    if (!m_loggingEnabled || m_logFileName.isEmpty())
        return;
    RequestLog::appendLine(m_logFileName, text);
}
