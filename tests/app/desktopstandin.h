#pragma once

#include <QObject>
#include <QUrl>

namespace apptest {

// Receives what the window hands to the desktop's browser and mail program, once registered
// with QDesktopServices::setUrlHandler for "open"; a missing slot stands for a desktop without
// the program.
class DesktopStandin : public QObject
{
    Q_OBJECT
public slots:
    void open(const QUrl &url) { opened << url; }

public:
    QList<QUrl> opened;
};

} // namespace apptest
