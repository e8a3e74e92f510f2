/*
 * Picks and installs the program's translation catalogue. uiLanguageName gives a lower-case
 * language name, translationCataloguePath turns it into "<name>.qm" in a folder beside the
 * program, and installTranslations loads that into a translator owned by the application and
 * installs it. English, no folder, no file or a failed load all leave the program untranslated and
 * return null.
 */
#include "translations.h"

#include "applogging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>

QString uiLanguageName()
{
    const QString chosen = qEnvironmentVariable("VELLOX_LANGUAGE");
    if (!chosen.isEmpty())
        return chosen.toLower();
    // Example: a German system locale gives "german".
    return QLocale::languageToString(QLocale::system().language()).toLower();
}

QString translationCataloguePath(
    const QString &programFolder, const QString &folderName, const QString &languageName)
{
    const QDir dir(programFolder);
    const QString file = languageName + QStringLiteral(".qm");
    // Only folders count: a file of that name holds no catalogues.
    if (QFileInfo(dir.filePath(folderName)).isDir())
        return QDir(dir.filePath(folderName)).filePath(file);
    if (QFileInfo(dir.filePath(QStringLiteral("TS"))).isDir())
        return QDir(dir.filePath(QStringLiteral("TS"))).filePath(file);
    return QString();
}

QTranslator *installTranslations(const QString &folderName)
{
    return installTranslations(folderName, QCoreApplication::applicationDirPath());
}

QTranslator *installTranslations(const QString &folderName, const QString &programFolder)
{
    const QString language = uiLanguageName().toLower();
    // Compared after lower-casing, so "English" from the environment also skips loading.
    if (language == QLatin1String("english"))
        return nullptr;
    const QString path = translationCataloguePath(programFolder, folderName, language);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        qCDebug(lcApp).noquote() << "No translations found for" << language;
        return nullptr;
    }
    // The application parent frees it at exit; a failed load deletes it here instead.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(path)) {
        qCDebug(lcApp).noquote() << "Could not load translations for" << language;
        delete translator;
        return nullptr;
    }
    qCDebug(lcApp).noquote() << "Installed translations from" << path;
    QCoreApplication::installTranslator(translator);
    return translator;
}
