#pragma once

// Removable volumes that come and go. The platform window listens to one source; the system's
// source watches the mounted file systems, tests drive a source of their own.

#include <QList>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QStorageInfo;
class QThread;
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
    // Looks at the volumes again now rather than at the next change or poll; what changed is
    // told as always. A source driven from outside has nothing to look at.
    virtual void rescan() { }

signals:
    void volumeAdded(const QString &rootPath, const QString &label);
    void volumeRemoved(const QString &rootPath);
};

class VolumeScanner;

// Removable volumes as the system mounts them: file systems mounted below the media folders
// ("/media", "/run/media"). Scanned once the event loop runs, again when those folders change,
// and on a timer as a backstop; a scan asks each mounted volume for its status, on a thread of
// its own, and tells of the changes once it has the answers. Until the first scan has answered
// no volume is known.
class SystemVolumeSource : public VolumeSource
{
    Q_OBJECT

public:
    explicit SystemVolumeSource(QObject *parent = nullptr);
    ~SystemVolumeSource() override;

    QList<Volume> volumes() const override { return m_volumes; }
    void setPollInterval(int ms);
    // Mount points below these folders count as removable volumes; scanned at once (elsewhere:
    // the changes are told when the scan answers).
    void setMediaFolders(const QStringList &folders);
    // A rescan is under way.
    bool isScanning() const;
    // Scans that a source ended without (a volume that did not answer): their threads run on.
    static int scansLeftBehind();

public slots:
    void rescan() override;

protected:
    // The file systems mounted now with their status; asked on the scan's thread.
    virtual QList<QStorageInfo> mountedVolumes() const;

private:
    friend class VolumeScanner;
    QList<Volume> scanVolumes(const QStringList &mediaFolders) const;
    static QStringList foldersToWatch(
        const QStringList &mediaFolders, const QList<Volume> &volumes);
    void watch(const QStringList &paths);
    void onScanned(quint64 generation, const QList<Volume> &volumes, const QStringList &watched);
    void apply(const QList<Volume> &now, const QStringList &watched);

    QStringList m_mediaFolders;
    QList<Volume> m_volumes;
    QFileSystemWatcher *m_watcher;
    QTimer *m_poll;
    QThread *m_thread = nullptr;
    VolumeScanner *m_scanner = nullptr;
    quint64 m_generation = 0;
    bool m_scanning = false;
    bool m_scanAgain = false;
};

} // namespace devices
