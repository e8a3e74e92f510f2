#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// Service records: every answer of the platform, or element of an answer, is kept as its decoded
// JSON object and read through typed getters by key path. Getters never fail: a missing key, a
// JSON null or a value of another kind gives the empty value of the getter's type. Dates are
// milliseconds since 1970-01-01T00:00:00 UTC and are returned as local date-times.
class WSTRecord : public QVariantMap
{
public:
    WSTRecord() = default;
    explicit WSTRecord(const QVariantMap &map)
        : QVariantMap(map)
    { }

    const QVariantMap &toMap() const { return *this; }

    // The value at a key path ("a.b", "list[0]key"); invalid when any step does not fit.
    QVariant valueAtKeyPath(const QString &path) const;

    QString textAt(const QString &path) const { return toText(valueAtKeyPath(path)); }
    int intAt(const QString &path) const { return toInt(valueAtKeyPath(path)); }
    uint uintAt(const QString &path) const { return toUInt(valueAtKeyPath(path)); }
    bool boolAt(const QString &path) const { return toBool(valueAtKeyPath(path)); }
    QVariantMap mapAt(const QString &path) const { return toVariantMap(valueAtKeyPath(path)); }
    QStringList stringListAt(const QString &path) const
    {
        return toStringList(valueAtKeyPath(path));
    }
    QDateTime dateTimeAt(const QString &path) const { return toDateTime(valueAtKeyPath(path)); }

    // The conversions every getter uses.
    static QString toText(const QVariant &value);
    // Numbers with a fraction round to the nearest integer; numbers beyond the range of the
    // type are held at its bounds.
    static int toInt(const QVariant &value);
    static uint toUInt(const QVariant &value);
    static bool toBool(const QVariant &value);
    static QVariantMap toVariantMap(const QVariant &value);
    // Only a list gives elements; any other value, a text included, gives an empty list.
    static QVariantList toVariantList(const QVariant &value);
    static QStringList toStringList(const QVariant &value);
    // Milliseconds since the epoch as a local date-time; the epoch for a missing, null or
    // unusable value.
    static QDateTime toDateTime(const QVariant &value);
};

// One record of type T per element of a list value; an element that is not an object gives an
// empty record, a value that is not a list an empty list.
template <typename T> QList<T> recordListFromVariant(const QVariant &value)
{
    QList<T> records;
    const QVariantList elements = WSTRecord::toVariantList(value);
    records.reserve(elements.size());
    for (const QVariant &element : elements)
        records.append(T(WSTRecord::toVariantMap(element)));
    return records;
}

#define WST_RECORD_CONSTRUCTORS(Type)                                                              \
public:                                                                                            \
    Type() = default;                                                                              \
    explicit Type(const QVariantMap &map)                                                          \
        : WSTRecord(map)                                                                           \
    { }

// One catalogue document.
class WSTDocument : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTDocument)

public:
    QString documentID() const;
    QString documentMasterID() const;
    QString displayName() const;
    QString formatName() const;
    int numberOfVotes() const;
    // The average stars, held within 0..5.
    int rating() const;
    QVariantMap userProperties() const;

    QString title() const;
    QString subtitle() const;
    QString author() const;
    QString publisher() const;
    QString year() const;
    QString description() const;
    uint size() const;
    QString bookStatus() const;

    // True exactly for the statuses "CAN_LOAN" and "RESERVATION".
    bool isBorrowable() const;

    // Clears the patron's status so that it is fetched again; keeps every other attribute.
    void resetBookStatus();
};

bool isSameDocument(const WSTDocument &a, const WSTDocument &b);

class WSTAddress : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTAddress)

public:
    QString countryCode() const;
    QString state() const;
    QString city() const;
    QString countryName() const;
};

class WSTLibrary : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTLibrary)

public:
    QString ID() const;
    QString name() const;
    QString url() const;
    QString urlName() const;
    QString supportUrl() const;
    QString supportEmail() const;
    QString twitterFeedID() const;
    bool hasImage() const;
    bool patronPin() const;
    bool allowGlobalCatalogSearch() const;
    bool allowPhysicalDocumentSearch() const;
    bool allowDocumentSale() const;
    bool supportsLoanHistory() const;
    int maxLoanedDocuments() const;
    int maxHeldDocuments() const;
    int maxLoanTime() const;
    int maxHoldReservationTime() const;
    // The loan history starts here; a library without a creation date counts from
    // 2011-01-01 00:00 local time.
    QDateTime created() const;
    WSTAddress address() const;
    QStringList shelvesSearchSources() const;
    QStringList categoriesSearchSources() const;
    QStringList searchSearchSources() const;
    QStringList vaultSearchSources() const;
};

class WSTLibraryBranch : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTLibraryBranch)

public:
    QString name() const;
    QString libraryID() const;
};

class WSTState : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTState)

public:
    QString abbreviation() const;
};

// One library network; there is one per country.
class WSTNature : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTNature)

public:
    QString name() const;
    QString homeCountry() const;
    QString homeCountryName() const;
};

class WSTCompany : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTCompany)

public:
    // One nature per displayed country name (the last one wins), sorted by that name.
    QList<WSTNature> natures() const;

private:
    mutable QMap<QString, WSTNature> m_natures;
};

class WSTUser : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTUser)

public:
    QString email() const;
    bool emailVerified() const;
    QVariantMap settings() const;
    // The notify address, else an address that waits for confirmation.
    QString notificationEmail() const;
    bool notifyOnReservationCreated() const;
    bool hasReservationCreatedSetting() const;
};

class WSTDocumentLoanRecord : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTDocumentLoanRecord)

public:
    WSTDocument document() const;
    QString catalogDocumentID() const;
    QDateTime loanDate() const;
    QDateTime dueDate() const;
};

