#pragma once

// The Qt face of the library index of a device's first partition: one item per content record,
// signals when the first scan is complete and when books come and go.

#include "dplib.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class Device;
class DeviceLibrary;
struct DeviceLibraryPrivate;
struct DeviceLibraryItemPrivate;

class DeviceLibraryItem
{
public:
    QUrl url() const;
    // The book's local file: the URL's path decoded once, made absolute.
    QString localFilePath() const;
    QString privateData(const QString &ns, const QString &key) const;
    void setPrivateData(const QString &ns, const QString &key, const QString &value);
    ~DeviceLibraryItem();

    DeviceLibrary *library() const;
    dplib::ContentRecord *record() const;

private:
    friend class DeviceLibrary;
    friend class DeviceLibraryListener;
    DeviceLibraryItem() = default;
    DeviceLibraryItemPrivate *d = nullptr;
};

class DeviceLibraryListener : public dplib::LibraryListener
{
public:
    explicit DeviceLibraryListener(DeviceLibrary *owner)
        : m_owner(owner)
    { }
    int getInterfaceID() override { return dp::IID_LibraryListener; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void libraryLoaded(dplib::Library *library) override;
    void contentRecordAdded(dplib::Library *library, dplib::ContentRecord *record) override;
    void contentRecordRemoved(dplib::Library *library, dplib::ContentRecord *record) override;
    void contentRecordChanged(dplib::Library *, dplib::ContentRecord *) override { }
    void contentAnnotationChanged(dplib::Library *, dplib::ContentRecord *) override { }
    void contentThumbnailChanged(dplib::Library *, dplib::ContentRecord *) override { }
    void tagAdded(dplib::Library *, dplib::ContentTag *) override { }
    void tagRemoved(dplib::Library *, dplib::ContentTag *) override { }
    void tagChanged(dplib::Library *, dplib::ContentTag *) override { }
    void libraryRemoved(dplib::Library *library) override;

private:
    DeviceLibrary *m_owner;
};

class DeviceLibrary : public QObject
{
    Q_OBJECT

public:
    static DeviceLibrary *forDevice(Device *device);
    ~DeviceLibrary() override;

    bool isLoaded() const;
    bool waitUntilLoaded(int ms);
    int count() const;
    DeviceLibraryItem *item(int index) const;
    void removeItemsForFile(const QString &localPath);
    void startCollectingNewItems();
    QList<DeviceLibraryItem *> takeNewItems();
    // Drops the items collected so far and stops collecting (a download that was abandoned).
    void discardNewItems();
    void removeItem(DeviceLibraryItem *item);

    Device *device() const;
    dplib::Library *kitLibrary() const;
    // The local folder of the library (the device's document folder), with a trailing "/".
    QString folderPath() const;
    // Deletes the item's book file, but only when its real path lies inside the library
    // folder; false when it does not or the file could not be removed.
    bool deleteBookFile(DeviceLibraryItem *item) const;

signals:
    void loaded();
    void itemAdded(DeviceLibraryItem *item);
    void itemRemoved(DeviceLibraryItem *item);

private:
    friend class DeviceLibraryListener;
    DeviceLibrary(Device *device, QObject *parent);

    DeviceLibraryPrivate *d;
};
