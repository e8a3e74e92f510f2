#pragma once

// Brings the kit host up over a private documents folder and no removable volumes, so tests
// never touch the user's own reading library.

#include "devicestartup.h"
#include "ebooksupport.h"
#include "platformwindow.h"
#include "volumesource.h"

#include <QStandardPaths>
#include <QTemporaryDir>

class NoVolumes : public devices::VolumeSource
{
public:
    QList<devices::Volume> volumes() const override { return {}; }
};

inline QString startReaderTestEnvironment()
{
    static QTemporaryDir docs;
    static bool started = false;
    if (!started) {
        started = true;
        QStandardPaths::setTestModeEnabled(true);
        // The window takes the source as its child.
        devices::PlatformWindow::instance()->setVolumeSource(new NoVolumes);
        devices::PrimaryDeviceProvider::Options options;
        options.documentsFolder = docs.path();
        options.deviceType = QStringLiteral("standalone");
        devices::DeviceStartup::instance()->setPrimaryOptions(options);
        EBookSupport::instance();
    }
    return docs.path();
}
