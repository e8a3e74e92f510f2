#pragma once

// The record objects of the library index: one content record per book and one tag record per
// tag, each an XML document in the library namespace. A record is read in one pass of the
// stream reader into the values the index asks for; its whole document is built only when it
// changes, and held until the library writes it back (libraryindex.h).

#include "dplib.h"
#include "xmlbounds.h"

#include <QByteArray>
#include <QDomDocument>
#include <QList>
#include <QString>
#include <QStringList>

namespace devices {

class LibraryImpl;

// What the index reads of a record: the children of its first "metadata" and "privateData"
// elements, the "tag" children of its first "tags", and the single values. Element texts are
// as the document tree gives them (QDomElement::text()).
struct RecordValues
{
    struct Element
    {
        QString ns;
        QString name; // local name
        QString text;
        bool meta = false; // a library-namespace "meta" element, with its two attributes:
        QString metaName;
        QString metaContent;
    };
    QList<Element> metadata;
    QList<Element> privateData;
    QStringList tags;
    QString tag; // a tag record's id
    QString addDate;
    QString lastReadDate;
    QString lastReadBookmark;
    QString contentHref;

    // From record text whose root is that library-namespace element; false, and no values,
    // for anything else (text that is not well-formed included), with the reason in error.
    // The shape of the text as its bounds were counted goes to shape.
    bool read(const QByteArray &text, const char *root, QString *error = nullptr,
        XmlShape *shape = nullptr);
    // From a document in memory.
    static RecordValues of(const QDomDocument &doc);
};

bool operator==(const RecordValues::Element &a, const RecordValues::Element &b);
bool operator==(const RecordValues &a, const RecordValues &b);

// What content and tag records share: the values, the text they came from (or were last written
// as), the document while a change needs it, and the library's bookkeeping.
struct RecordState
{
    // Room a record keeps, when it is read, for what this program writes into it: the bytes of
    // RecordRoom (recordroom.h), in the encoding the record is written in, and these nodes. A
    // record without that room is refused when read, rather than accepted and then saved
    // without the patron's changes.
    static constexpr int kChangeNodes = 64;

    RecordValues values;
    LibraryImpl *library = nullptr; // cleared when the record is dropped
    QString name; // record file name; null until known
    bool isNew = false; // made here and not yet written
    bool pending = false; // waits in the library's write queue
    // Its changes wait for room in the record (it would pass the size limit of small files) and
    // the patron was told so; cleared once they are written.
    bool waitsForRoom = false;
    // The patron was told that a change to the record, refused when read, was not saved; cleared
    // once it is read in a form this program takes.
    bool refusalTold = false;
    // The digest of what the record's file held when it was last read or written here (empty:
    // nothing, as for a record made here): a write first makes sure the file still holds that.
    QByteArray fileDigest;
    static QByteArray digestOfFile(const QByteArray &bytes);

    bool usable() const { return m_usable; }
    // Whether the last text read was only read once the characters XML cannot hold were
    // dropped from it.
    bool mended() const { return m_mended; }
    // Why the last text read was refused; empty when it was read.
    QString error() const { return m_error; }
    // Whether the last text read was refused only for the room it leaves for changes.
    bool lacksRoom() const { return m_lacksRoom; }
    // Whether the whole document is built and held (it costs far more than its text).
    bool holdsTree() const { return !m_doc.isNull(); }
    // Whether the last text read was written back to prove that it can be, with room for
    // changes (a record that is not plain, or large).
    bool provenWhenRead() const { return m_proven; }
    // The proof the last text read was taken on (RecordProofs); empty when none.
    QByteArray vouchedBy() const { return m_vouchedBy; }
    // Reads text with the expected root; false (and no values) for anything else. Without
    // roomNeeded, a text that leaves too little room for changes is read as well.
    bool parse(const QByteArray &text, const char *root, bool roomNeeded = true);
    void startEmpty(const char *root);
    // Refuses the record for the reason given (one found without its text, as a file too large
    // to read): no values, as for a text that parse() refuses.
    void refuse(const QString &error);
    // Takes a whole document (a copy of another record's, or of this one's as it was), with
    // what stood before its root element as text.
    void adopt(const QDomDocument &doc, const QString &prolog = QString());
    QString prolog() const { return m_prolog; }
    // A deep copy of the whole document, for adopt().
    QDomDocument documentCopy() { return document().cloneNode(true).toDocument(); }
    // The whole document, built from the record's text at the first call. A change made to it
    // must be followed by changed().
    QDomDocument &document();
    // Takes the values anew from the changed document.
    void changed();
    // Whether a change may be made: not to a record the reading refused, whose library then
    // tells the patron (LibraryImpl::tellChangeRefused; a tag's record with tag).
    bool takesChange(bool tag);
    QString metadata(const QString &name) const;
    void setMetadata(const QString &name, const QString &value);
    QString privateData(const QString &ns, const QString &key) const;
    void setPrivateData(const QString &ns, const QString &key, const QString &value);
    // The "lastRead" element: when (a record date text) and where.
    void setLastRead(const QString &date, const QString &bookmark);
    // One more "tag" element, in the record's "tags".
    void appendTag(const QString &id);
    // What writtenText() tells of the text beside it.
    struct Written
    {
        XmlShape shape; // as its bounds were counted when it was read back
        bool latin1 = false; // written in Latin-1, else in UTF-8
        // When it would pass the size of small files, the size it reached (at least); else 0.
        qsizetype tooLarge = 0;
        // It would not pass that size, but a start would refuse it for the room it leaves for
        // changes (serialize()): tooLarge is then its size with that room.
        bool lacksRoom = false;
        // The bytes in it of the parts this program's changes write to (the place last read, its
        // own private values, the title and the format), and their nodes with the elements
        // around them: the room for changes is kept beside them, which the changes replace, so
        // that a record changed here is taken again when read.
        qsizetype changingBytes = 0;
        int changingNodes = 0;
    };
    // The text written for the record: one that the reading takes back to the same values,
    // within the size of small files. Empty, with the reason in error, when there is none.
    // Latin-1 is written where UTF-8 would pass that size, or leave less than `room` bytes
    // beside the parts this program's changes write, and Latin-1 is shorter.
    QByteArray writtenText(QString *error, qsizetype room = 0, Written *written = nullptr);
    // Whether a start takes the text written (with the room RecordRoom asks for, as `written`
    // tells of it) and keeps it for changes, as parse() does when it reads it.
    static bool takenWithRoom(const QByteArray &text, const Written &written);
    // The text written for the record, only as a start takes it: with room for changes, as
    // writtenText() writes it when asked for the room of RecordRoom. Logged when there is none
    // (but for a text too large or without room, when the caller asks what was written). The
    // document is let go once written: the text stands in for it.
    QByteArray serialize(Written *written = nullptr);

private:
    // The elements of the document this program's changes write (see Written), and their nodes
    // with the elements around them.
    QList<QDomElement> changingElements(int *nodes);

