#pragma once

// The library index: one Library per partition document folder, holding a ContentRecord per
// book and a ContentTag per tag, written as small XML files below the folder. Records are
// counted (dp::ref); listeners are not: a listener removes itself before it goes away.
//
// The namespace URIs and event names below are the only spelling of them in the program;
// every reader and writer of library records and events uses these constants.

#include "dpcore.h"

#include <vector>

namespace dpio {
class Partition;
}

namespace dplib {

// The library records' own namespace and Dublin Core.
constexpr const char *kLibraryNamespace = "http://ns.vellox.com/digitalpublishing";
constexpr const char *kDublinCoreNamespace = "http://purl.org/dc/elements/1.1/";

// Change events between programs: kEventPrefix + one of the suffixes; payload: a record URL.
constexpr const char *kEventPrefix = "http://ns.vellox.com/dplib/";
constexpr const char *kEventRecordCreated = "http://ns.vellox.com/dplib/cr/created";
constexpr const char *kEventRecordChanged = "http://ns.vellox.com/dplib/cr/changed";
constexpr const char *kEventRecordRemoved = "http://ns.vellox.com/dplib/cr/removed";
constexpr const char *kEventTagCreated = "http://ns.vellox.com/dplib/tag/created";
constexpr const char *kEventTagChanged = "http://ns.vellox.com/dplib/tag/changed";
constexpr const char *kEventTagRemoved = "http://ns.vellox.com/dplib/tag/removed";
constexpr const char *kEventAnnotationChanged = "http://ns.vellox.com/dplib/annot/changed";
constexpr const char *kEventThumbnailChanged = "http://ns.vellox.com/dplib/thumb/changed";

// Folders below a library folder.
constexpr const char *kRecordFolder = "Manifest";
constexpr const char *kTagFolder = "Tags";
constexpr const char *kThumbnailFolder = "Thumbnails";
constexpr const char *kAnnotationFolder = "Annotations";
constexpr const char *kExternalFolder = ".external";

class Library;
class ContentTag;

class ContentRecord : public dp::Unknown
{
public:
    static constexpr int INTERFACE_ID = dp::IID_ContentRecord;
    virtual Library *getLibrary() = 0;
    virtual dp::String getMetadata(const dp::String &name) = 0;
    virtual void setMetadata(const dp::String &name, const dp::String &value) = 0;
    // Seconds since the epoch (UTC); 0 when absent.
    virtual std::int64_t getAddedDate() = 0;
    virtual std::int64_t getLastReadDate() = 0;
    virtual dp::String getLastReadBookmark() = 0;
    virtual void setLastRead(const dp::String &bookmark) = 0;
    virtual dp::String getPrivateData(const dp::String &ns, const dp::String &key) = 0;
    virtual void setPrivateData(
        const dp::String &ns, const dp::String &key, const dp::String &value)
        = 0;
    virtual dp::String getContentURL() = 0;
    virtual dp::String getThumbnailURL() = 0;
    virtual void thumbnailChanged() = 0;
    virtual dp::String getAnnotationURL() = 0;
    virtual void annotationChanged() = 0;
    virtual bool hasTag(ContentTag *tag) = 0;
    virtual void addTag(ContentTag *tag) = 0;
    // A null tag removes every tag.
    virtual void removeTag(ContentTag *tag) = 0;
    virtual std::vector<dp::ref<ContentTag>> getTags() = 0;
};

class ContentTag : public dp::Unknown
{
public:
    static constexpr int INTERFACE_ID = dp::IID_TagRecord;
    virtual Library *getLibrary() = 0;
    virtual dp::String getMetadata(const dp::String &name) = 0;
    virtual void setMetadata(const dp::String &name, const dp::String &value) = 0;
    virtual dp::String getTagID() = 0;
    virtual dp::ref<ContentTag> getParentTag() = 0;
    virtual dp::String getPrivateData(const dp::String &ns, const dp::String &key) = 0;
    virtual void setPrivateData(
        const dp::String &ns, const dp::String &key, const dp::String &value)
        = 0;
};

class LibraryListener : public dp::Unknown
{
public:
    static constexpr int INTERFACE_ID = dp::IID_LibraryListener;
    virtual void libraryLoaded(Library *library) = 0;
    virtual void contentRecordAdded(Library *library, ContentRecord *record) = 0;
    virtual void contentRecordRemoved(Library *library, ContentRecord *record) = 0;
    virtual void contentRecordChanged(Library *library, ContentRecord *record) = 0;
    virtual void contentAnnotationChanged(Library *library, ContentRecord *record) = 0;
    virtual void contentThumbnailChanged(Library *library, ContentRecord *record) = 0;
    virtual void tagAdded(Library *library, ContentTag *tag) = 0;
    virtual void tagRemoved(Library *library, ContentTag *tag) = 0;
    virtual void tagChanged(Library *library, ContentTag *tag) = 0;
    virtual void libraryRemoved(Library *library) = 0;
};

class Library : public dp::Unknown
{
public:
    static constexpr int INTERFACE_ID = dp::IID_Library;
    virtual dpio::Partition *getPartition() = 0;
    virtual bool isLoaded() = 0;
    virtual void addContentRecord(const dp::String &url, ContentRecord *source) = 0;
    virtual dp::ref<ContentRecord> createContentRecord(const dp::String &url, ContentRecord *source)
        = 0;
    virtual dp::ref<ContentRecord> getContentRecordByURL(const dp::String &url) = 0;
    virtual void removeContentRecord(ContentRecord *record) = 0;
    virtual std::vector<dp::ref<ContentTag>> getTags(ContentTag *parent) = 0;
    virtual std::vector<dp::ref<ContentRecord>> getContentRecords(ContentTag *tag) = 0;
    virtual dp::ref<ContentTag> getTag(const dp::String &id) = 0;
    virtual void removeTag(ContentTag *tag) = 0;
    virtual void addListener(LibraryListener *listener) = 0;
    virtual void removeListener(LibraryListener *listener) = 0;
};

// The library of the partition's document folder: one per folder in the process, made on first
// use and kept until its partition goes. Null for a null partition or one without a folder.
Library *getPartitionLibrary(dpio::Partition *partition);

} // namespace dplib
