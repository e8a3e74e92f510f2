#pragma once

// What this program writes into a book's library record at most. A record must leave room for
// all of it when it is read (libraryrecords.h): one that has too little is refused then, never
// accepted and then saved without what the patron wrote into the book.

#include <QString>
#include <QtGlobal>

namespace devices {

struct RecordRoom
{
    // The reader's bookmark map as a record stores it: its JSON text once escaped for XML,
    // counted in UTF-8. The bookmark model holds its map to this bound.
    static constexpr qsizetype kBookmarkMapBytes = 192 * 1024;
    // The map's copy in the record holds more than the entries the model counts: the marks of
    // changes the service has not taken yet (each the place of an edited bookmark, which the map
    // names in five keys, escaped once more: at most two fifths as much) and null values, each
    // written two bytes longer than counted (at most a tenth).
    static constexpr qsizetype kBookmarkCopyBytes = kBookmarkMapBytes * 3 / 2;
    // The values beside it, each of at most this many characters: the reader's place and its
    // time in the map, with the marks' own keys; the place last read and its date; the title and
    // format of a download and its document id; the font size, zoom level and the time the book
    // was opened.
    static constexpr int kValueLength = 1024;
    static constexpr int kValues = 12;
    // One of those values as it is written: cut to kValueLength, never between the two halves
    // of a character.
    static QString boundedValue(const QString &value)
    {
        if (value.size() <= kValueLength)
            return value;
        const qsizetype end = value.at(kValueLength - 1).isHighSurrogate() ? kValueLength - 1
                                                                           : kValueLength;
        return value.left(end);
    }
    // Elements and namespace declarations around them.
    static constexpr qsizetype kMarkupBytes = 4096;

    // Bytes all of it takes at most in a record written in UTF-8, or in Latin-1, where what
    // Latin-1 cannot hold is written as character references: a character of two bytes in UTF-8
    // (U+0100 and up) then takes seven ("&#x100;"), one of three eight, one of four ten. A
    // character of the other values takes at most six bytes in UTF-8 ("&quot;"), eight in
    // Latin-1.
    static constexpr qsizetype bytes(bool latin1)
    {
        constexpr qsizetype values = qsizetype(kValues) * kValueLength;
        return latin1 ? kBookmarkCopyBytes * 7 / 2 + values * 8 + kMarkupBytes
                      : kBookmarkCopyBytes + values * 6 + kMarkupBytes;
    }

    // The private namespaces this program writes its values in: the book's own values (position,
    // bookmarks) and those of this PC's reader (font size, zoom).
    static constexpr char kBookNamespace[] = "vellox";
    static constexpr char kReaderNamespace[] = "vellox-PC";
    static constexpr const char *kNamespaces[] = { kBookNamespace, kReaderNamespace };
};

} // namespace devices
