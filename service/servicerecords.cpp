/*
 * Gives typed, read-only access to the JSON records the service returns, each held as a variant
 * map. Every accessor reads one key or dotted path through the record's typed getters, and the
 * static to* helpers turn the raw variant into text, numbers, lists or date-times. Those helpers
 * turn odd input into a fixed result: wrong types give empty values, numbers are clamped and nulls
 * give empty text or the epoch. Several records keep a derived list in a member that is filled on
 * the first call and returned from then on.
 */
#include "servicerecords.h"

#include "documentattributes.h"
#include "jsoncodec.h"
#include "korvaneinterface.h"

#include <QDate>
#include <QTime>

#include <cmath>
#include <limits>

namespace {

// Rounds a JSON number into [low, high] without the undefined behaviour of an out-of-range
// floating-point cast.
template <typename Int> Int roundedWithin(double d)
{
    // NaN has no nearest integer, and every comparison with it is false, so without this it would
    // reach the cast below.
    if (std::isnan(d))
        return 0;
    // std::round rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    const double r = std::round(d);
    // The bounds are compared as doubles: roundedWithin<int>(3e9) gives 2147483647, and
    // roundedWithin<uint>(-1.0) gives 0 rather than wrapping.
    if (r <= double(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    // Using >= matters for qint64: its maximum becomes 2^63 as a double, which is already out of
    // range for the cast, so that value must clamp too.
    if (r >= double(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(r);
}

// JSON numbers come as doubles, so only these go through rounding; integer variants use QVariant's
// own conversion.
bool isNumber(const QVariant &value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// The attribute row is turned into its key path by documentAttributeKeyPath, so attributes are
// read by path and not by a fixed member name.
QString attributeText(const WSTRecord &record, int row)
{
    return record.textAt(documentAttributeKeyPath(row));
}

// These settings keys contain dots of their own, so notificationEmail and the reservation setting
// look them up whole in the settings map, not as paths.
const QString notifyEmailKey
    = QStringLiteral("com.zandrel.user.settings.messaging.getEmail.notify-email");
const QString pendingEmailKey = QStringLiteral("patron.email.pending");
const QString reservationCreatedKey
    = QStringLiteral("com.zandrel.user.settings.messaging.getEmail.reservation-created-email");

} // namespace

// --- WSTRecord ---------------------------------------------------------------------------------

QVariant WSTRecord::valueAtKeyPath(const QString &path) const
{
    // The path is resolved against a variant built from the whole map, on each call.
    return ::valueAtKeyPath(path, QVariant(toMap()));
}

QString WSTRecord::toText(const QVariant &value)
{
    // A value that isNullValue reports as null gives an empty text.
    if (isNullValue(value))
        return QString();
    return value.toString();
}

int WSTRecord::toInt(const QVariant &value)
{
    // A double such as 2.6 gives 3, and 1e12 gives 2147483647; any other type uses
    // QVariant::toInt, which gives 0 when it cannot convert.
    if (isNumber(value))
        return roundedWithin<int>(value.toDouble());
    return value.toInt();
}

uint WSTRecord::toUInt(const QVariant &value)
{
    // A negative double clamps to 0, so -3.0 gives 0 and not a large unsigned number.
    if (isNumber(value))
        return roundedWithin<uint>(value.toDouble());
    return value.toUInt();
}

bool WSTRecord::toBool(const QVariant &value)
{
    // This is QVariant's own conversion, so a nonzero number also counts as true.
    return value.toBool();
}

QVariantMap WSTRecord::toVariantMap(const QVariant &value)
{
    // Only maps and hashes are converted; a list, a text or a null gives an empty map.
    if (value.typeId() != QMetaType::QVariantMap && value.typeId() != QMetaType::QVariantHash)
        return QVariantMap();
    return value.toMap();
}

QVariantList WSTRecord::toVariantList(const QVariant &value)
{
    // QVariant would turn a text into a list of its characters.
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return QVariantList();
    return value.toList();
}

QStringList WSTRecord::toStringList(const QVariant &value)
{
    QStringList texts;
    // Anything that is not a list gives no elements, so the result is empty; each element goes
    // through toString, so the number 5 becomes "5".
    const QVariantList elements = toVariantList(value);
    texts.reserve(elements.size());
    for (const QVariant &element : elements)
        texts.append(element.toString());
    return texts;
}

QDateTime WSTRecord::toDateTime(const QVariant &value)
{
    // Starting at 0 means a null value gives the epoch.
    qint64 msecs = 0;
    if (isNumber(value))
        msecs = roundedWithin<qint64>(value.toDouble());
    else if (!isNullValue(value))
        msecs = value.toLongLong();
    // The milliseconds are read as time since the epoch and shown as a local date-time.
    QDateTime dateTime = QDateTime::fromMSecsSinceEpoch(msecs);
    if (!dateTime.isValid()) // beyond what a date-time can hold
        dateTime = QDateTime::fromMSecsSinceEpoch(0);
    return dateTime;
}

// --- WSTDocument -------------------------------------------------------------------------------

QString WSTDocument::documentID() const
{
    return textAt(QStringLiteral("documentID"));
}
QString WSTDocument::documentMasterID() const
{
    return textAt(QStringLiteral("documentMasterID"));
}
QString WSTDocument::displayName() const
{
    return textAt(QStringLiteral("displayName"));
}
QString WSTDocument::formatName() const
{
    return textAt(QStringLiteral("format.name"));
}
int WSTDocument::numberOfVotes() const
{
    return intAt(QStringLiteral("numberOfVotes"));
}

int WSTDocument::rating() const
{
    // The star count is clamped to 0..5: 7 gives 5, and -1 gives 0.
    return qBound(0, intAt(QStringLiteral("cumulativeVotes.stars")), 5);
}

QVariantMap WSTDocument::userProperties() const
{
    return mapAt(QStringLiteral("userProperties"));
}
QString WSTDocument::title() const
{
    return attributeText(*this, AttrTitle);
}
QString WSTDocument::subtitle() const
{
    return attributeText(*this, AttrSubtitle);
}
QString WSTDocument::author() const
{
    return attributeText(*this, AttrAuthor);
}
QString WSTDocument::publisher() const
{
    return attributeText(*this, AttrPublisher);
}
QString WSTDocument::year() const
{
    return attributeText(*this, AttrYear);
}
QString WSTDocument::description() const
{
    return attributeText(*this, AttrDescription);
}
uint WSTDocument::size() const
{
    // The size is read at the attribute's path as an unsigned number, not as text.
    return uintAt(documentAttributeKeyPath(AttrSize));
}
QString WSTDocument::bookStatus() const
{
    return attributeText(*this, AttrBookStatus);
}

bool WSTDocument::isBorrowable() const
{
    const QString status = bookStatus();
    // Only these two statuses count, compared as exact text; an empty or unknown status is not
    // borrowable.
    return status == QLatin1String(BookStatus::CanLoan)
        || status == QLatin1String(BookStatus::Reservation);
}

// The attributes map is copied, its book-status entry is set to a null variant and the map is
// written back, so the other attributes stay as they were. If "attributes" was not a map, it is
// replaced by a map holding only that entry.
void WSTDocument::resetBookStatus()
{
    const QString key = QStringLiteral("attributes");
    QVariantMap attributes = toVariantMap(value(key));
    attributes.insert(documentAttributeGuid(AttrBookStatus), QVariant());
    insert(key, attributes);
}

bool isSameDocument(const WSTDocument &a, const WSTDocument &b)
{
    // Only documentID is compared, so two records of one document with different fields still
    // count as the same document.
    return a.documentID() == b.documentID();
}

// --- WSTAddress --------------------------------------------------------------------------------

QString WSTAddress::countryCode() const
{
    return textAt(QStringLiteral("countryCode"));
}
QString WSTAddress::state() const
{
    return textAt(QStringLiteral("state"));
}
QString WSTAddress::city() const
{
    return textAt(QStringLiteral("city"));
}

QString WSTAddress::countryName() const
{
    // The name is looked up through the KorvaneInterface instance on every call; nothing is cached
    // here.
    return KorvaneInterface::instance()->countryName(countryCode());
}

// --- WSTLibrary --------------------------------------------------------------------------------

QString WSTLibrary::ID() const
{
    return textAt(QStringLiteral("ID"));
}
QString WSTLibrary::name() const
{
    return textAt(QStringLiteral("name"));
}
QString WSTLibrary::url() const
{
    return textAt(QStringLiteral("url"));
}
QString WSTLibrary::urlName() const
{
    return textAt(QStringLiteral("urlName"));
}
QString WSTLibrary::supportUrl() const
{
    return textAt(QStringLiteral("supportUrl"));
}
QString WSTLibrary::supportEmail() const
{
    return textAt(QStringLiteral("supportEmail"));
}
QString WSTLibrary::twitterFeedID() const
{
    return textAt(QStringLiteral("twitterFeedID"));
}
bool WSTLibrary::hasImage() const
{
    return boolAt(QStringLiteral("hasImage"));
}
bool WSTLibrary::patronPin() const
{
    return boolAt(QStringLiteral("patronPin"));
}

bool WSTLibrary::allowGlobalCatalogSearch() const
{
    return boolAt(QStringLiteral("allowGlobalCatalogSearch"));
}

bool WSTLibrary::allowPhysicalDocumentSearch() const
{
    return boolAt(QStringLiteral("allowPhysicalDocumentSearch"));
}

bool WSTLibrary::allowDocumentSale() const
{
    return boolAt(QStringLiteral("allowDocumentSale"));
}

bool WSTLibrary::supportsLoanHistory() const
{
    return boolAt(QStringLiteral("supportsLoanHistory"));
}

int WSTLibrary::maxLoanedDocuments() const
{
    return intAt(QStringLiteral("maxLoanedDocuments"));
}
int WSTLibrary::maxHeldDocuments() const
{
    return intAt(QStringLiteral("maxHeldDocuments"));
}
int WSTLibrary::maxLoanTime() const
{
    return intAt(QStringLiteral("maxLoanTime.amount"));
}

int WSTLibrary::maxHoldReservationTime() const
{
    return intAt(QStringLiteral("maxHoldReservationTime.amount"));
}

QDateTime WSTLibrary::created() const
{
    const QVariant value = valueAtKeyPath(QStringLiteral("created"));
    // A missing or null creation time gives this fixed local date-time instead of the epoch that
    // toDateTime would give.
    if (isNullValue(value))
        return QDateTime(QDate(2011, 1, 1), QTime(0, 0), Qt::LocalTime);
    return toDateTime(value);
}

WSTAddress WSTLibrary::address() const
{
    // The address is built from the nested map; when it is missing, mapAt gives the address an
    // empty map.
    return WSTAddress(mapAt(QStringLiteral("address")));
}

QStringList WSTLibrary::shelvesSearchSources() const
{
    // Each kind of search has its own list under searchSources.<KIND>.searchSources; this one
    // reads SHELVES.
    return stringListAt(QStringLiteral("searchSources.SHELVES.searchSources"));
}

QStringList WSTLibrary::categoriesSearchSources() const
{
    return stringListAt(QStringLiteral("searchSources.CATEGORIES.searchSources"));
}

QStringList WSTLibrary::searchSearchSources() const
{
    return stringListAt(QStringLiteral("searchSources.SEARCH.searchSources"));
}

QStringList WSTLibrary::vaultSearchSources() const
{
    return stringListAt(QStringLiteral("searchSources.VAULT.searchSources"));
}

// --- Branches, states, natures, company --------------------------------------------------------

QString WSTLibraryBranch::name() const
{
    return textAt(QStringLiteral("name"));
}
QString WSTLibraryBranch::libraryID() const
{
    return textAt(QStringLiteral("libraryID"));
}

QString WSTState::abbreviation() const
{
    return textAt(QStringLiteral("abbreviation"));
}

QString WSTNature::name() const
{
    return textAt(QStringLiteral("name"));
}
QString WSTNature::homeCountry() const
{
    return textAt(QStringLiteral("homeCountry"));
}

QString WSTNature::homeCountryName() const
{
    return KorvaneInterface::instance()->countryName(homeCountry());
}

QList<WSTNature> WSTCompany::natures() const
{
    // The cache is filled only while it is empty, so a record without natures reads the array
    // again on each call.
    if (m_natures.isEmpty()) {
        const QVariantList elements = toVariantList(value(QStringLiteral("natures")));
        for (const QVariant &element : elements) {
            const WSTNature nature(toVariantMap(element));
            // Natures are stored under their home country's name, looked up for each element as it
            // is read.
            m_natures.insert(nature.homeCountryName(), nature);
        }
    }
    return m_natures.values();
}

// --- WSTUser -----------------------------------------------------------------------------------

QString WSTUser::email() const
{
    return textAt(QStringLiteral("EMail"));
}
bool WSTUser::emailVerified() const
{
    return boolAt(QStringLiteral("emailVerified"));
}
QVariantMap WSTUser::settings() const
{
    return mapAt(QStringLiteral("settings"));
}

QString WSTUser::notificationEmail() const
{
    // The settings keys hold dots of their own, so they are looked up whole, not as paths.
    const QVariantMap s = settings();
    // The notification address is preferred; the pending address is used only when that one is
    // empty or null.
    const QString email = toText(s.value(notifyEmailKey));
    if (!email.isEmpty())
        return email;
    return toText(s.value(pendingEmailKey));
}

bool WSTUser::notifyOnReservationCreated() const
{
    // A missing key gives false; hasReservationCreatedSetting tells a missing setting apart from
    // one set to false.
    return toBool(settings().value(reservationCreatedKey));
}

bool WSTUser::hasReservationCreatedSetting() const
{
    return settings().contains(reservationCreatedKey);
}

// --- Loans, history, holds, reservations, wishes -----------------------------------------------

WSTDocument WSTDocumentLoanRecord::document() const
{
    return WSTDocument(mapAt(QStringLiteral("document")));
}

QString WSTDocumentLoanRecord::catalogDocumentID() const
{
    return textAt(QStringLiteral("catalogDocumentID"));
}

QDateTime WSTDocumentLoanRecord::loanDate() const
{
    return dateTimeAt(QStringLiteral("loanDate.time"));
}

QDateTime WSTDocumentLoanRecord::dueDate() const
{
    return dateTimeAt(QStringLiteral("dueDate.time"));
}

QString WSTDocumentLoanHistoryEntry::documentID() const
{
    return textAt(QStringLiteral("documentID"));
}

QDateTime WSTDocumentLoanHistoryEntry::loanDate() const
{
    return dateTimeAt(QStringLiteral("loanDate.time"));
}

QDateTime WSTDocumentLoanHistoryEntry::returnDate() const
{
    return dateTimeAt(QStringLiteral("returnDate.time"));
}

int WSTDocumentLoanHistory::totalCount() const
{
    return intAt(QStringLiteral("totalCount"));
}

QMap<QString, WSTDocument> WSTDocumentLoanHistory::documents() const
{
    // The cache is filled only while it is empty, so a history with no documents reads the map
    // again on each call.
    if (m_documents.isEmpty()) {
        // Keyed by document id, as the platform sends them.
        const QVariantMap documents = mapAt(QStringLiteral("documents"));
        for (auto it = documents.cbegin(); it != documents.cend(); ++it)
            m_documents.insert(it.key(), WSTDocument(toVariantMap(it.value())));
    }
    return m_documents;
}

QList<WSTDocumentLoanHistoryEntry> WSTDocumentLoanHistory::entries() const
{
    // Entries are cached the same way: an empty list is read again on the next call.
    if (m_entries.isEmpty())
        m_entries = recordListFromVariant<WSTDocumentLoanHistoryEntry>(
            valueAtKeyPath(QStringLiteral("entries")));
    return m_entries;
}

WSTDocument WSTDocumentHoldQueueEntry::document() const
{
    return WSTDocument(mapAt(QStringLiteral("document")));
}

QDateTime WSTDocumentHoldQueueEntry::creationDate() const
{
    return dateTimeAt(QStringLiteral("creationDate.time"));
}

QDateTime WSTDocumentHoldQueueEntry::guaranteedAvailabilityDate() const
{
    return dateTimeAt(QStringLiteral("guaranteedAvailabilityDate.time"));
}

WSTDocument WSTDocumentReservation::document() const
{
    return WSTDocument(mapAt(QStringLiteral("document")));
}

QDateTime WSTDocumentReservation::creationDate() const
{
    return dateTimeAt(QStringLiteral("creationDate.time"));
}

QDateTime WSTDocumentReservation::expirationDate() const
{
    return dateTimeAt(QStringLiteral("expirationDate.time"));
}

WSTDocument WSTWishListEntry::document() const
{
    return WSTDocument(mapAt(QStringLiteral("document")));
}

QDateTime WSTWishListEntry::creationDate() const
{
    return dateTimeAt(QStringLiteral("creationDate.time"));
}

// --- Messages ----------------------------------------------------------------------------------

QString WSTMessage::ID() const
{
    return textAt(QStringLiteral("ID"));
}
QString WSTMessage::subject() const
{
    return textAt(QStringLiteral("subject"));
}
QString WSTMessage::text() const
{
    return textAt(QStringLiteral("text"));
}
QString WSTMessage::type() const
{
    return textAt(QStringLiteral("type"));
}
bool WSTMessage::isArchived() const
{
    return boolAt(QStringLiteral("archived"));
}
bool WSTMessage::isRead() const
{
    return boolAt(QStringLiteral("read"));
}

QVariantList WSTMessage::properties() const
{
    // Gives exactly two elements in a fixed order, the documents text and then the expiration
    // date-time, whatever the properties hold.
    return { textAt(QStringLiteral("properties.documents")),
        dateTimeAt(QStringLiteral("properties.expirationDate")) };
}

// --- Featured channels, categories, search -----------------------------------------------------

QString WSTContentPresentation::ID() const
{
    return textAt(QStringLiteral("ID"));
}

QString WSTContentPresentation::presentationID() const
{
    return textAt(QStringLiteral("presentationID"));
}

QString WSTContentPresentation::affiliateID() const
{
    return textAt(QStringLiteral("affiliateID"));
}
QString WSTContentPresentation::displayName() const
{
    return textAt(QStringLiteral("displayName"));
}
QString WSTContentPresentation::description() const
{
    return textAt(QStringLiteral("description"));
}
int WSTContentPresentation::size() const
{
    return intAt(QStringLiteral("size"));
}
bool WSTContentPresentation::isActive() const
{
    return boolAt(QStringLiteral("active"));
}

QDateTime WSTContentPresentation::creationTime() const
{
    return dateTimeAt(QStringLiteral("creationTime"));
}

QString WSTContentCategory::ID() const
{
    return textAt(QStringLiteral("ID"));
}
QString WSTContentCategory::name() const
{
    return textAt(QStringLiteral("name"));
}
int WSTContentCategory::size() const
{
    return intAt(QStringLiteral("size"));
}
int WSTContentCategory::subtreeSize() const
{
    return intAt(QStringLiteral("subtreeSize"));
}

QStringList WSTContentCategory::documentsIDs() const
{
    // Cached on the first call; an empty list is read again on the next call.
    if (m_documentsIDs.isEmpty())
        m_documentsIDs = stringListAt(QStringLiteral("documentsIDs"));
    return m_documentsIDs;
}

QString WSTSearchDocumentResult::udid() const
{
    return textAt(QStringLiteral("sourceSpecificProperties.udid"));
}

QString WSTSearchDocumentResultList::searchID() const
{
    return textAt(QStringLiteral("searchID"));
}
bool WSTSearchDocumentResultList::hasMore() const
{
    return boolAt(QStringLiteral("hasMore"));
}

int WSTSearchDocumentResultList::totalNumberOfResults() const
{
    return intAt(QStringLiteral("totalNumberOfResults"));
}

int WSTSearchDocumentResultList::numberOfResults() const
{
    return intAt(QStringLiteral("numberOfResults"));
}

QList<WSTSearchDocumentResult> WSTSearchDocumentResultList::results() const
{
    // The cache is reread whenever its size differs from the reported count: if numberOfResults
    // says 10 but the array holds 8, every call reads the array again.
    if (m_results.size() != numberOfResults())
        m_results = recordListFromVariant<WSTSearchDocumentResult>(
            valueAtKeyPath(QStringLiteral("results")));
    return m_results;
}
