// Reading and changing a library record of a hostile shape (nested deeply, many attributes, many
// elements, declared entities and attribute defaults), each within the size cap of small files,
// beside a record of plain text of the same size. A record is read when the index loads it and
// changed when a book is opened (its open time); both run on the GUI thread. With --unbounded it
// also times the same work without the bounds (a bare QXmlStreamReader pass to read, the document
// tree built and written with indentation to change), which takes minutes and is skipped where it
// would overflow the stack. Prints figures; never fails.

#include "benchtiming.h"
#include "dplib.h"
#include "libraryrecords.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QXmlStreamReader>

#include <vector>

namespace {

const QByteArray kLib = dplib::kLibraryNamespace;

QByteArray record(const QByteArray &body, const QByteArray &prolog = QByteArray())
{
    return prolog + "<contentRecord xmlns=\"" + kLib + "\">" + body + "</contentRecord>";
}

QByteArray nested(int levels)
{
    return record(QByteArray("<x>").repeated(levels) + QByteArray("</x>").repeated(levels));
}

QByteArray attributesOnOneElement(int bytes)
{
    QByteArray out;
    for (int i = 0; out.size() < bytes; ++i)
        out += " a" + QByteArray::number(i) + "=\"\"";
    return record("<metadata><meta" + out + "/></metadata>");
}

// Elements of `perElement` attributes each, up to about that size.
QByteArray attributedElements(int bytes, int perElement)
{
    QByteArray body;
    while (body.size() < bytes) {
        body += "<e";
        for (int i = 0; i < perElement; ++i)
            body += " a" + QByteArray::number(i) + "=\"\"";
        body += "/>";
    }
    return record("<privateData>" + body + "</privateData>");
}

QByteArray entities(int references)
{
    return record("<metadata><dc:title xmlns:dc=\"" + QByteArray(dplib::kDublinCoreNamespace)
            + "\">" + QByteArray("&t;").repeated(references) + "</dc:title></metadata>",
        "<!DOCTYPE contentRecord [<!ENTITY t \"" + QByteArray(4000, 'x') + "\">]>");
}

// Entities that refer to other entities, `levels` deep, ten references a level: the last one
// stands for 10^(levels - 1) empty texts.
QByteArray nestedEntities(int levels)
{
    QByteArray declarations = "<!ENTITY l0 \"\">";
    for (int i = 1; i < levels; ++i) {
        declarations += "<!ENTITY l" + QByteArray::number(i) + " \""
            + ("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    }
    return record("<tags><tag>&l" + QByteArray::number(levels - 1) + ";</tag></tags>",
        "<!DOCTYPE contentRecord [" + declarations + "]>");
}

// Attribute defaults that a document type gives every element of one name.
QByteArray attributeDefaults(int declared, int elements)
{
    QByteArray attributes;
    for (int i = 0; i < declared; ++i)
        attributes += " a" + QByteArray::number(i) + " CDATA \"v\"";
    return record("<privateData>" + QByteArray("<e/>").repeated(elements) + "</privateData>",
        "<!DOCTYPE contentRecord [<!ATTLIST e" + attributes + ">]>");
}

// One attribute default of that much text, given to every element of one name (the readers
// hand it out on each).
QByteArray attributeDefaultText(int bytes, int elements)
{
    return record("<privateData>" + QByteArray("<e/>").repeated(elements) + "</privateData>",
        "<!DOCTYPE contentRecord [<!ATTLIST e a CDATA \"" + QByteArray(bytes, 'v') + "\">]>");
}

QByteArray plainText(int bytes)
{
    return record("<metadata><dc:description xmlns:dc=\"" + QByteArray(dplib::kDublinCoreNamespace)
        + "\">" + QByteArray(bytes, 'x') + "</dc:description></metadata>");
}

// The largest shapes still read: 64 levels with the rest of the node bound at the bottom, and
// namespace declarations at their bound along the path.
QByteArray widestAccepted()
{
    const QByteArray ns = " xmlns=\"" + kLib + "\"";
    return record(QByteArray("<x" + ns + ">").repeated(62)
        + QByteArray("<b" + ns + " a=\"1\"/>").repeated(4000) + QByteArray("</x>").repeated(62));
}

QByteArray declarationsAccepted()
{
    QByteArray open;
    for (int level = 0; level < 62; ++level) {
        open += "<x";
        for (int i = 0; i < 32; ++i)
            open += " xmlns:p" + QByteArray::number(level * 32 + i) + "=\"u"
                + QByteArray::number(level * 32 + i) + "\"";
        open += ">";
    }
    return record(
        open + QByteArray("<p0:b p0:a=\"1\"/>").repeated(4000) + QByteArray("</x>").repeated(62));
}

// 8,191 nodes: the root and elements of as many attributes as an element may hold.
QByteArray attributesAccepted()
{
    QByteArray body;
    for (int e = 0; e < 31; ++e) {
        body += "<e";
        for (int i = 0; i < 256; ++i)
            body += " a" + QByteArray::number(i) + "=\"\"";
        body += "/>";
    }
    return record("<privateData>" + body + "</privateData>");
}

struct Shape
{
    QString name;
    QByteArray text;
    bool unboundedReads = true; // false where the bare work takes minutes
    bool unboundedWrites = true; // false where writing with indentation overflows the stack
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool unbounded = app.arguments().contains(QStringLiteral("--unbounded"));
    QTextStream out(stdout);
    const int cpu = bench::pinToOneCpu();
    const int rounds = 7;

    const std::vector<Shape> shapes {
        { "plain text, 256 KB", plainText(256 << 10) },
        { "plain text, 1 MB", plainText(1000 << 10) },
        { "nested 1,200 deep (8.6 KB)", nested(1200) },
        { "nested 5,000 deep (35 KB)", nested(5000), true, false },
        { "nested 100,000 deep (700 KB)", nested(100000), false, false },
        { "one element of 256 KB of attributes", attributesOnOneElement(256 << 10) },
        { "one element of 1 MB of attributes", attributesOnOneElement(1000 << 10), false, false },
        { "elements of 1 attribute, 256 KB", attributedElements(256 << 10, 1) },
        { "elements of 1 attribute, 1 MB", attributedElements(1000 << 10, 1) },
        { "elements of 100 attributes, 1 MB", attributedElements(1000 << 10, 100) },
        { "empty elements, 1 MB", attributedElements(1000 << 10, 0) },
        { "10,000 references to a 4,000-character entity (34 KB)", entities(10000) },
        { "entities nested 6 deep, 10 references a level", nestedEntities(6) },
        { "256 attribute defaults on 8,000 elements", attributeDefaults(256, 8000), true, false },
        { "a 250 KB attribute default on 4,000 elements", attributeDefaultText(250 << 10, 4000),
            false, false },
        { "accepted: 62 levels, 4,000 elements of 1 attribute", widestAccepted() },
        { "accepted: 31 elements of 256 attributes", attributesAccepted() },
        { "accepted: 256 attribute defaults on 31 elements", attributeDefaults(256, 31) },
        { "accepted: 8,125 empty elements (room for changes)",
            record(QByteArray("<b/>").repeated(8125)) },
        { "accepted: 1,984 namespace declarations on the path, 4,000 elements",
            declarationsAccepted() },
    };

    bench::printMethod(out, cpu, rounds, 1);
    out << "Read: the record made from its text (values read, or the text refused). Change: "
           "its open time set and the record written back.\n";
    for (const Shape &shape : shapes) {
        dp::ref<devices::ContentRecordImpl> record;
        QString state;
        QByteArray written;
        const std::vector<bench::Figure> figures = bench::compare(
            {
                { {},
                    [&] {
                        record = new devices::ContentRecordImpl(nullptr, "b.epub.xml", shape.text);
                        state = record->state().usable() ? QStringLiteral("read")
                                                         : record->state().error();
                    } },
                { [&] {
                     record = new devices::ContentRecordImpl(nullptr, "b.epub.xml", shape.text);
                 },
                    [&] {
                        record->setLastRead("m1");
                        written = record->state().serialize();
                    } },
            },
            rounds, 1);
        out << shape.name << " (" << shape.text.size() << " bytes): " << state << "\n";
        out << "  read   " << bench::describe(figures[0], 2) << "\n";
        out << "  change " << bench::describe(figures[1], 2) << ", written " << written.size()
            << " bytes\n";
        if (!unbounded)
            continue;
        if (shape.unboundedReads) {
            double start = bench::nowMs();
            QXmlStreamReader xml(shape.text);
            while (!xml.atEnd())
                xml.readNext();
            out << "  unbounded read   " << QString::number(bench::nowMs() - start, 'f', 2)
                << " ms\n";
            if (shape.unboundedWrites) {
                start = bench::nowMs();
                QDomDocument doc;
                doc.setContent(shape.text, true);
                const QByteArray text = doc.toByteArray(1);
                out << "  unbounded change " << QString::number(bench::nowMs() - start, 'f', 2)
                    << " ms, written " << text.size() << " bytes\n";
            } else {
                out << "  unbounded change: skipped (the indented write overflows the stack "
                       "or takes minutes)\n";
            }
        } else {
            out << "  unbounded: skipped (minutes)\n";
        }
        out.flush();
    }
    return 0;
}
