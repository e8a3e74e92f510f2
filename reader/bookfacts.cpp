/*
 * Reads what identifies a book file without reading all of it: its size, a SHA-1 fingerprint of
 * its first and last pieces, and an identity, which is the package's unique identifier for an EPUB
 * or the first /ID string for a PDF. A small ZIP reader finds the end record in the tail, reads
 * the central directory, and unpacks one stored or deflated entry by name, all within size limits.
 * For a PDF the last trailer is used, or else the cross-reference stream that startxref points at.
 */
#include "bookfacts.h"

#include "xmlbounds.h"

#include <QCryptographicHash>
#include <QIODevice>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cctype>
#include <zlib.h>

namespace {

// An archive's comment may hold up to 64 KiB after the end of its directory.
constexpr qint64 kEndSearch = 22 + 0xFFFF;
// More than the directory of any book that is read at all, and more than the two small files of
// its package ever take.
constexpr qint64 kDirectoryLimit = 512 * 1024;
// The largest packed or unpacked entry that content() will read; this also bounds the buffer that
// inflated() allocates.
constexpr qint64 kEntryLimit = 1024 * 1024;

// Empty on a negative offset, a length of zero or less, or a failed seek; near the end of the file
// the result can come back short, so callers compare sizes.
QByteArray readAt(QIODevice *file, qint64 offset, qint64 length)
{
    if (offset < 0 || length <= 0 || !file->seek(offset))
        return QByteArray();
    return file->read(length);
}

// Little-endian and unchecked: callers keep at + 2 within the bytes.
quint32 le16(const QByteArray &bytes, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8;
}

quint32 le32(const QByteArray &bytes, qsizetype at)
{
    return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

// One file of an archive as its directory tells it.
struct ZipEntry
{
    quint32 method = 0;
    quint32 flags = 0;
    qint64 packedSize = 0;
    qint64 size = 0;
    qint64 headerOffset = 0;
};

class Zip
{
public:
    Zip(QIODevice *file, qint64 size, const QByteArray &tail)
        : m_file(file)
        , m_size(size)
    {
        findDirectory(tail);
    }

    // True only when the end record was found and the whole directory it names was read.
    bool isOpen() const { return !m_directory.isEmpty(); }

    // The content of the file of that name, within kEntryLimit; empty when there is none.
    QByteArray entry(const QString &name) const
    {
        const QByteArray wanted = name.toUtf8();
        ZipEntry found;
        bool seen = false;
        // Each directory record is 46 fixed bytes, then its name, extra field and comment, whose
        // lengths sit at 28, 30 and 32. A 20-byte name with neither of the others puts the next
        // record at at + 66. A wrong signature or a record running past the directory ends the
        // search.
        for (qsizetype at = 0; at + 46 <= m_directory.size();) {
            if (le32(m_directory, at) != 0x02014b50)
                break;
            const qsizetype nameLength = le16(m_directory, at + 28);
            const qsizetype next
                = at + 46 + nameLength + le16(m_directory, at + 30) + le16(m_directory, at + 32);
            if (next > m_directory.size())
                break;
            // The first record whose name equals the UTF-8 bytes exactly is used.
            if (m_directory.mid(at + 46, nameLength) == wanted) {
                found.flags = le16(m_directory, at + 8);
                found.method = le16(m_directory, at + 10);
                found.packedSize = le32(m_directory, at + 20);
                found.size = le32(m_directory, at + 24);
                found.headerOffset = le32(m_directory, at + 42);
                seen = true;
                break;
            }
            at = next;
        }
        return seen ? content(found) : QByteArray();
    }

private:
    void findDirectory(const QByteArray &tail)
    {
        // The end record, the last one that fits before the end of the file.
        const qsizetype end = tail.lastIndexOf(QByteArrayLiteral("PK\x05\x06"));
        // The end record is 22 bytes long and must lie whole in the tail.
        if (end < 0 || end + 22 > tail.size())
            return;
        // At 12 is the directory's length, and at 16 its offset from the start of the file.
        const qint64 length = le32(tail, end + 12);
        const qint64 offset = le32(tail, end + 16);
        // Archives of the 64-bit kind, and directories larger than any book's, say nothing.
        if (length == 0xFFFFFFFF || offset == 0xFFFFFFFF || length > kDirectoryLimit
            || offset + length > m_size)
            return;
        const qint64 tailStart = m_size - tail.size();
        // A directory lying wholly in the tail, before the end record, is sliced from it without
        // another read. For example, a 100000-byte file with a 65536-byte tail has tailStart
        // 34464, so a 3000-byte directory at 90000 starts at 55536 in the tail.
        if (offset >= tailStart && offset + length <= tailStart + end)
            m_directory = tail.mid(offset - tailStart, length);
        else
            m_directory = readAt(m_file, offset, length);
        if (m_directory.size() != length)
            m_directory.clear();
    }

    QByteArray content(const ZipEntry &entry) const
    {
        // Encrypted entries cannot be read; unknown methods neither.
        if ((entry.flags & 1) || (entry.method != 0 && entry.method != 8)
            || entry.packedSize > kEntryLimit || entry.size > kEntryLimit)
            return QByteArray();
        const QByteArray header = readAt(m_file, entry.headerOffset, 30);
        if (header.size() != 30 || le32(header, 0) != 0x04034b50)
            return QByteArray();
        // The local header's name and extra lengths, at 26 and 28, can differ from the
        // directory's, so the data's start is taken from this header.
        const qint64 start = entry.headerOffset + 30 + le16(header, 26) + le16(header, 28);
        const QByteArray packed = readAt(m_file, start, entry.packedSize);
        if (packed.size() != entry.packedSize)
            return QByteArray();
        if (entry.method == 0)
            return packed;
        return inflated(packed, entry.size);
    }

    static QByteArray inflated(const QByteArray &packed, qint64 size)
    {
        // Raw deflate with no zlib header (negative window bits), into a buffer of exactly the
        // size the directory gives, in one Z_FINISH call.
        QByteArray out(qsizetype(size), Qt::Uninitialized);
        z_stream stream {};
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return QByteArray();
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
        stream.avail_in = uInt(packed.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        const int result = inflate(&stream, Z_FINISH);
        const qint64 made = qint64(stream.total_out);
        inflateEnd(&stream);
        // What the directory says it holds, and nothing more.
        if (result != Z_STREAM_END || made != size)
            return QByteArray();
        return out;
    }

    QIODevice *m_file;
    qint64 m_size;
    QByteArray m_directory;
};

// The package document that the container names.
QString packagePath(const QByteArray &container)
{
    if (!devices::withinXmlBounds(container))
        return QString();
    QXmlStreamReader xml(container);
    QString first;
    // A rootfile of the package media type with a path wins at once; otherwise the result is the
    // first non-empty path among the rootfiles.
    while (xml.readNext() != QXmlStreamReader::Invalid && !xml.atEnd()) {
        if (!xml.isStartElement() || xml.name() != QLatin1String("rootfile"))
            continue;
        const QString path = xml.attributes().value(QLatin1String("full-path")).toString();
        const QStringView type = xml.attributes().value(QLatin1String("media-type"));
        if (type == QLatin1String("application/oebps-package+xml") && !path.isEmpty())
            return path;
        if (first.isEmpty())
            first = path;
    }
    return first;
}

// The package's unique identifier: the metadata's identifier that the package names. Only the
// start of the document up to the end of its metadata is read.
QString packageIdentifier(const QByteArray &package)
{
    // Matches the closing metadata tag with or without a prefix, such as </opf:metadata>.
    static const QRegularExpression metadataEnd(
        QStringLiteral("</(?:[A-Za-z_][A-Za-z0-9_.-]*:)?metadata\\s*>"));
    QByteArray head = package;
    // fromLatin1 maps one byte to one character, so the match's end is also a byte offset into the
    // package.
    const QRegularExpressionMatch end = metadataEnd.match(QString::fromLatin1(package));
    if (end.hasMatch())
        head = package.left(end.capturedEnd());
    if (!devices::withinXmlBounds(head))
        return QString();
    static const QLatin1String dc("http://purl.org/dc/elements/1.1/");
    QXmlStreamReader xml(head);
    QString wanted;
    while (xml.readNext() != QXmlStreamReader::Invalid && !xml.atEnd()) {
        if (xml.isEndElement() && xml.name() == QLatin1String("metadata"))
            break;
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("package")) {
            // The package element names the id to look for; without one there is no identity.
            wanted = xml.attributes().value(QLatin1String("unique-identifier")).toString();
            if (wanted.isEmpty())
                return QString();
        } else if (!wanted.isEmpty() && xml.name() == QLatin1String("identifier")
            && xml.namespaceUri() == dc && xml.attributes().value(QLatin1String("id")) == wanted) {
            return xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        }
    }
    return QString();
}

QString epubIdentity(QIODevice *file, qint64 size, const QByteArray &tail)
{
    QByteArray end = tail;
    Zip zip(file, size, end);
    // The tail holds the end record unless a comment pushes it further back; a tail that already
    // covers the whole file needs no second look.
    if (!zip.isOpen() && size > end.size()) {
        // A comment after the directory: the end record lies further back.
        const qint64 length = qMin(size, kEndSearch);
        end = readAt(file, size - length, length);
        zip = Zip(file, size, end);
    }
    if (!zip.isOpen())
        return QString();
    const QString package = packagePath(zip.entry(QStringLiteral("META-INF/container.xml")));
    if (package.isEmpty())
        return QString();
    const QString identifier = packageIdentifier(zip.entry(package));
    // The prefix keeps EPUB and PDF identities from ever being equal.
    return identifier.isEmpty() ? QString() : QStringLiteral("epub:") + identifier;
}

bool isPdfDelimiter(char c)
{
    // The length of 16 is given because the list holds a NUL byte.
    return QByteArrayView(" \t\r\n\f\0()<>[]{}/%", 16).contains(c);
}

// The first string of the array at `at` (after "/ID"): a hexadecimal or a literal string.
QByteArray firstIdString(const QByteArray &text, qsizetype at)
{
    const auto skipBlanks = [&] {
        while (at < text.size() && QByteArrayView(" \t\r\n\f", 5).contains(text.at(at)))
            ++at;
    };
    skipBlanks();
    if (at >= text.size() || text.at(at) != '[')
        return QByteArray();
    ++at;
    skipBlanks();
    if (at >= text.size())
        return QByteArray();
    constexpr qsizetype kLongest = 256;
    QByteArray value;
    if (text.at(at) == '<') {
        QByteArray digits;
        for (++at; at < text.size() && text.at(at) != '>'; ++at) {
            if (isxdigit(uchar(text.at(at))))
                digits += text.at(at);
            else if (!isspace(uchar(text.at(at))))
                return QByteArray();
        }
        // Whitespace between the hex digits is skipped, and any other character fails; an unclosed
        // string, or more than 512 digits, also fails.
        if (at >= text.size() || digits.size() > 2 * kLongest)
            return QByteArray();
        // An odd digit count is padded with 0: <ABC> gives the bytes AB C0.
        if (digits.size() % 2)
            digits += '0';
        return QByteArray::fromHex(digits);
    }
    if (text.at(at) != '(')
        return QByteArray();
    int depth = 1;
    // Unescaped parentheses nest, so (a(b)c) gives a(b)c; a string that outgrows 256 bytes, or is
    // never closed, gives nothing.
    for (++at; at < text.size() && value.size() <= kLongest; ++at) {
        char c = text.at(at);
        if (c == '\\' && at + 1 < text.size()) {
            c = text.at(++at);
            switch (c) {
            case 'n':
                value += '\n';
                continue;
            case 'r':
                value += '\r';
                continue;
            case 't':
                value += '\t';
                continue;
            case 'b':
                value += '\b';
                continue;
            case 'f':
                value += '\f';
                continue;
            // A backslash before a line break drops both, with CR LF counted as one break.
            case '\r':
                if (at + 1 < text.size() && text.at(at + 1) == '\n')
                    ++at;
                continue;
            case '\n':
                continue;
            default:
                break;
            }
            // Takes up to three octal digits: \101 gives A, and \777 keeps only its low byte, 255.
            if (c >= '0' && c <= '7') {
                int code = c - '0';
                for (int i = 0; i < 2 && at + 1 < text.size() && text.at(at + 1) >= '0'
                     && text.at(at + 1) <= '7';
                     ++i)
                    code = code * 8 + (text.at(++at) - '0');
                value += char(code & 0xFF);
            } else {
                // Any other escaped character stands for itself, so \( adds a parenthesis without
                // changing the depth.
                value += c;
            }
            continue;
        }
        if (c == '(')
            ++depth;
        if (c == ')' && --depth == 0)
            return value;
        value += c;
    }
    return QByteArray();
}

// The document id in a trailer's dictionary, or in the dictionary of a cross-reference stream.
QByteArray idIn(const QByteArray &dictionary)
{
    for (qsizetype at = dictionary.indexOf("/ID"); at >= 0;
         at = dictionary.indexOf("/ID", at + 3)) {
        // A key that only starts with /ID, such as /IDTree, is skipped; an /ID at the very end is
        // taken and yields nothing.
        if (at + 3 < dictionary.size() && !isPdfDelimiter(dictionary.at(at + 3)))
            continue;
        return firstIdString(dictionary, at + 3);
    }
    return QByteArray();
}

QString pdfIdentity(QIODevice *file, qint64 size, const QByteArray &tail)
{
    const qsizetype startxref = tail.lastIndexOf("startxref");
    if (startxref < 0)
        return QString();
    QByteArray id;
    const qsizetype trailer = tail.lastIndexOf("trailer", startxref);
    if (trailer >= 0) {
        id = idIn(tail.mid(trailer, startxref - trailer));
    } else {
        // The last cross-reference section is a stream: its dictionary holds the id.
        qsizetype at = startxref + 9;
        while (at < tail.size() && isspace(uchar(tail.at(at))))
            ++at;
        qsizetype digits = at;
        while (digits < tail.size() && isdigit(uchar(tail.at(digits))) && digits - at < 18)
            ++digits;
        bool ok = false;
        const qint64 offset = tail.mid(at, digits - at).toLongLong(&ok);
        if (ok && offset < size) {
            QByteArray section = readAt(file, offset, BookFacts::kPieceSize);
            // Only the stream's dictionary, before its data, is searched for /ID.
            const qsizetype stream = section.indexOf("stream");
            if (stream >= 0)
                section.truncate(stream);
            id = idIn(section);
        }
    }
    return id.isEmpty() ? QString() : QStringLiteral("pdf:") + QString::fromLatin1(id.toHex());
}

} // namespace

BookFacts BookFacts::of(QIODevice *file)
{
    BookFacts facts;
    // Sequential devices cannot seek, so nothing is read from them.
    if (!file || file->isSequential())
        return facts;
    const qint64 size = file->size();
    const QByteArray head = readAt(file, 0, kPieceSize);
    const qint64 tailLength = qMin(size, kPieceSize);
    const QByteArray tail = size > 0 ? readAt(file, size - tailLength, tailLength) : QByteArray();
    // Both pieces must come back whole. A file no longer than a piece has the same bytes in both,
    // and an empty file counts as read, with empty pieces.
    if (head.size() != qMin(size, kPieceSize) || tail.size() != tailLength)
        return facts;
    facts.read = true;
    facts.size = size;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(head);
    hash.addData(tail);
    // Files of the same size whose first and last pieces match share a fingerprint, whatever lies
    // between them.
    facts.fingerprint = QByteArray::number(size) + ':' + hash.result().toHex();
    // The ZIP local-header signature leads to the EPUB reading and the PDF header to the PDF one;
    // other files get no identity.
    if (head.startsWith("PK\x03\x04"))
        facts.identity = epubIdentity(file, size, tail);
    else if (head.startsWith("%PDF-"))
        facts.identity = pdfIdentity(file, size, tail);
    return facts;
}
