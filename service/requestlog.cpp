/*
 * Logs service requests with their secrets masked. maskSecrets parses a JSON body, gathers secret
 * strings from the argument positions that each method is known to use and from keys named like
 * tokens, passwords or PINs, then replaces them in the original text; maskUrl does the same for
 * query items. appendLine writes a timestamped, masked line, and backUp moves an existing log into
 * a folder beside it. ServicesUsedLog is one log per run, switched on by a command-line argument,
 * that records each distinct method once with its argument types and masked request. Log files get
 * owner-only permissions.
 */
#include "requestlog.h"

#include "jsoncodec.h"
#include "servicelogging.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringConverter>
#include <QTextStream>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace {

const QString Mask = QStringLiteral("*****");
constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Methods whose first argument is not the patron's or the library's token.
bool firstArgumentIsToken(const QString &method)
{
    static const QSet<QString> withoutToken = {
        QStringLiteral("WSKorvaneMgmt.getCompany"),
        QStringLiteral("WSLibraryMgmt.getStates"),
        QStringLiteral("WSLibraryMgmt.getLibraryBranchesByState"),
        QStringLiteral("WSLibraryMgmt.getLibraryByID"),
        QStringLiteral("WSAuthNimbo.authenticatePatron"),
    };
    return !withoutToken.contains(method);
}

QList<int> secretArguments(const QString &method)
{
    if (method == QLatin1String("WSAuthNimbo.authenticatePatron"))
        return { 2 }; // the PIN
    if (method == QLatin1String("WSUserMgmt.changeUserEmail"))
        return { 0, 1 }; // token, password digest
    if (firstArgumentIsToken(method))
        return { 0 };
    return {};
}

bool isSecretKey(const QString &key)
{
    const QString lower = key.toLower();
    // "token" is matched in any case, but the "Token" suffix only as written: "accessToken" is
    // secret, "accesstoken" is not.
    return lower == QLatin1String("token") || key.endsWith(QLatin1String("Token"))
        || lower == QLatin1String("password") || lower == QLatin1String("pin");
}

void addSecret(const QJsonValue &value, QSet<QString> *secrets)
{
    if (value.isString() && !value.toString().isEmpty())
        secrets->insert(value.toString());
}

// Searches objects and arrays at any depth. The value of a secret key is taken only when it is a
// non-empty string; an object or array under such a key is neither taken nor searched.
void collectByKey(const QJsonValue &value, QSet<QString> *secrets)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (isSecretKey(it.key()))
                addSecret(it.value(), secrets);
            else
                collectByKey(it.value(), secrets);
        }
    } else if (value.isArray()) {
        for (const QJsonValue &item : value.toArray())
            collectByKey(item, secrets);
    }
}

QString quotedByQt(const QString &value)
{
    // The string is written as a one-item JSON array and the brackets are cut off, which leaves it
    // quoted and escaped as Qt's JSON writer does. Example: a"b gives ["a\"b"], then "a\"b".
    QByteArray json = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

void makeOwnerOnly(const QString &path)
{
    QFile::setPermissions(path, OwnerOnly);
}

} // namespace

namespace RequestLog {

QString maskSecrets(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Text that cannot be a JSON object or array is returned unchanged without parsing; so is text
    // that fails to parse.
    if (!trimmed.startsWith(QLatin1Char('{')) && !trimmed.startsWith(QLatin1Char('[')))
        return text;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return text;

    QSet<QString> secrets;
    if (doc.isObject()) {
        const QJsonObject object = doc.object();
        const QJsonValue method = object.value(QLatin1String("method"));
        const QJsonValue params = object.value(QLatin1String("params"));
        if (method.isString() && params.isArray()) {
            const QJsonArray args = params.toArray();
            for (int index : secretArguments(method.toString())) {
                // Indexes beyond the arguments that were sent are skipped.
                if (index < args.size())
                    addSecret(args.at(index), &secrets);
            }
        }
        // The whole object is also searched by key, its params included.
        collectByKey(object, &secrets);
    } else {
        collectByKey(doc.array(), &secrets);
    }
    if (secrets.isEmpty())
        return text;

    // Replace in the text itself rather than writing the JSON again, so the logged body keeps
    // the exact form it had on the wire.
    QString masked = text;
    const QString quotedMask = QLatin1Char('"') + Mask + QLatin1Char('"');
    // Each secret is replaced in its quoted forms by a quoted mask, so the JSON stays well formed.
    // Secrets shorter than eight characters are masked only where quoted.
    for (const QString &secret : std::as_const(secrets)) {
        masked.replace(quotedByQt(secret), quotedMask);
        masked.replace(JsonCodec::instance()->streamJson(secret), quotedMask);
        // Long secrets (tokens) are masked wherever else they turn up, however escaped.
        if (secret.size() >= 8)
            masked.replace(secret, Mask);
    }
    return masked;
}

QUrl maskUrl(const QUrl &url)
{
    // With no query, or no secret item to mask, the given URL is returned as it was, its encoding
    // untouched.
    if (!url.hasQuery())
        return url;
    QUrlQuery query(url);
    // Keys are compared decoded; setQueryItems encodes them again in the result.
    QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyDecoded);
    bool masked = false;
    for (QPair<QString, QString> &item : items) {
        if (isSecretKey(item.first) && !item.second.isEmpty()) {
            item.second = Mask;
            masked = true;
        }
    }
    if (!masked)
        return url;
    query.setQueryItems(items);
    QUrl result = url;
    result.setQuery(query);
    return result;
}

