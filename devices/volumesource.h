#pragma once

// Removable volumes that come and go. The platform window listens to one source; the system's
// source watches the mounted file systems, tests drive a source of their own.

#include <QList>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

namespace devices {

struct Volume
{
    QString rootPath; // absolute, no trailing "/"
    QString label; // may be empty
    bool operator==(const Volume &o) const { return rootPath == o.rootPath && label == o.label; }
};

class VolumeSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // The removable volumes present now (with a readable medium).
    virtual QList<Volume> volumes() const = 0;

signals:
    void volumeAdded(const QString &rootPath, const QString &label);
    void volumeRemoved(const QString &rootPath);
};

// Removable volumes as the system mounts them: file systems mounted below the media folders
// ("/media", "/run/media"). Rescanned when those folders change, and on a timer as a backstop.
class SystemVolumeSource : public VolumeSource
{
    Q_OBJECT

public:
    explicit SystemVolumeSource(QObject *parent = nullptr);
    ~SystemVolumeSource() override;

    QList<Volume> volumes() const override { return m_volumes; }
    void setPollInterval(int ms);
    // Mount points below these folders count as removable volumes.
    void setMediaFolders(const QStringList &folders);

public slots:
    void rescan();

private:
    QList<Volume> scan() const;
    void watchMediaFolders();

    QStringList m_mediaFolders;
    QList<Volume> m_volumes;
    QFileSystemWatcher *m_watcher;
    QTimer *m_poll;
};

} // namespace devices
