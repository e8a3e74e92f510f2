#pragma once

// What a book file says it is, read from a few of its bytes, never the whole file: an EPUB's
// package identifier, a PDF's document id, and a fingerprint of its size and the bytes at its
// start and end. Two downloads of one book say the same of themselves though their bytes differ;
// an exact copy has the fingerprint of its original.

#include <QByteArray>
#include <QString>

class QIODevice;

struct BookFacts
{
    // The file could be read.
    bool read = false;
    qint64 size = -1;
    // The size and a hash of the first and last piece of the file.
    QByteArray fingerprint;
    // "epub:" and the package's unique identifier, or "pdf:" and the first part of the
    // document id in hexadecimal; empty when the book does not say.
    QString identity;

    // The pieces at the ends of a file that its fingerprint covers.
    static constexpr qint64 kPieceSize = 4096;

    // The facts of the book in the file, read at a few places (the device must allow seeking):
    // the pieces at its ends, and for an EPUB its archive's directory and the two small files
    // that name its package, each within a bound.
    static BookFacts of(QIODevice *file);
};