QString formatLine(const QDateTime &when, const QString &text)
{
    return QLatin1Char('[') + when.toString() + QLatin1String("] - ") + text + QLatin1Char('\n');
}

QString backupPath(const QString &logPath, const QDateTime &when)
{
    // baseName stops at the first dot, suffix starts at the last. Example: "req.log.txt" gives the
    // folder "req-Backup" and the file "req (stamp).txt".
    const QFileInfo info(logPath);
    const QString base = info.baseName();
    const QString folder = info.absoluteDir().filePath(base + QLatin1String("-Backup"));
    const QString stamp = when.toString(QStringLiteral("MMM d yyyy 'at' h'h'-m'm'-s's'"));
    return QDir(folder).filePath(QStringLiteral("%1 (%2).%3").arg(base, stamp, info.suffix()));
}

bool backUp(const QString &logPath, const QDateTime &when)
{
    // No log yet means nothing to back up, which counts as success.
    if (!QFile::exists(logPath))
        return true;
    const QString target = backupPath(logPath, when);
    const QString folder = QFileInfo(target).absolutePath();
    QDir().mkpath(folder);
    // The folder also gets owner execute, without which its files could not be reached.
    QFile::setPermissions(folder, OwnerOnly | QFileDevice::ExeOwner);
    qDebug().noquote() << "Taking a backup of the log file into " + target;
    // QFile::copy does not overwrite, so a backup already there with the same stamp makes this
    // fail and the log stays.
    if (!QFile::copy(logPath, target)) {
        qCWarning(lcService) << "Could not back up the request log to" << target;
        return false;
    }
    makeOwnerOnly(target);
    // The log is removed only after the copy succeeded; the result is whether the removal did.
    return QFile::remove(logPath);
}

bool canAppend(const QString &path)
{
    QFile file(path);
    // Opening creates the file if needed with owner-only permissions; makeOwnerOnly then applies
    // them to a file that already existed too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, OwnerOnly))
        return false;
    file.close();
    makeOwnerOnly(path);
    return true;
}

bool appendLine(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, OwnerOnly))
        return false;
    QTextStream out(&file);
    out.setEncoding(QStringConverter::System);
    // The text is masked before it is stamped and written.
    out << formatLine(QDateTime::currentDateTime(), maskSecrets(text));
    out.flush();
    return out.status() == QTextStream::Ok;
}

} // namespace RequestLog

ServicesUsedLog *ServicesUsedLog::instance()
{
    // Decided once, at the first issued call of the run.
    static const std::unique_ptr<ServicesUsedLog> log
        = std::make_unique<ServicesUsedLog>(defaultPath(),
            QCoreApplication::arguments().contains(QLatin1String("-logKorvaneServicesUsed")));
    return log.get();
}

ServicesUsedLog::ServicesUsedLog(const QString &path, bool enabled)
    : m_path(path)
    , m_enabled(enabled)
{ }

QString ServicesUsedLog::defaultPath()
{
    return QDir::home().filePath(
        QStringLiteral("%1 KorvaneServices.txt").arg(QCoreApplication::applicationName()));
}

QString ServicesUsedLog::typeNames(const QVariantList &arguments)
{
    QStringList names;
    for (const QVariant &argument : arguments)
        names << (argument.isValid() ? QString::fromLatin1(argument.typeName())
                                     : QStringLiteral("null"));
    return names.join(QLatin1String(", "));
}

void ServicesUsedLog::record(
    const QString &methodText, const QVariantList &arguments, const QString &requestJson)
{
    // Each method text is recorded at most once per run, and nothing at all when the log is off.
    if (!m_enabled || m_recorded.contains(methodText))
        return;
    m_recorded.append(methodText);
    if (m_recorded.size() == 1)
        QFile::remove(m_path); // every run starts a new file

    QFile file(m_path);
    // The method is already marked as recorded, so if the file cannot be opened its entry is lost,
    // not tried again.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, OwnerOnly))
        return;
    makeOwnerOnly(m_path);
    // toLatin1 turns characters outside Latin-1 into '?'.
    file.write(
        (methodText + QLatin1Char('(') + typeNames(arguments) + QLatin1String(")\n")).toLatin1());
    file.write((RequestLog::maskSecrets(requestJson) + QLatin1String("\n\n")).toLatin1());
}
