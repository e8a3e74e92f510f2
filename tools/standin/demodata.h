#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The demo library's fixed data: one company, its natures (one per country), their states and
// provinces, the libraries with their patrons and stock, a catalogue of a few hundred documents,
// a category tree and featured channels. Everything is made by code from fixed word lists, so
// every run (and every test) sees the same catalogue.
//
// For trying the program by hand: company key "nimbo"; natures "nimbo-us" and "nimbo-ca";
// libraries 1001 to 1004 (US) and 2001 to 2003 (Canada). Each library has four patrons whose
// card numbers are the library id followed by 0001 to 0004 and whose PIN is that last digit
// four times (card 10010002, PIN 2222). Library 1004 asks for no PIN, 1003 keeps no loan
// history, 2003 has no creation date. Documents are "doc-0001" to "doc-0300"; from "doc-0101"
// on, about one owned book in six is out on loan to other readers in each library.
namespace demo {

// Document attribute keys of the platform's schema that the demo catalogue fills.
namespace attr {
inline constexpr char Author[] = "20514d7d-7591-49a4-a62d-f5c02a8f5edd";
inline constexpr char Title[] = "65534960-94f7-4cb8-b473-d2ce34740f44";
inline constexpr char Subtitle[] = "a95ae1a4-23d6-4f99-a306-4c64c0d8b1ea";
inline constexpr char Publisher[] = "8af805fc-27c2-4753-af4e-24f8e680bfff";
inline constexpr char Year[] = "264a88e1-62df-4291-95bd-e1c8ae3ed544";
inline constexpr char Isbn[] = "86bd46fb-33b9-44e7-8887-c083d8f73699";
inline constexpr char Language[] = "c5c0941e-dfe6-4ee4-a6e4-525d0aa6154b";
inline constexpr char Genre[] = "3cb93a1d-7191-4db1-82dd-84e7eef02989";
inline constexpr char PrimaryCategoryId[] = "cdc93ba7-9461-41fa-b3e5-7f5d3e14e354";
inline constexpr char Description[] = "f312e645-a3c9-46a9-b7ca-fce072a1cd65";
inline constexpr char Size[] = "5f254a1a-4c36-4dbf-9afe-6ae6b1f53466";
inline constexpr char NumberOfPages[] = "44cc1c3a-2313-44ce-924f-4a486e2e8d8f";
inline constexpr char AvailableAsPdf[] = "223eb465-4cd9-4ae4-8253-8d03f14f47d4";
inline constexpr char AvailableAsEpub[] = "9ce2d40f-d0b8-42e9-a564-7f7c61a6daba";
inline constexpr char BookStatus[] = "2f02429a-4102-4990-a6a4-1eb96b8a2a48";
inline constexpr char AvailableAsMp3[] = "23f1ae57-76af-4bbf-ad11-74f058124fa1";
inline constexpr char Narrator[] = "1d5a57aa-4c18-402e-9dbf-0dad6db5ad2d";
inline constexpr char Duration[] = "ac225e8c-acdd-4979-b4e3-c3cfd22ccf51";
inline constexpr char AgeRestricted[] = "a0c1acf5-49b2-4231-ab0b-28f8470a9eb7";
} // namespace attr

// Search-source keys: where to look, and what kind of book.
namespace source {
inline constexpr char LibraryStock[] = "com.zandrel.archive.search.sources.local.librarystock";
inline constexpr char CanLoan[] = "com.zandrel.archive.search.sources.local.can_loan";
inline constexpr char Shop[] = "com.zandrel.archive.search.sources.local.shop";
inline constexpr char Ebook[] = "com.zandrel.archive.search.contenttype.ebook";
inline constexpr char Audiobook[] = "com.zandrel.archive.search.contenttype.audiobook";
} // namespace source

struct Nature
{
    QString id; // the nature id that sign-in and the library calls send
    QString homeCountry;
    QString displayName;
};

struct State
{
    QString natureId;
    QString abbreviation;
    QString name;
};

struct Patron
{
    QString card;
    QString pin;
    QString firstName;
    QString lastName;
    QString email; // empty: the patron has given no address
    bool emailVerified = false;
    bool notifyOnReservation = false;
};

struct Library
{
    QString id;
    QString natureId;
    QString state;
    QString city;
    QString countryCode;
    QString name;
    QString urlName;
    QString twitterFeedID;
    bool hasImage = true;
    bool patronPin = true;
    bool allowGlobalCatalogSearch = false;
    bool allowPhysicalDocumentSearch = false;
    bool allowDocumentSale = false;
    bool supportsLoanHistory = true;
    int maxLoanedDocuments = 5;
    int maxHeldDocuments = 5;
    int loanDays = 14;
    int reservationDays = 3;
    qint64 created = -1; // milliseconds since the epoch; -1 leaves "created" out of the record
    QList<Patron> patrons;
    QHash<QString, int> copies; // document id -> copies the library owns (absent: none)
    // document id -> copies out on loan to readers who are not demo patrons; they never come
    // back, so those books can only be held
    QHash<QString, int> lentElsewhere;
};

struct Document
{
    QString id;
    QString masterId;
    QString title;
    QString subtitle;
    QString author;
    QString publisher;
    QString year;
    QString isbn;
    QString language;
    QString narrator; // audiobooks only
    QString duration; // audiobooks only, milliseconds as text
    QString format; // "EPUB", "PDF" or "MP3"
    QString categoryId; // a leaf of the category tree
    QString description;
    uint size = 0;
    int pages = 0;
    int votes = 0;
    int stars = 0;
    bool ageRestricted = false;
    bool coverless = false; // no cover, besides every thirteenth document

    bool isAudiobook() const { return format == QLatin1String("MP3"); }
};

struct Category
{
    QString id;
    QString name;
    QString parentId; // empty for a root
};

struct Channel
{
    QString id;
    QString presentationId;
    QString affiliateId;
    QString name;
    QString description;
    qint64 created = 0;
    QStringList documentIds;
};

struct DemoData
{
    QString companyKey;
    QString companyName;
    QList<Nature> natures;
    QList<State> states;
    QList<Library> libraries;
    QList<Document> documents;
    QList<Category> categories;
    QList<Channel> channels;

    // The same data on every call.
    static DemoData make();

    int libraryIndex(const QString &id) const;
    int documentIndex(const QString &id) const;
    int categoryIndex(const QString &id) const;
    const Nature *nature(const QString &id) const;
};

} // namespace demo
