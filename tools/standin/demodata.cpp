/*
 * Builds a fixed demo data set: two natures with their states, a category tree, 300 documents,
 * four channels, and seven libraries, each with four patrons and a stock of copies. Every value
 * comes from index arithmetic over small name tables instead of randomness, so each call to make()
 * yields the same data. make() orders the steps: categories come before documents, which draw only
 * on leaf categories, and documents come before channels and library stock, which refer to
 * document ids. The index and nature lookups are linear scans that return -1 or nullptr when the
 * id is absent.
 */
#include "demodata.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

namespace demo {

namespace {

// Raising this past 400 would start repeating titles; see the adjective and noun pairing in
// makeDocuments.
constexpr int DocumentCount = 300;

qint64 utcMsecs(int year, int month, int day)
{
    // Midnight UTC, so the value does not depend on the machine's time zone.
    return QDateTime(QDate(year, month, day), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
}

const char *const Adjectives[] = {
    "Silent",
    "Golden",
    "Hidden",
    "Broken",
    "Distant",
    "Crimson",
    "Frozen",
    "Burning",
    "Quiet",
    "Wandering",
    "Forgotten",
    "Endless",
    "Bright",
    "Hollow",
    "Restless",
    "Velvet",
    "Iron",
    "Paper",
    "Northern",
    "Last",
};

const char *const Nouns[] = {
    "Harbor",
    "Garden",
    "Lantern",
    "River",
    "Orchard",
    "Compass",
    "Winter",
    "Kingdom",
    "Meadow",
    "Signal",
    "Station",
    "Mirror",
    "Island",
    "Letter",
    "Forest",
    "Bridge",
    "Tide",
    "Clock",
    "Valley",
    "Voyage",
};

const char *const FirstNames[] = {
    "Ada",
    "Bruno",
    "Clara",
    "Dmitri",
    "Elena",
    "Felix",
    "Greta",
    "Hugo",
    "Ines",
    "Jonas",
    "Keiko",
    "Liam",
    "Mara",
    "Nils",
    "Olga",
    "Pavel",
};

const char *const LastNames[] = {
    "Abernathy",
    "Brightwater",
    "Castellan",
    "Duvall",
    "Eriksen",
    "Fairbanks",
    "Galloway",
    "Holm",
    "Ivers",
    "Jaramillo",
    "Kowalczyk",
    "Lindqvist",
    "Moreau",
    "Nakamura",
    "Okafor",
    "Pruitt",
    "Quill",
    "Rasmussen",
};

const char *const Publishers[] = {
    "Lakeside Press",
    "Ember & Finch",
    "Northlight Books",
    "Harrow House",
    "Blue Heron Publishing",
    "Old Mill Editions",
};

// Half the entries are empty. makeDocuments picks (i*5)%8, which is even for even i, so every
// even-indexed document gets an empty subtitle. For example, i=1 gives index 5, "A Memoir".
const char *const Subtitles[] = {
    "",
    "A Novel",
    "",
    "Stories",
    "",
    "A Memoir",
    "",
    "Second Edition",
};

// Repeated entries weight the pick: four of every six documents get "en".
const char *const Languages[] = { "en", "en", "en", "fr", "en", "es" };

// The array length is taken at compile time, so adding table entries changes every cycle that uses
// count().
template <typename T, size_t N> constexpr int count(const T (&)[N])
{
    return int(N);
}

QList<Category> makeCategories()
{
    return {
        { "cat-fiction", "Fiction", "" },
        { "cat-fiction-mystery", "Mystery", "cat-fiction" },
        { "cat-fiction-scifi", "Science Fiction", "cat-fiction" },
        { "cat-fiction-scifi-space", "Space Opera", "cat-fiction-scifi" },
        { "cat-fiction-scifi-time", "Time Travel", "cat-fiction-scifi" },
        { "cat-fiction-romance", "Romance", "cat-fiction" },
        { "cat-nonfiction", "Non-Fiction", "" },
        { "cat-nonfiction-history", "History", "cat-nonfiction" },
        { "cat-nonfiction-science", "Science", "cat-nonfiction" },
        { "cat-nonfiction-cooking", "Cooking", "cat-nonfiction" },
        { "cat-children", "Children", "" },
        { "cat-children-picture", "Picture Books", "cat-children" },
        { "cat-children-ya", "Young Adult", "cat-children" },
    };
}

// Keeps, in table order, the ids that no category names as parent. Here that is nine ids, for
// example cat-fiction-scifi-space but not cat-fiction-scifi. makeDocuments needs this list to be
// non-empty.
QStringList leafCategories(const QList<Category> &categories)
{
    QStringList leaves;
    for (const Category &c : categories) {
        bool hasChild = false;
        for (const Category &d : categories)
            hasChild = hasChild || d.parentId == c.id;
        if (!hasChild)
            leaves << c.id;
    }
    return leaves;
}

QList<Document> makeDocuments(const QList<Category> &categories)
{
    const QStringList leaves = leafCategories(categories);
    QList<Document> documents;
    documents.reserve(DocumentCount);
    for (int i = 0; i < DocumentCount; ++i) {
        // Example: i=23 gives q=1 and r=3, which is "Broken" with noun (1+9)%20, "Station". Since
        // q is odd, there is no "The", so the title is "Broken Station".
        const int q = i / count(Adjectives);
        const int r = i % count(Adjectives);
        // (r, (q + 3r) mod 20) differs for every i below 400, so every title is unique.
        const QString adjective = QString::fromLatin1(Adjectives[r]);
        const QString noun = QString::fromLatin1(Nouns[(q + 3 * r) % count(Nouns)]);

        Document d;
        // Padded to four digits, so i=0 becomes doc-0001 and the ids sort in index order.
        d.id = QStringLiteral("doc-%1").arg(i + 1, 4, 10, QLatin1Char('0'));
        d.masterId = QStringLiteral("master-%1").arg(i + 1, 4, 10, QLatin1Char('0'));
        d.title = (q % 2 == 0) ? QStringLiteral("The %1 %2").arg(adjective, noun)
                               : QStringLiteral("%1 %2").arg(adjective, noun);
        d.subtitle = QString::fromLatin1(Subtitles[(i * 5) % count(Subtitles)]);
        // The i/16 term shifts the last name each time the 16 first names come round again. For
        // example, i=0 gives Ada Abernathy and i=16 gives Ada Pruitt.
        d.author = QStringLiteral("%1 %2").arg(
            QString::fromLatin1(FirstNames[(i * 7) % count(FirstNames)]),
            QString::fromLatin1(LastNames[(i * 11 + i / 16) % count(LastNames)]));
        d.publisher = QString::fromLatin1(Publishers[(i * 3) % count(Publishers)]);
        d.year = QString::number(1988 + (i * 7) % 38);
        // The number after "978" stays ten digits for all 300 documents: the largest is 1000000000
        // + 299*7919 = 1002367781.
        d.isbn = QStringLiteral("978%1").arg(
            qint64(1000000000) + qint64(i) * 7919, 10, 10, QLatin1Char('0'));
        d.language = QString::fromLatin1(Languages[i % count(Languages)]);
        // Three of every five documents are EPUB; remainder 3 gives MP3 and remainder 4 gives PDF.
        switch (i % 5) {
        case 3:
            d.format = QStringLiteral("MP3");
            break;
        case 4:
            d.format = QStringLiteral("PDF");
            break;
        default:
            d.format = QStringLiteral("EPUB");
        }
        // Spreads documents over the leaf categories; the modulo needs at least one leaf.
        d.categoryId = leaves.at((i * 7 + i / 10) % leaves.size());
        if (d.isAudiobook()) {
            d.narrator = QStringLiteral("%1 %2").arg(
                QString::fromLatin1(FirstNames[(i * 5 + 3) % count(FirstNames)]),
                QString::fromLatin1(LastNames[(i * 13 + 5) % count(LastNames)]));
            // Running times fall between 180 and 1079 minutes. For example, i=3 gives 291 minutes
            // and 51 seconds, which is (291*60+51)*1000 = 17511000 ms.
            const int minutes = 180 + (i * 37) % 900;
            // Milliseconds, as the service sends a running time.
            d.duration = QString::number((qint64(minutes) * 60 + (i * 17) % 60) * 1000);
            // i*1234567 stays within int for i below 300; the size lands between 40 MB and just
            // under 340 MB.
            d.size = uint(40000000 + (i * 1234567) % 300000000);
        } else {
            d.pages = 90 + (i * 29) % 600;
            d.size = d.format == QLatin1String("PDF") ? uint(1500000 + (i * 77777) % 9000000)
                                                      : uint(200000 + (i * 33331) % 3000000);
        }
        d.description
            = QStringLiteral("%1 by %2. A %3 title from %4, first published in %5.")
                  .arg(d.title, d.author,
                      d.isAudiobook() ? QStringLiteral("narrated") : QStringLiteral("much loved"),
                      d.publisher, d.year);
        d.votes = (i * 13) % 50;
        // A document with no votes has no stars; otherwise stars run from 1 to 5. For example, i=0
        // has 0 votes and 0 stars.
        d.stars = d.votes == 0 ? 0 : 1 + (i * 7) % 5;
        // True for i = 0, 23, 46 and so on, starting with doc-0001.
        d.ageRestricted = (i % 23) == 0;
        documents << d;
    }
    return documents;
}

QList<Patron> makePatrons(const QString &libraryId, int libraryNumber, int count)
{
    QList<Patron> patrons;
    for (int n = 1; n <= count; ++n) {
        Patron p;
        // The card is the library id followed by a four-digit n. For example, library 1001 with
        // n=2 gives card 10010002, whose PIN on the next line is 2222.
        p.card = QStringLiteral("%1%2").arg(libraryId).arg(n, 4, 10, QLatin1Char('0'));
        // Four copies of the digit n; this yields digits only while n is at most 9.
        p.pin = QString(4, QLatin1Char(char('0' + n)));
        // The literals 16 and 18 must match the sizes of FirstNames and LastNames.
        p.firstName = QString::fromLatin1(FirstNames[(libraryNumber * 3 + n) % 16]);
        p.lastName = QString::fromLatin1(LastNames[(libraryNumber * 5 + n) % 18]);
        // The last patron of each library has given no address yet.
        if (n < count) {
            p.email
                = QStringLiteral("%1.%2@patrons.example").arg(p.firstName.toLower()).arg(p.card);
            // The second patron's address stays unverified, and only the first patron is notified
            // of reservations.
            p.emailVerified = n != 2;
            p.notifyOnReservation = n == 1;
        }
        patrons << p;
    }
    return patrons;
}

void stockLibrary(Library &library, int libraryNumber, const QList<Document> &documents)
{
    for (int i = 0; i < documents.size(); ++i) {
        // About one in ten documents is not owned (it can only be wished for); most have one
        // copy, so holds and reservations come up quickly.
        const int h = (i * 31 + libraryNumber * 17) % 10;
        // h maps to copies as follows: 0 gives none, 1 to 6 give one, 7 and 8 give two, and 9
        // gives three. For example, library 0 with i=0 gives h=0, so the document is not owned.
        const int copies = h == 0 ? 0 : (h <= 6 ? 1 : (h <= 8 ? 2 : 3));
        if (copies > 0)
            library.copies.insert(documents.at(i).id, copies);
        // The first hundred stay free for the demo patrons' own trials.
        if (copies > 0 && i >= 100 && (i * 7 + libraryNumber) % 6 == 0)
            library.lentElsewhere.insert(documents.at(i).id, copies);
    }
}

QList<Channel> makeChannels(const QList<Document> &documents)
{
    QList<Channel> channels;
    struct ChannelSeed
    {
        const char *name;
        const char *description;
        int step;
        int offset;
        int size;
    };
    const ChannelSeed seeds[] = {
        { "New Arrivals", "Fresh on our digital shelves this month.", 7, 3, 40 },
        { "Staff Picks", "Our librarians' favourite reads.", 11, 5, 30 },
        { "Audiobooks for the Road", "Long listens for long drives.", 5, 3, 30 },
        { "Classics Revisited", "Stories that never go out of print.", 13, 1, 26 },
    };
    int n = 0;
    for (const ChannelSeed &s : seeds) {
        Channel c;
        ++n;
        c.id = QStringLiteral("channel-%1").arg(n);
        c.presentationId = QStringLiteral("presentation-%1").arg(n);
        c.affiliateId = QStringLiteral("affiliate-nimbo");
        c.name = QString::fromLatin1(s.name);
        c.description = QString::fromLatin1(s.description);
        c.created = utcMsecs(2013, n, 10);
        // Walks from the offset by the step until the channel is full or the documents run out.
        // Some channels end short: Classics Revisited (1 step 13) gets 23 of 26, Staff Picks gets
        // 27 of 30, and New Arrivals fills all 40.
        for (int i = s.offset; i < documents.size() && c.documentIds.size() < s.size; i += s.step) {
            // The audiobook channel holds audiobooks only.
            if (s.step == 5 && !documents.at(i).isAudiobook())
                continue;
            c.documentIds << documents.at(i).id;
        }
        channels << c;
    }
    return channels;
}

} // namespace

DemoData DemoData::make()
{
    DemoData data;
    data.companyKey = QStringLiteral("nimbo");
    data.companyName = QStringLiteral("Nimbo Lending");
    data.natures = {
        { "nimbo-us", "US", "Nimbo United States" },
        { "nimbo-ca", "CA", "Nimbo Canada" },
    };
    data.states = {
        { "nimbo-us", "CA", "California" },
        { "nimbo-us", "NY", "New York" },
        { "nimbo-us", "TX", "Texas" },
        { "nimbo-us", "WA", "Washington" },
        { "nimbo-ca", "BC", "British Columbia" },
        { "nimbo-ca", "ON", "Ontario" },
        { "nimbo-ca", "QC", "Quebec" },
    };
    data.categories = makeCategories();
    data.documents = makeDocuments(data.categories);
    data.channels = makeChannels(data.documents);

    struct LibrarySeed
    {
        const char *id;
        const char *nature;
        const char *state;
        const char *city;
        const char *country;
        const char *name;
    };
    const LibrarySeed seeds[] = {
        { "1001", "nimbo-us", "NY", "Hudson Falls", "US", "Hudson Falls Public Library" },
        { "1002", "nimbo-us", "NY", "Elm Ridge", "US", "elm ridge community library" },
        { "1003", "nimbo-us", "CA", "Sierra Vista", "US", "Sierra Vista County Library" },
        { "1004", "nimbo-us", "TX", "Pecos Bend", "US", "Pecos Bend Free Library" },
        { "2001", "nimbo-ca", "ON", "Lakeshore", "CA", "Lakeshore Public Library" },
        { "2002", "nimbo-ca", "QC", "Trois-Pignons", "CA",
            "Biblioth\xc3\xa8que municipale de Trois-Pignons" },
        { "2003", "nimbo-ca", "BC", "Coastline", "CA", "Coastline Regional Library" },
    };
    int number = 0;
    for (const LibrarySeed &s : seeds) {
        Library l;
        l.id = QString::fromLatin1(s.id);
        l.natureId = QString::fromLatin1(s.nature);
        l.state = QString::fromLatin1(s.state);
        // City and name are read as UTF-8, unlike the other fields, because one library name holds
        // non-ASCII bytes.
        l.city = QString::fromUtf8(s.city);
        l.countryCode = QString::fromLatin1(s.country);
        l.name = QString::fromUtf8(s.name);
        // Lowercased with spaces and hyphens dropped, so "Trois-Pignons" becomes "troispignons".
        l.urlName = l.city.toLower().remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
        // Only the libraries at even positions (0, 2, 4 and 6) get a feed id.
        l.twitterFeedID = number % 2 == 0 ? QStringLiteral("%1library").arg(l.urlName) : QString();
        l.hasImage = number != 3;
        // One library lends without asking for a PIN.
        l.patronPin = l.id != QLatin1String("1004");
        l.allowGlobalCatalogSearch = number % 2 == 1;
        l.allowPhysicalDocumentSearch = number == 0;
        l.allowDocumentSale = number == 4;
        // One library keeps no loan history.
        l.supportsLoanHistory = l.id != QLatin1String("1003");
        // The loan limit cycles 3, 4, 5 by position, and the hold limit runs one step ahead of it.
        l.maxLoanedDocuments = 3 + number % 3;
        l.maxHeldDocuments = 3 + (number + 1) % 3;
        l.loanDays = number % 2 == 0 ? 14 : 21;
        l.reservationDays = 3;
        // One library has no creation date in its record.
        l.created = l.id == QLatin1String("2003") ? -1 : utcMsecs(2010 + number, 1 + number, 15);
        l.patrons = makePatrons(l.id, number, 4);
        stockLibrary(l, number, data.documents);
        data.libraries << l;
        ++number;
    }
    return data;
}

// Returns the position of the first library with this id, or -1 if there is none.
int DemoData::libraryIndex(const QString &id) const
{
    for (int i = 0; i < libraries.size(); ++i) {
        if (libraries.at(i).id == id)
            return i;
    }
    return -1;
}

int DemoData::documentIndex(const QString &id) const
{
    for (int i = 0; i < documents.size(); ++i) {
        if (documents.at(i).id == id)
            return i;
    }
    return -1;
}

int DemoData::categoryIndex(const QString &id) const
{
    for (int i = 0; i < categories.size(); ++i) {
        if (categories.at(i).id == id)
            return i;
    }
    return -1;
}

// Returns a pointer into natures, which is valid only as long as that list is not changed.
const Nature *DemoData::nature(const QString &id) const
{
    for (const Nature &n : natures) {
        if (n.id == id)
            return &n;
    }
    return nullptr;
}

} // namespace demo
