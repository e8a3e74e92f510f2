/*
 * Builds a demo patron's shelf by driving the demo library through the same JSON-RPC methods a
 * client would call, rather than editing its data. An anonymous Caller wraps DemoLibrary::answer
 * for the sign-in and for the calls that take a token and a document id. fillDemoShelf signs in
 * both patrons and sorts the catalogue into candidate lists. It then places a returned book,
 * loans, a hold, a reservation and wishes in that order, recording in the DemoShelf only the steps
 * whose calls all succeeded.
 */
#include "demoshelf.h"

#include "demolibrary.h"

#include <QVariantMap>

namespace {

class Caller
{
public:
    explicit Caller(DemoLibrary &demo)
        : m_demo(demo)
    { }

    QString signIn(const QString &libraryId, const QString &card, const QString &pin)
    {
        // The parameters are positional: library, card and pin, then an empty string and false. A
        // reply without a result map or without a token gives an empty string, which fillDemoShelf
        // treats as a failed sign-in.
        const QVariantMap reply = m_demo.answer(QStringLiteral("WSAuthNimbo.authenticatePatron"),
            { libraryId, card, pin, QString(), false });
        return reply.value(QStringLiteral("result"))
            .toMap()
            .value(QStringLiteral("token"))
            .toString();
    }

    bool call(const char *method, const QString &token, const QString &documentId)
    {
        const QVariantMap reply = m_demo.answer(QString::fromLatin1(method), { token, documentId });
        // Success means only that the reply has no "error" entry; the result itself is ignored.
        return !reply.contains(QStringLiteral("error"));
    }

private:
    DemoLibrary &m_demo;
};

} // namespace

DemoShelf fillDemoShelf(DemoLibrary &demo, const QString &libraryId, const QString &card,
    const QString &pin, const QString &otherCard, const QString &otherPin)
{
    DemoShelf shelf;
    const demo::DemoData &data = demo.data();
    const int libraryIndex = data.libraryIndex(libraryId);
    if (libraryIndex < 0)
        return shelf;
    const demo::Library &library = data.libraries.at(libraryIndex);

    Caller service(demo);
    const QString patron = service.signIn(libraryId, card, pin);
    const QString other = service.signIn(libraryId, otherCard, otherPin);
    if (patron.isEmpty() || other.isEmpty())
        return shelf;

    // Candidates in catalogue order; books with a single copy serve the waiting lists.
    QStringList ebooks;
    QStringList audiobooks;
    QStringList single;
    QStringList unowned;
    for (const demo::Document &d : data.documents) {
        // A document that this library's copies map does not list counts as zero copies and goes
        // to the unowned list used for wishes.
        const int copies = library.copies.value(d.id, 0);
        if (d.ageRestricted)
            continue;
        // A single-copy audiobook falls through to the audiobook list, so only e-books with one
        // copy can become holds or reservations.
        if (copies == 0)
            unowned << d.id;
        else if (copies == 1 && !d.isAudiobook())
            single << d.id;
        else if (d.isAudiobook())
            audiobooks << d.id;
        else
            ebooks << d.id;
    }
    // The steps below index these lists without further checks, so each list must be long enough;
    // otherwise the shelf is returned empty.
    if (ebooks.size() < 2 || audiobooks.isEmpty() || single.size() < 2 || unowned.size() < 2)
        return shelf;

    // The second e-book is borrowed and returned so that it lands in history, while the first
    // e-book stays free for a current loan.
    const QString returned = ebooks.at(1);
    if (service.call("WSDocLoaningMgmt.loanDocument", patron, returned)
        && service.call("WSDocLoaningMgmt.returnLoanedDocument", patron, returned)) {
        shelf.history << returned;
    }
    for (const QString &id : { ebooks.at(0), audiobooks.at(0) }) {
        if (service.call("WSDocLoaningMgmt.loanDocument", patron, id))
            shelf.loans << id;
    }
    // The other patron has the only copy; the patron queues for it.
    const QString held = single.at(0);
    if (service.call("WSDocLoaningMgmt.loanDocument", other, held)
        && service.call("WSDocLoaningMgmt.addDocumentToHoldQueue", patron, held)) {
        shelf.holds << held;
    }
    // The same, but the copy comes back: it waits for the patron as a reservation.
    const QString reserved = single.at(1);
    if (service.call("WSDocLoaningMgmt.loanDocument", other, reserved)
        && service.call("WSDocLoaningMgmt.addDocumentToHoldQueue", patron, reserved)
        && service.call("WSDocLoaningMgmt.returnLoanedDocument", other, reserved)) {
        shelf.reservations << reserved;
    }
    for (const QString &id : { unowned.at(0), unowned.at(1) }) {
        if (service.call("WSDocMgmtNimbo.addDocumentToWishList", patron, id))
            shelf.wishes << id;
    }
    return shelf;
}
