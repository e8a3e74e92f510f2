#pragma once

// The kit's settings store: INI files read through QSettings, one of the user's and one of the
// system's, standing where a registry hive would.

#include <QString>
#include <QVariant>

namespace devices {

struct KitRegistryFiles
{
    QString user;
    QString system;

    // User: <config>/vellox/kit.ini; system: the first existing vellox/kit.ini of the system
    // config folders (else the first of them).
    static KitRegistryFiles standard();
};

// The value under group/key of one file; invalid when absent.
QVariant readKitRegistryValue(const QString &file, const QString &group, const QString &key);

// Device type: "type" of group "Device", the user's file first, then the system's; a value
// counts only when it is one text (not a list) shorter than 128 bytes; else "standalone".
QString readDeviceType(const KitRegistryFiles &files);

} // namespace devices
