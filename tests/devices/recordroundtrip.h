#pragma once

// Records of many shapes, made from a seed, and the promise the library keeps for each: a record
// it accepts when reading can be changed and written back within the size of small files, with
// all this program writes into it at its bounds, in a text that the same reading accepts, with
// every value as read plus the change. Shared by the records test (a small fixed corpus) and the
// record round-trip executable (at scale).

#include "dplib.h"
#include "dpqt.h"
#include "fileaccess.h"
#include "libraryrecords.h"
#include "recordroom.h"

#include <QRandomGenerator>
#include <QStringEncoder>

namespace recordroundtrip {

using devices::ContentRecordImpl;
using devices::RecordValues;

inline QByteArray pick(QRandomGenerator &r, const QList<QByteArray> &from)
{
    return from.at(int(r.bounded(quint32(from.size()))));
}

// A value of text with the things other programs put in values.
inline QByteArray valueText(QRandomGenerator &r, bool entity)
{
    QList<QByteArray> pieces
        = { "A", "b c", "&amp;", "&lt;x&gt;", "&#169;", "&#xE9;", "&#13;", "&#10;", "&#9;", "\"",
              "'", "]]&gt;", "<?x y?>", "<?x?>", "<!--n-->", "<![CDATA[<c>]]>", "<![CDATA[]]>", " ",
              "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x93\x96", "<i>it</i>", "<b/>", "&#x1F4D6;" };
    if (entity)
        pieces << "&e;";
    QByteArray out;
    for (int n = int(r.bounded(6u)); n >= 0; --n)
        out += pick(r, pieces);
    return out;
}

// An attribute value, quoted one way or the other.
inline QByteArray attributeValue(QRandomGenerator &r)
{
    const QList<QByteArray> pieces
        = { "v", "a b", "&amp;", "&#10;", "&#9;", "&#13;", "\xc3\xa9", "&lt;", "&gt;", " " };
    QByteArray value;
    for (int n = int(r.bounded(4u)); n >= 0; --n)
        value += pick(r, pieces);
    if (r.bounded(2u))
        return "'" + value + "\"'";
    return "\"" + value + "'\"";
}

// A content record made from the seed: declarations, document types (with comments,
// instructions, entities, attribute defaults, external identifiers, prefixed names),
// namespaces declared once or on every element, values with instructions, comments, CDATA and
// references, and the encodings other programs write (UTF-8, Latin-1, windows-1252, UTF-16).
inline QByteArray generatedRecord(quint32 seed)
{
    QRandomGenerator r(seed);
    const QByteArray lib = dplib::kLibraryNamespace;
    const QByteArray dc = dplib::kDublinCoreNamespace;
    const int encoding = int(r.bounded(6u)); // 0, 1 UTF-8; 2 Latin-1; 3 windows-1252; 4, 5 UTF-16
    QByteArray doc;
    const QList<QByteArray> encodings
        = { "", "UTF-8", "ISO-8859-1", "windows-1252", "UTF-16", "UTF-16" };
    if (encoding > 0 || r.bounded(2u)) {
        doc += "<?xml version=\"1.0\"";
        if (!encodings.at(encoding).isEmpty())
            doc += " encoding=\"" + encodings.at(encoding) + "\"";
        if (r.bounded(3u) == 0)
            doc += " standalone='no'";
        doc += "?>";
        if (r.bounded(2u))
            doc += "\n";
    }
    if (r.bounded(3u) == 0)
        doc += "<!--before-->";
    const bool prefixed = r.bounded(3u) == 0;
    const QByteArray rootName = prefixed ? "l:contentRecord" : "contentRecord";
    bool entity = false;
    if (r.bounded(2u)) {
        doc += "<!DOCTYPE " + pick(r, { rootName, "x:0", "p:q", "contentRecord" });
        const quint32 external = r.bounded(4u);
        if (external == 1)
            doc += " SYSTEM \"file:///C:/My%20Books/record.dtd\"";
        else if (external == 2)
            doc += " PUBLIC \"-//Maker//DTD Record 1.0//EN\" 'http://h.invalid/a%20b.dtd'";
        if (r.bounded(3u)) {
            doc += " [";
            for (int n = int(r.bounded(5u)); n >= 0; --n) {
                switch (r.bounded(5u)) {
                case 0:
                    doc += "<!--c-->";
                    break;
                case 1:
                    doc += "<?p d?>";
                    break;
                case 2:
                    doc += "<!ENTITY e \"ent &#169; &amp; text\">";
                    entity = true;
                    break;
                case 3:
                    doc += "<!ATTLIST b d CDATA \"def\">";
                    break;
                default:
                    doc += "\n  ";
                }
            }
            // Many comments the reading skips, as another program may write them.
            if (r.bounded(8u) == 0)
                doc += QByteArray("<!--c-->").repeated(9000);
            doc += "]";
        }
        doc += ">";
        if (r.bounded(2u))
            doc += "<?after the document type?>";
    }
    const bool dcOnRoot = r.bounded(2u);
    const QByteArray privateNs = "urn:p-" + QByteArray(int(r.bounded(3u)) * 700, 'n');
    const bool privateOnRoot = r.bounded(2u);
    const QByteArray defaultOrPrefix
        = prefixed ? " xmlns:l=\"" + lib + "\"" : " xmlns=\"" + lib + "\"";
    const auto el = [prefixed](const QByteArray &local) { return prefixed ? "l:" + local : local; };
    doc += "<" + rootName + defaultOrPrefix;
    if (dcOnRoot)
        doc += " xmlns:dc=\"" + dc + "\"";
    if (privateOnRoot)
        doc += " xmlns:p=\"" + privateNs + "\"";
    doc += ">";
    const QByteArray dcDeclaration = dcOnRoot ? QByteArray() : " xmlns:dc=\"" + dc + "\"";
    const QByteArray pDeclaration = privateOnRoot ? QByteArray() : " xmlns:p=\"" + privateNs + "\"";
    QList<QByteArray> parts;
    parts << "<" + el("addDate") + ">2024-01-31T09:05:00Z</" + el("addDate") + ">";
    QByteArray metadata = "<" + el("metadata") + ">";
    for (int n = int(r.bounded(4u)); n >= 0; --n) {
        const QByteArray name = pick(r, { "title", "creator", "rights", "subject" });
        metadata
            += "<dc:" + name + dcDeclaration + ">" + valueText(r, entity) + "</dc:" + name + ">";
    }
    if (r.bounded(2u))
        metadata += "<" + el("meta") + " name=" + attributeValue(r)
            + " content=" + attributeValue(r) + "/>";
    metadata += "</" + el("metadata") + ">";
    parts << metadata;
    QByteArray privateData = "<" + el("privateData") + ">";
    const int many = r.bounded(6u) == 0 ? 8000 : int(r.bounded(4u));
    for (int n = 0; n < many; ++n)
        privateData += "<p:k" + QByteArray::number(n % 7) + pDeclaration + "/>";
    privateData += "<documentID xmlns=\"vellox\">" + valueText(r, entity) + "</documentID>";
    privateData += "</" + el("privateData") + ">";
    parts << privateData;
    if (r.bounded(2u))
        parts << "<" + el("tags") + "><" + el("tag") + ">A::" + valueText(r, false) + "</"
                + el("tag") + "></" + el("tags") + ">";
    if (r.bounded(2u))
        parts << "<" + el("lastRead") + "><" + el("date") + ">2024-02-01T10:00:00Z</" + el("date")
                + "><" + el("bookmark") + ">" + valueText(r, entity) + "</" + el("bookmark") + "></"
                + el("lastRead") + ">";
    if (r.bounded(3u) == 0)
        parts << "<o:shelf xmlns:o=\"other\" o:row=" + attributeValue(r) + "><b/>top</o:shelf>";
    if (r.bounded(3u) == 0)
        parts << "<!--inside--><?pi inside?>";
    // Now and then a large value, as large as the size of small files lets a record be.
    if (r.bounded(12u) == 0) {
        const QByteArray letter = encoding == 2 || encoding == 3 ? "\xc3\xa9" : "x";
        parts << "<" + el("metadata") + "><dc:description" + dcDeclaration + ">"
                + letter.repeated(600 * 1024) + "</dc:description></" + el("metadata") + ">";
    }
    for (int i = int(parts.size()) - 1; i > 0; --i)
        parts.swapItemsAt(i, int(r.bounded(quint32(i + 1))));
    for (const QByteArray &p : std::as_const(parts))
        doc += p;
    doc += "</" + rootName + ">";
    if (r.bounded(4u) == 0)
        doc += "<!--after-->";
    // The text so far is UTF-8; written in the encoding it declares.
    const QString text = QString::fromUtf8(doc);
    switch (encoding) {
    case 2:
    case 3: {
        const char *name = encoding == 2 ? "ISO-8859-1" : "windows-1252";
        QStringEncoder to(name);
        QByteArray out;
        for (const QChar c : text) {
            const QByteArray one = to(QString(c));
            if (to.hasError() || one.isEmpty()) {
                out += '?';
                // An encoder keeps its error: the characters after it need a new one.
                to = QStringEncoder(name);
            } else {
                out += one;
            }
        }
        return out;
    }
    case 4:
    case 5: {
        QByteArray out = encoding == 4 ? QByteArray("\xff\xfe") : QByteArray();
        for (const QChar c : text) {
            out.append(char(c.unicode() & 0xff));
            out.append(char(c.unicode() >> 8));
        }
        return out;
    }
    default:
        return doc;
    }
}

inline QList<RecordValues::Element> without(
    QList<RecordValues::Element> list, const QString &ns, const QString &name)
{
    list.removeIf([&](const RecordValues::Element &e) { return e.ns == ns && e.name == name; });
    return list;
}

// Private values, without those the changes below make.
inline QList<RecordValues::Element> own(const QList<RecordValues::Element> &list)
{
    return without(without(list, QStringLiteral("vellox-PC"), QStringLiteral("fontSize")),
        QStringLiteral("vellox"), QStringLiteral("userProperties"));
}

// Bytes a text takes in a record's element written in UTF-8.
inline qsizetype utf8TextBytes(const QString &text)
{
    qsizetype bytes = text.toUtf8().size();
    for (const QChar c : text) {
        if (c == u'&')
            bytes += 4; // "&amp;"
        else if (c == u'<' || c == u'>')
            bytes += 3;
    }
    return bytes;
}

// A text of `round` that takes `bytes` in UTF-8, mostly of characters that take the most in
// Latin-1 (U+0100 as "&#x100;", and CJK), with the escapes of JSON and XML among them.
inline QString textOfBytes(qsizetype bytes, int round)
{
    const QString unit = QString::fromUtf8("\"\xc4\x80\xc4\x80\xc4\x80\xe8\xaa\x9e&<");
    QString text = QStringLiteral("{\"bookmark_m%1_note\":\"").arg(round);
    const QString end = QStringLiteral("\"}");
    const qsizetype unitBytes = utf8TextBytes(unit);
    qsizetype size = utf8TextBytes(text) + utf8TextBytes(end);
    while (size + unitBytes <= bytes) {
        text += unit;
        size += unitBytes;
    }
    text += QString(bytes - size, QLatin1Char('a'));
    return text + end;
}

// What this program writes into a record at its bounds, made anew for each round: the bookmark
// map's copy, the place last read, the title, the format and the font size.
inline void changeAtTheBounds(ContentRecordImpl *record, int round)
{
    using devices::RecordRoom;
    const auto value = [round](const char *what) {
        const QString start = QStringLiteral("%1 %2 ").arg(QLatin1String(what)).arg(round);
        return start
            + QString::fromUtf8("\xe8\xaa\x9e&")
                  .repeated(RecordRoom::kValueLength / 2)
                  .left(RecordRoom::kValueLength - start.size());
    };
    record->setLastRead(qStringToDpString(value("m")));
    record->setPrivateData("vellox-PC", "fontSize", qStringToDpString(QString::number(round)));
    record->setMetadata("DC.title", qStringToDpString(value("New <title>")));
    record->setMetadata("DC.format", qStringToDpString(value("format")));
    record->setPrivateData("vellox", "userProperties",
        qStringToDpString(textOfBytes(RecordRoom::kBookmarkCopyBytes, round)));
}

// Read, change, write, read again, twice: why the promise was broken, or empty. Whether the
// record was read at all (nothing is promised for one refused) goes to accepted.
inline QString roundTripFailure(const QByteArray &text, bool *accepted = nullptr)
{
    if (accepted)
        *accepted = false;
    // The library reads no larger file.
    if (text.size() > devices::FileAccess::kSmallFileLimit)
        return QString();
    dp::ref<ContentRecordImpl> record(new ContentRecordImpl(nullptr, "b.epub.xml", text));
    if (!record->state().usable())
        return QString(); // refused when read: nothing promised
    if (accepted)
        *accepted = true;
    const RecordValues read = record->state().values;
    QByteArray written;
    for (int round = 1; round <= 2; ++round) {
        changeAtTheBounds(record.get(), round);
        const RecordValues changed = record->state().values;
        const QByteArray text = record->state().serialize();
        if (text.isEmpty())
            return QStringLiteral("round %1: not written (the log says why)").arg(round);
        if (text.size() > devices::FileAccess::kSmallFileLimit)
            return QStringLiteral("round %1: written at %2 bytes").arg(round).arg(text.size());
        if (round == 2 && text.size() != written.size())
            return QStringLiteral("written at %1 bytes, then at %2")
                .arg(written.size())
                .arg(text.size());
        written = text;
        record = new ContentRecordImpl(nullptr, "b.epub.xml", written);
        if (!record->state().usable())
            return QStringLiteral("round %1: not read back: %2")
                .arg(round)
                .arg(record->state().error());
        if (!(record->state().values == changed))
            return QStringLiteral("round %1: values changed in writing").arg(round);
    }
    // The values not changed are those read.
    const RecordValues &now = record->state().values;
    const QString dc = QString::fromLatin1(dplib::kDublinCoreNamespace);
    const auto others = [&dc](const QList<RecordValues::Element> &metadata) {
        return without(
            without(metadata, dc, QStringLiteral("title")), dc, QStringLiteral("format"));
    };
    if (others(now.metadata) != others(read.metadata)
        || own(now.privateData) != own(read.privateData) || now.tags != read.tags
        || now.addDate != read.addDate)
        return QStringLiteral("values read are not kept");
    return QString();
}

} // namespace recordroundtrip
