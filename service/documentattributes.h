#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The platform keeps a document's descriptive data in its "attributes" object, keyed by GUIDs
// that the platform's schema fixes. The table below carries that schema; the row numbers are
// fixed and are used as they stand by callers, the QML views and the server sort keys.
enum DocumentAttribute : int {
    AttrDefaultAttributes = 0,
    AttrBookAttributes = 1,
    AttrArticalAttributes = 2,
    AttrChapterProceedingAttributes = 3,
    AttrBrandedDocuments = 4,
    AttrImportedDocumentAttributes = 5,
    AttrSynctoolAttributes = 6,
    AttrFeedAttributes = 7,
    AttrTaxonomyAttributes = 8,
    AttrPromotionalMeterialAttributes = 9,
    AttrAdobeAttributes = 10,
    AttrCommercialAttributes = 11,
    AttrPrice = 12,
    AttrCurrency = 13,
    AttrTaxGroup = 14,
    AttrPrice_Br = 15,
    AttrCommercialAttributes_Br = 16,
    AttrCurrency_Br = 17,
    AttrTaxGroup_Br = 18,
    AttrPrice_De = 19,
    AttrCommercialAttributes_De = 20,
    AttrCurrency_De = 21,
    AttrTaxGroup_De = 22,
    AttrPrice_Hu = 23,
    AttrCommercialAttributes_Hu = 24,
    AttrCurrency_Hu = 25,
    AttrTaxGroup_Hu = 26,
    AttrAuthor = 27,
    AttrTitle = 28,
    AttrSubtitle = 29,
    AttrNote = 30,
    AttrDate = 31,
    AttrAbstract = 32,
    AttrStatus = 33,
    AttrUrl = 34,
    AttrTexType = 35,
    AttrKey = 36,
    AttrNatures = 37,
    AttrEditor = 38,
    AttrPublisher = 39,
    AttrLocation = 40,
    AttrYear = 41,
    AttrIsbn = 42,
    AttrTranslator = 43,
    AttrLanguage = 44,
    AttrBinding = 45,
    AttrEdition = 46,
    AttrSeries = 47,
    AttrOrganization = 48,
    AttrGenre = 49,
    AttrVolume = 50,
    AttrNumber = 51,
    AttrImprint = 52,
    AttrTradetype = 53,
    AttrJournal = 54,
    AttrPages = 55,
    AttrChapter = 56,
    AttrBookConference = 57,
    AttrProvider = 58,
    AttrProviderLogoUrl = 59,
    AttrProviderLogoLinkUrl = 60,
    AttrProviderLinkUrl = 61,
    AttrProviderAnnouncement = 62,
    AttrProviderFlags = 63,
    AttrImporterOrganization = 64,
    AttrImporter = 65,
    AttrImporterVersion = 66,
    AttrImporterData = 67,
    AttrSyncID = 68,
    AttrFeedUrl = 69,
    AttrGuid = 70,
    AttrComments = 71,
    AttrSummary = 72,
    AttrRfc = 73,
    AttrPrimaryCategoryId = 74,
    AttrPrimaryCategoryDiscoveredId = 75,
    AttrSecondaryCategoryId = 76,
    AttrSecondaryCategoryDiscoveredId = 77,
    AttrTertiaryCategoryId = 78,
    AttrTertiaryCategoryDiscoveredId = 79,
    AttrDescription = 80,
    AttrExtract = 81,
    AttrAuthorBiography = 82,
    AttrReview = 83,
    AttrVideo = 84,
    AttrAudio = 85,
    AttrWebSite = 86,
    AttrSize = 87,
    AttrNumberOfPages = 88,
    AttrAvailableAsPdf = 89,
    AttrAvailableAsPdfMobile = 90,
    AttrAvailableAsEpub = 91,
    AttrAvailableWithoutDrm = 92,
    AttrAvailableWithAdobeDrm = 93,
    AttrUserDiscount = 94,
    AttrFulfillmentTokenId = 95,
    AttrBookStatus = 96,
    AttrAvailableAsMp3 = 97,
    AttrNarrator = 98,
    AttrDuration = 99,
    AttrAgeRestricted = 100,
};

constexpr int documentAttributeCount = 102;
// Rows 0 to 100 have a name; the last row is carried for the schema only.
constexpr int namedDocumentAttributeCount = 101;

// GUID text of each row, lower-case 8-4-4-4-12 form.
extern const char *const documentAttributeGuids[documentAttributeCount];

// Name of each named row, as used after the "attr_" prefix of the QML context properties.
// The spellings are those of the context properties and must not be corrected.
extern const char *const documentAttributeNames[namedDocumentAttributeCount];

// GUID of a row as text; empty for a row outside the table.
QString documentAttributeGuid(int row);

// Key path of a row inside a document record: "attributes." followed by the row's GUID.
QString documentAttributeKeyPath(int row);

// "attr_" followed by the row's name; empty for the unnamed row or a row outside the table.
QString documentAttributeContextPropertyName(int row);

// Every named row as (context property name, GUID text), in row order.
QList<QPair<QString, QString>> documentAttributeContextProperties();

// The values of the BookStatus attribute: the signed-in patron's status for a document.
namespace BookStatus {
constexpr char Loan[] = "LOAN";
constexpr char Expired[] = "EXPIRED";
constexpr char CanLoan[] = "CAN_LOAN";
constexpr char CanWish[] = "CAN_WISH";
constexpr char Wish[] = "WISH";
constexpr char CanHold[] = "CAN_HOLD";
constexpr char Hold[] = "HOLD";
constexpr char Reservation[] = "RESERVATION";
} // namespace BookStatus
