#include "korvaneaccess.h"

#include "korvanecall.h"

#include <QCoreApplication>
#include <QMetaType>

namespace {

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
    // The QML call item registers itself here once it exists.
}

KorvaneAccess::~KorvaneAccess()
{
    if (s_access == this)
        s_access = nullptr;
}

QUrl KorvaneAccess::serverUrl() const
{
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

KorvaneCall *KorvaneAccess::createCall(const QString &service, const QString &method,
                                       const QVariantList &arguments)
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

bool KorvaneAccess::isCallCacheEnabled() const
{
    return m_callCacheEnabled;
}

bool KorvaneAccess::isLoggingEnabled() const
{
    return m_loggingEnabled;
}

QString KorvaneAccess::logFileName() const
{
    return m_logFileName;
}

void KorvaneAccess::log(const QString &text)
{
    // The request log cannot be switched on yet, so there is nothing to append to.
    Q_UNUSED(text);
}
