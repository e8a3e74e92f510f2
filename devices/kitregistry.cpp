/*
 * Finds the user's and the system's INI settings files through QStandardPaths and reads single
 * values from them. The device type is looked up first in the user's file, then in the system's,
 * and defaults to "standalone".
 */
#include "kitregistry.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace devices {

KitRegistryFiles KitRegistryFiles::standard()
{
    static const QString relative = QStringLiteral("/vellox/kit.ini");
    KitRegistryFiles files;
    files.user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + relative;
    QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    // The first standard location is the writable one already used for the user's file.
    if (!dirs.isEmpty())
        dirs.removeFirst(); // the user's own
    // When no system folder is left, /etc/xdg stands in.
    if (dirs.isEmpty())
        dirs << QStringLiteral("/etc/xdg");
    // Falls back to the first folder when none of them holds the file.
    files.system = dirs.first() + relative;
    for (const QString &dir : dirs) {
        if (QFileInfo::exists(dir + relative)) {
            files.system = dir + relative;
            break;
        }
    }
    return files;
}

QVariant readKitRegistryValue(const QString &file, const QString &group, const QString &key)
{
    if (file.isEmpty() || !QFileInfo::exists(file))
        return QVariant();
    QSettings settings(file, QSettings::IniFormat);
    // A file that cannot be parsed counts as absent.
    if (settings.status() != QSettings::NoError)
        return QVariant();
    settings.beginGroup(group);
    return settings.value(key);
}

QString readDeviceType(const KitRegistryFiles &files)
{
    for (const QString &file : { files.user, files.system }) {
        const QVariant value
            = readKitRegistryValue(file, QStringLiteral("Device"), QStringLiteral("type"));
        // Lists and other non-text values are skipped, and the next file is tried.
        if (value.typeId() != QMetaType::QString)
            continue;
        const QString text = value.toString();
        // The limit counts UTF-8 bytes, not characters: 64 two-byte characters make 128 bytes,
        // which is refused.
        if (text.toUtf8().size() < 128)
            return text;
    }
    return QStringLiteral("standalone");
}

} // namespace devices
