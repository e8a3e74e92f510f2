#pragma once

#include <QString>
#include <QStringList>

class DemoLibrary;

// What a patron's shelf holds after `fillDemoShelf`: document ids by list.
struct DemoShelf
{
    QStringList loans; // an e-book first, then an audiobook
    QStringList history; // borrowed and returned
    QStringList holds; // waiting for a copy that another patron has
    QStringList reservations; // a held copy that came back: ready to borrow
    QStringList wishes; // documents the library does not own
    bool isComplete() const
    {
        return !loans.isEmpty() && !history.isEmpty() && !holds.isEmpty() && !reservations.isEmpty()
            && !wishes.isEmpty();
    }
};

// Gives a patron of the demo library a shelf to look at, through the service's own calls: two
// loans, a returned book, a hold, a reservation and two wishes. Another patron of the same library
// (`otherCard`, `otherPin`) borrows the books that the patron then waits for. The patron's loan
// limit must allow three loans. Returns what was placed; an incomplete shelf when a call failed.
DemoShelf fillDemoShelf(DemoLibrary &demo, const QString &libraryId, const QString &card,
    const QString &pin, const QString &otherCard, const QString &otherPin);
