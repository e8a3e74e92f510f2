#pragma once

// The records this program proved it can write back, with room for its changes, when it read
// them (RecordState::parse writes a record that is not plain back once to know), remembered in
// a file of its own data folder across starts, so that a start does not prove them again. A
// proof is kept for the text proven, by a digest of it: a file changed in any way is proven
// again, and so is every record once the program or the rules of the proof are not the same.

#include <QByteArray>
#include <QSet>
#include <QString>

namespace devices {

class RecordProofs
{
public:
    // Takes what the file holds, when it holds proofs of this program and these rules.
    explicit RecordProofs(const QString &file);

    // The digest of a record's text, read with that root element.
    static QByteArray digest(const QByteArray &text, const char *root);
    // Whether the text of that digest was proven; it is then kept at the next save.
    bool contains(const QByteArray &digest);
    void add(const QByteArray &digest);
    // Forgets a proof found wrong (the record had no room after all): its text is proven again.
    void remove(const QByteArray &digest);
    // Writes the proofs that were found or added since the file was read, in place of what it
    // held (so that those of records gone are forgotten), when that is not the same.
    void save();

    // The most proofs kept: far more records than a library holds.
    static constexpr int kMaxProofs = 1 << 20;

private:
    QString m_file;
    QSet<QByteArray> m_read; // as the file held them
    QSet<QByteArray> m_used;
    QSet<QByteArray> m_wrong;
};

} // namespace devices
