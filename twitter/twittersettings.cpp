/*
 * Reads twitter.ini from beside the executable into a TwitterSettings value. Defaults are set
 * first and then overwritten by whatever keys the file has. Credentials come back as UTF-8 bytes,
 * and each server address is checked by checkedBaseUrl, which falls back to the default and logs
 * when the address is rejected. A missing file warns once per path.
 */
#include "twittersettings.h"

#include "twitterlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSettings>

const char *const TwitterSettings::consumerKeyKey = "Twitter/consumerKey";
const char *const TwitterSettings::consumerSecretKey = "Twitter/consumerSecret";
const char *const TwitterSettings::oauthTokenKey = "Twitter/oauthToken";
const char *const TwitterSettings::oauthTokenSecretKey = "Twitter/oauthTokenSecret";
const char *const TwitterSettings::apiBaseUrlKey = "Twitter/apiBaseUrl";
const char *const TwitterSettings::webBaseUrlKey = "Twitter/webBaseUrl";

QString TwitterSettings::fileName()
{
    return QStringLiteral("twitter.ini");
}

QString TwitterSettings::shippedFilePath()
{
    // Uses applicationDirPath, so a QCoreApplication must exist before this is called.
    return QDir(QCoreApplication::applicationDirPath()).filePath(fileName());
}

TwitterSettings TwitterSettings::load()
{
    return load(shippedFilePath());
}

TwitterSettings TwitterSettings::load(const QString &filePath)
{
    TwitterSettings result;
    // Set before anything is read, so a missing file or a missing address key keeps these values.
    result.apiBaseUrl = defaultApiBaseUrl();
    result.webBaseUrl = defaultWebBaseUrl();
    if (!QFileInfo(filePath).isFile()) {
        // Once per file, not for every client made.
        static QSet<QString> reported;
        if (!reported.contains(filePath)) {
            reported.insert(filePath);
            qCWarning(lcTwitter) << "Twitter settings file not found:" << filePath;
        }
        return result;
    }

    const QSettings settings(filePath, QSettings::IniFormat);
    // A missing key gives an invalid QVariant, which becomes an empty string and then empty bytes.
    result.consumerKey = settings.value(QLatin1String(consumerKeyKey)).toString().toUtf8();
    result.consumerSecret = settings.value(QLatin1String(consumerSecretKey)).toString().toUtf8();
    result.oauthToken = settings.value(QLatin1String(oauthTokenKey)).toString().toUtf8();
    result.oauthTokenSecret
        = settings.value(QLatin1String(oauthTokenSecretKey)).toString().toUtf8();
    const QVariant api = settings.value(QLatin1String(apiBaseUrlKey));
    // The isValid check keeps the default silently when the key is absent. A present but unusable
    // value is replaced and logged by checkedBaseUrl.
    if (api.isValid())
        result.apiBaseUrl = checkedBaseUrl(QUrl(api.toString()), result.apiBaseUrl);
    const QVariant web = settings.value(QLatin1String(webBaseUrlKey));
    if (web.isValid())
        result.webBaseUrl = checkedBaseUrl(QUrl(web.toString()), result.webBaseUrl);
    return result;
}

QUrl TwitterSettings::defaultApiBaseUrl()
{
    return QUrl(QStringLiteral("https://api.twitter.com"));
}

QUrl TwitterSettings::defaultWebBaseUrl()
{
    return QUrl(QStringLiteral("https://api.twitter.com"));
}

QUrl TwitterSettings::checkedBaseUrl(const QUrl &url, const QUrl &fallback)
{
    const QString scheme = url.scheme();
    if (url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
        && !url.host().isEmpty() && !url.hasQuery() && !url.hasFragment()
        && url.userInfo().isEmpty()) {
        return url;
    }
    qCWarning(lcTwitter) << "Ignoring Twitter server address" << url.toDisplayString();
    return fallback;
}
