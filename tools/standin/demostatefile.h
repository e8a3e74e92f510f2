#pragma once

#include <QByteArray>
#include <QString>

class DemoLibrary;

// Keeps the demo library's state (DemoLibrary::saveState) in a file between runs of the stand-in
// program: read back at start, written again whenever it changed. The file is replaced whole
// (QSaveFile), so a run that ends at any moment leaves either the former state or the new one.
class DemoStateFile
{
public:
    DemoStateFile(DemoLibrary &library, const QString &path);

    // Takes the file's state into the library; without a file the library keeps its demo data.
    // A file that is not such a state is renamed to the first free damagedPath() and the library
    // keeps its demo data; `message` then says so. False, with the reason in `message`, when the
    // file can be neither read nor set aside: writing over it would lose it.
    bool load(QString *message);
    // Writes the library's state when it differs from what was last read or written. False, with
    // the reason in `error`, when it could not be written.
    bool save(QString *error);

    QString path() const { return m_path; }
    // Where the n-th state that could not be used is kept: the path with ".damaged" for the
    // first, ".damaged-2", ".damaged-3" ... for later ones; none is ever written over.
    QString damagedPath(int number = 1) const;
    static constexpr int MaxDamagedCopies = 1000;

private:
    QString freeDamagedPath() const;

    DemoLibrary &m_library;
    QString m_path;
    QByteArray m_written;
};
