#include "recordproofs.h"

#include "deviceslog.h"
#include "fileaccess.h"
#include "libraryrecords.h"
#include "recordroom.h"
#include "xmlbounds.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileDevice>

#include <sys/stat.h>

namespace devices {

namespace {

constexpr QCryptographicHash::Algorithm kDigest = QCryptographicHash::Blake2b_256;
constexpr int kDigestSize = 32;

// What a proof says depends on the program that made it and the bounds it kept to: the file's
// first line names them, and proofs under another line prove nothing.
QByteArray heading()
{
    return QStringLiteral("record proofs 1 of %1 %2: cap %3, room %4/%5, nodes %6/%7\n")
        .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion())
        .arg(FileAccess::kSmallFileLimit)
        .arg(RecordRoom::bytes(false))
        .arg(RecordRoom::bytes(true))
        .arg(XmlBounds::kNodes)
        .arg(RecordState::kChangeNodes)
        .toUtf8();
}

} // namespace

RecordProofs::RecordProofs(const QString &file)
    : m_file(file)
{
    const QByteArray first = heading();
    QByteArray all;
    switch (
        LocalFileAccess::readOwnFile(file, first.size() + qint64(kMaxProofs) * kDigestSize, &all)) {
    case LocalFileAccess::OwnFile::Read:
        break;
    case LocalFileAccess::OwnFile::NotPlain: {
        // A link, a pipe or a folder in its place: moved out of the way, never followed or
        // waited on, and the proofs are made anew.
        const QString aside = LocalFileAccess::setAside(file);
        qCWarning(lcDevices).noquote()
            << "record proofs not taken, the file is not a regular file:" << file
            << (aside.isEmpty() ? QStringLiteral("(it could not be set aside)")
                                : QStringLiteral("(set aside as %1)").arg(aside));
        return;
    }
    case LocalFileAccess::OwnFile::Missing:
    case LocalFileAccess::OwnFile::Unreadable:
        return;
    }
    if (!all.startsWith(first))
        return;
    all.remove(0, first.size());
    if (all.size() % kDigestSize != 0) {
        qCWarning(lcDevices).noquote() << "record proofs not taken, the file is damaged:" << file;
        return;
    }
    m_read.reserve(all.size() / kDigestSize);
    for (qsizetype at = 0; at < all.size(); at += kDigestSize)
        m_read.insert(all.mid(at, kDigestSize));
}

QByteArray RecordProofs::digest(const QByteArray &text, const char *root)
{
    QCryptographicHash hash(kDigest);
    hash.addData(QByteArrayView(root, qstrlen(root) + 1)); // with its ending 0
    hash.addData(text);
    return hash.result();
}

bool RecordProofs::contains(const QByteArray &digest)
{
    if (m_wrong.contains(digest) || (!m_read.contains(digest) && !m_used.contains(digest)))
        return false;
    m_used.insert(digest);
    return true;
}

void RecordProofs::add(const QByteArray &digest)
{
    if (m_used.size() < kMaxProofs)
        m_used.insert(digest);
}

void RecordProofs::remove(const QByteArray &digest)
{
    m_used.remove(digest);
    m_wrong.insert(digest);
}

void RecordProofs::save()
{
    if (m_file.isEmpty() || m_used == m_read)
        return;
    // A new file renamed over the name: a link there is replaced, never written through.
    LocalFileAccess *access = LocalFileAccess::instance();
    const std::unique_ptr<QIODevice> out = access->openReplace(m_file);
    auto *file = qobject_cast<QFileDevice *>(out.get());
    if (!file) {
        qCWarning(lcDevices).noquote() << "record proofs not saved:" << m_file;
        return;
    }
    // The user's alone, as everything in the data folder.
    QByteArray all = heading();
    all.reserve(all.size() + m_used.size() * kDigestSize);
    for (const QByteArray &d : std::as_const(m_used))
        all += d;
    const bool written
        = ::fchmod(file->handle(), S_IRUSR | S_IWUSR) == 0 && file->write(all) == all.size();
    if (!access->finishWrite(file, written) || !written) {
        qCWarning(lcDevices).noquote() << "record proofs not saved:" << m_file;
        return;
    }
    m_read = m_used;
}

} // namespace devices