class WSTDocumentLoanHistoryEntry : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTDocumentLoanHistoryEntry)

public:
    QString documentID() const;
    QDateTime loanDate() const;
    QDateTime returnDate() const;
};

// One page of the loan history. The documents and entries are converted once per page, on
// first use, because the list models read them row by row.
class WSTDocumentLoanHistory : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTDocumentLoanHistory)

public:
    int totalCount() const;
    QMap<QString, WSTDocument> documents() const;
    QList<WSTDocumentLoanHistoryEntry> entries() const;

private:
    mutable QMap<QString, WSTDocument> m_documents;
    mutable QList<WSTDocumentLoanHistoryEntry> m_entries;
};

class WSTDocumentHoldQueueEntry : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTDocumentHoldQueueEntry)

public:
    WSTDocument document() const;
    QDateTime creationDate() const;
    QDateTime guaranteedAvailabilityDate() const;
};

class WSTDocumentReservation : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTDocumentReservation)

public:
    WSTDocument document() const;
    QDateTime creationDate() const;
    QDateTime expirationDate() const;
};

class WSTWishListEntry : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTWishListEntry)

public:
    WSTDocument document() const;
    QDateTime creationDate() const;
};

class WSTMessage : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTMessage)

public:
    QString ID() const;
    QString subject() const;
    QString text() const;
    QString type() const;
    bool isArchived() const;
    bool isRead() const;
    // Always two values: the text of "properties.documents", then the date-time of
    // "properties.expirationDate".
    QVariantList properties() const;
};

class WSTContentPresentation : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTContentPresentation)

public:
    QString ID() const;
    QString presentationID() const;
    QString affiliateID() const;
    QString displayName() const;
    QString description() const;
    int size() const;
    bool isActive() const;
    QDateTime creationTime() const;
};

class WSTContentCategory : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTContentCategory)

public:
    QString ID() const;
    QString name() const;
    int size() const;
    int subtreeSize() const;
    QStringList documentsIDs() const;

private:
    mutable QStringList m_documentsIDs;
};

class WSTSearchDocumentResult : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTSearchDocumentResult)

public:
    QString udid() const;
};

class WSTSearchDocumentResultList : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTSearchDocumentResultList)

public:
    QString searchID() const;
    bool hasMore() const;
    int totalNumberOfResults() const;
    int numberOfResults() const;
    // Kept while it holds numberOfResults entries, else rebuilt from "results".
    QList<WSTSearchDocumentResult> results() const;

private:
    mutable QList<WSTSearchDocumentResult> m_results;
};

// Carried by Done signals without being read.
class WSTUserSettingsChangeResult : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTUserSettingsChangeResult)
};

class WSTAuthResult : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTAuthResult)
};

class WSTUserNature : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTUserNature)
};

class WSTDocumentList : public WSTRecord
{
    WST_RECORD_CONSTRUCTORS(WSTDocumentList)

public:
    QList<WSTDocument> documents() const { return m_documents; }

private:
    QList<WSTDocument> m_documents;
};

#undef WST_RECORD_CONSTRUCTORS

// The sign-in result; a plain structure, not a map record.
struct WSTPatronAuthResult
{
    enum PatronAuthResultCode {
        AUTHENTICATION_FAILURE = 0,
        ILS_SERVICE_DOWN = 1,
        SUCCESS = 2,
        UNEXPECTED_ERROR = 3
    };

    QString authenticatedUserName;
    bool success = false;
    PatronAuthResultCode patronAuthResultCode = UNEXPECTED_ERROR;
    QString locale;
    QDateTime timestamp;
    QString token;
};

// Result of an e-mail change; -1 until a result is known.
class WSTEmailChangeResult
{
public:
    enum Code {
        EMAIL_CANNOT_BE_DELETED = 0,
        EMAIL_IN_USE = 1,
        LOCKEDOUT = 2,
        // No platform name maps to 3; the account shows it as an expired password.
        EXPIRED_PASSWORD = 3,
        PASSWORD_MISMATCH = 4,
        SUCCESS = 5,
        SUCCESS_PENDING_CONFIRMATION = 6
    };

    WSTEmailChangeResult() = default;
    WSTEmailChangeResult(int value)
        : m_value(value)
    { }
    operator int() const { return m_value; }
    int value() const { return m_value; }

private:
    int m_value = -1;
};

Q_DECLARE_METATYPE(WSTPatronAuthResult)
Q_DECLARE_METATYPE(WSTDocument)
Q_DECLARE_METATYPE(WSTContentPresentation)
Q_DECLARE_METATYPE(WSTLibrary)
Q_DECLARE_METATYPE(WSTLibraryBranch)
Q_DECLARE_METATYPE(WSTSearchDocumentResult)
Q_DECLARE_METATYPE(WSTSearchDocumentResultList)
Q_DECLARE_METATYPE(WSTDocumentLoanHistory)
Q_DECLARE_METATYPE(WSTDocumentLoanHistoryEntry)
Q_DECLARE_METATYPE(WSTDocumentLoanRecord)
Q_DECLARE_METATYPE(WSTDocumentHoldQueueEntry)
Q_DECLARE_METATYPE(WSTMessage)
Q_DECLARE_METATYPE(WSTContentCategory)
Q_DECLARE_METATYPE(WSTWishListEntry)
Q_DECLARE_METATYPE(WSTAuthResult)
Q_DECLARE_METATYPE(WSTDocumentList)
Q_DECLARE_METATYPE(WSTUser)
Q_DECLARE_METATYPE(WSTUserNature)
Q_DECLARE_METATYPE(WSTEmailChangeResult)
Q_DECLARE_METATYPE(WSTCompany)
Q_DECLARE_METATYPE(WSTUserSettingsChangeResult)
Q_DECLARE_METATYPE(WSTState)