    QByteArray m_text; // the text read, while no document is built
    QDomDocument m_doc;
    QString m_prolog; // the document type and what stands around it, as read; null for none
    QString m_error;
    bool m_usable = false;
    bool m_mended = false;
    bool m_lacksRoom = false;
    bool m_proven = false;
    QByteArray m_vouchedBy;
};

// The date text of records: "2024-01-31T09:05:00Z" (UTC).
QString recordDateText(qint64 secondsSinceEpoch);
qint64 parseRecordDate(const QString &text); // 0 when it does not parse

// Library-namespace element helpers.
QDomElement firstChildElement(const QDomNode &parent, const QString &ns, const QString &local);
QDomElement ensureChildElement(QDomDocument &doc, QDomElement parent, const QString &local);
// Replaces the element's children by one text node: the text without what XML cannot hold (in
// a CDATA section when it is only white space, so that it reads back).
void replaceText(QDomDocument &doc, QDomElement element, const QString &text);
// The text without the characters XML 1.0 cannot hold (control characters other than tab,
// line feed and carriage return; U+FFFE and U+FFFF; surrogates that are not a pair), so that
// whatever a record is given, it reads back.
QString xmlSafeText(const QString &text);

// A tag name reduced for use as a file-name stem (before making it unique).
QString tagFileStem(const QString &tagName);
// The last path segment of a URL, unescaped, up to its first "."; without separators.
QString contentFileStem(const QString &url);

class ContentRecordImpl : public dplib::ContentRecord
{
public:
    // From a record file.
    ContentRecordImpl(LibraryImpl *library, const QString &name, const QByteArray &text);
    // Made here for a content URL, as a copy of source when given.
    ContentRecordImpl(LibraryImpl *library, const QString &name, const QString &contentUrl,
        dplib::ContentRecord *source);

    RecordState &state() { return m_state; }
    void reload(const QByteArray &text, bool roomNeeded = true);
    void refuse(const QString &error) { m_state.refuse(error); }
    QDomDocument document() { return m_state.document(); }

    int getInterfaceID() override { return dp::IID_ContentRecord; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dplib::Library *getLibrary() override;
    dp::String getMetadata(const dp::String &name) override;
    void setMetadata(const dp::String &name, const dp::String &value) override;
    std::int64_t getAddedDate() override;
    std::int64_t getLastReadDate() override;
    dp::String getLastReadBookmark() override;
    void setLastRead(const dp::String &bookmark) override;
    dp::String getPrivateData(const dp::String &ns, const dp::String &key) override;
    void setPrivateData(
        const dp::String &ns, const dp::String &key, const dp::String &value) override;
    dp::String getContentURL() override;
    dp::String getThumbnailURL() override;
    void thumbnailChanged() override;
    dp::String getAnnotationURL() override;
    void annotationChanged() override;
    bool hasTag(dplib::ContentTag *tag) override;
    void addTag(dplib::ContentTag *tag) override;
    void removeTag(dplib::ContentTag *tag) override;
    std::vector<dp::ref<dplib::ContentTag>> getTags() override;

private:
    void markChanged();
    QString sideFileUrl(const char *folder, const char *suffix) const;

    RecordState m_state;
};

class ContentTagImpl : public dplib::ContentTag
{
public:
    ContentTagImpl(LibraryImpl *library, const QString &name, const QByteArray &text);
    // New tag with that id; a copy of source's document when given.
    ContentTagImpl(LibraryImpl *library, const QString &id, dplib::ContentTag *source = nullptr);

    RecordState &state() { return m_state; }
    void reload(const QByteArray &text, bool roomNeeded = true);
    // Keeps the tag's id.
    void refuse(const QString &error) { m_state.refuse(error); }
    QString tagId() const { return m_id; }
    QDomDocument document() { return m_state.document(); }

    int getInterfaceID() override { return dp::IID_TagRecord; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dplib::Library *getLibrary() override;
    dp::String getMetadata(const dp::String &name) override;
    void setMetadata(const dp::String &name, const dp::String &value) override;
    dp::String getTagID() override;
    dp::ref<dplib::ContentTag> getParentTag() override;
    dp::String getPrivateData(const dp::String &ns, const dp::String &key) override;
    void setPrivateData(
        const dp::String &ns, const dp::String &key, const dp::String &value) override;

private:
    void markChanged();
    void readId();

    RecordState m_state;
    QString m_id;
};

} // namespace devices
