/*
 * Qt Test cases that check how content and tag records are parsed, changed and serialized back to
 * bytes. Each `_data` slot builds XML texts with the helpers in the anonymous namespace and pairs
 * each text with an expected outcome. The matching slot then either constructs a ContentRecordImpl
 * and inspects its state and getters, or calls RecordValues and recordroundtrip directly.
 * readAsTheTreeDoes holds RecordValues::read to what RecordValues::of draws from a QDomDocument
 * built by treeOf. The other slots check error messages, the XmlBounds limits, room kept for later
 * changes, rewriting other encodings as UTF-8, and whether RecordState::digestOfFile tells apart
 * texts of equal length.
 */
#include "dplib.h"
#include "dpqt.h"
#include "libraryrecords.h"
#include "recordroom.h"
#include "recordroundtrip.h"
#include "xmlbounds.h"

#include <QtTest>

using namespace devices;

namespace {

// Namespace URIs copied into QByteArrays so the helpers can join them into markup with operator+.
const QByteArray kLib = dplib::kLibraryNamespace;
const QByteArray kDc = dplib::kDublinCoreNamespace;

// A content record in the library namespace (the default one) around the body.
QByteArray content(const QByteArray &body)
{
    // Besides the default namespace, the root binds the dc prefix to the Dublin Core URI, so a
    // body can use dc: elements without declaring the prefix itself.
    return "<contentRecord xmlns=\"" + kLib + "\" xmlns:dc=\"" + kDc + "\">" + body
        + "</contentRecord>";
}

// A content record in little-endian UTF-16.
QByteArray utf16(bool byteOrderMark)
{
    // The text is built as a QString so the non-ASCII title characters, written here as UTF-8
    // bytes, become UTF-16 code units; the declaration names UTF-16 whether or not the mark is
    // added.
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>")
        + QString::fromUtf8(content("<metadata><dc:title>B\xc3\xbc"
                                    "cher \xe2\x9c\x93</dc:title></metadata>"));
    // With the flag, the output opens with the two bytes of the little-endian byte-order mark;
    // without it, the first bytes are the declaration itself.
    QByteArray bytes = byteOrderMark ? QByteArray("\xff\xfe") : QByteArray();
    // Each QChar is one UTF-16 code unit, written low byte first and high byte second; for example
    // the unit 0x1234 gives the bytes 0x34 then 0x12.
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// A content record whose elements reach the given depth (the root counting as one): nested
// "x" elements, the innermost holding `wide` empty ones, each in the form the document tree
// writes (declaring its namespace).
QByteArray nested(int depth, int wide = 1)
{
    // The root and the innermost elements take two of the levels, so depth 5 gives three x
    // wrappers: contentRecord, x, x, x, then the b elements.
    const int levels = depth - 2;
    const QByteArray ns = " xmlns=\"" + kLib + "\"";
    // The `wide` sibling b elements all sit at the innermost level, so they add elements without
    // adding depth.
    return content(QByteArray("<x" + ns + ">").repeated(levels)
        + QByteArray("<b" + ns + "/>").repeated(wide) + QByteArray("</x>").repeated(levels));
}

// A content record with one element of that many attributes (its "name" and "content" among
// them).
QByteArray attributes(int count)
{
    // The loop starts at 2 because name and content already supply two attributes; count 5 adds
    // a2, a3 and a4, for five in all, and any count of 2 or less adds none.
    QByteArray more;
    for (int i = 2; i < count; ++i)
        more += " a" + QByteArray::number(i) + "=\"\"";
    return content("<metadata><meta name=\"x-shelf\" content=\"top\"" + more + "/></metadata>");
}

// A content record of that many nodes in all (namespace declarations count apart).
QByteArray nodes(int count)
{
    // The root counts as one node, so count - 1 empty b elements follow; count 4 gives the root
    // and three b. The root uses the l: prefix, so the b children are in no namespace and declare
    // nothing, which keeps extra declarations out of the count.
    return "<l:contentRecord xmlns:l=\"" + kLib + "\">" + QByteArray("<b/>").repeated(count - 1)
        + "</l:contentRecord>";
}

// A content record of that many elements, each declaring that many namespaces of its own.
QByteArray declarations(int elements, int each)
{
    // Prefix pN is bound to urn:pN, and the same set of declarations repeats on every element: 2
    // elements with 3 each give 6, plus the two the root declares.
    QByteArray declared;
    for (int i = 0; i < each; ++i)
        declared += " xmlns:p" + QByteArray::number(i) + "=\"urn:p" + QByteArray::number(i) + "\"";
    return content(QByteArray("<b" + declared + "/>").repeated(elements));
}

// A content record whose title is that many references to a declared entity.
QByteArray references(int count, const QByteArray &entity = "T")
{
    // The entity is declared once in the internal subset and referenced count times inside one
    // dc:title, so a large number of references costs only four bytes each; callers pass markup or
    // character references as the entity text to probe refusals.
    return "<!DOCTYPE contentRecord [<!ENTITY t \"" + entity + "\">]>"
        + content(
            "<metadata><dc:title>" + QByteArray("&t;").repeated(count) + "</dc:title></metadata>");
}

// Unlike utf16(), this converts any UTF-8 text and always writes the byte-order mark; characters
// outside the basic plane come out as two surrogate units, because QString holds UTF-16.
QByteArray toUtf16(const QByteArray &utf8)
{
    const QString text = QString::fromUtf8(utf8);
    QByteArray bytes("\xff\xfe");
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// Flattens everything a RecordValues holds into one line per item, so two readings can be compared
// with a single QCOMPARE and a mismatch prints the differing line.
QStringList describe(const RecordValues &v)
{
    QStringList out;
    // The lambda captures out by reference, so each call appends; metadata lines always come
    // before privateData lines, which keeps the order fixed for the comparison.
    const auto elements = [&out](const char *where, const QList<RecordValues::Element> &list) {
        for (const RecordValues::Element &e : list) {
            // The placeholders are filled in order across the chained arg calls: namespace, name
            // and text first, then the meta value, then the meta name and content.
            out << QStringLiteral("%1 {%2}%3 [%4] meta=%5 name=[%6] content=[%7]")
                       .arg(QLatin1String(where), e.ns, e.name, e.text)
                       .arg(e.meta)
                       .arg(e.metaName, e.metaContent);
        }
    };
    elements("metadata", v.metadata);
    elements("privateData", v.privateData);
    for (const QString &t : v.tags)
        out << QStringLiteral("tags [%1]").arg(t);
    // The single-valued fields are always listed, even when empty, so a value present in one
    // reading and absent in the other still shows up as a difference.
    out << QStringLiteral("tag [%1]").arg(v.tag) << QStringLiteral("addDate [%1]").arg(v.addDate)
        << QStringLiteral("lastRead [%1] [%2]").arg(v.lastReadDate, v.lastReadBookmark)
        << QStringLiteral("content [%1]").arg(v.contentHref);
    return out;
}

// What the document tree makes of the text: null unless it is well-formed with that root and
// within the bounds of records.
QDomDocument treeOf(const QByteArray &text, const char *root)
{
    // The bounds check runs first, and || short-circuits, so a text outside the bounds yields a
    // null document without ever being parsed; the true argument turns on namespace processing,
    // which fills localName and namespaceURI for the root check.
    QDomDocument doc;
    if (!withinXmlBounds(text) || !doc.setContent(text, true))
        return QDomDocument();
    const QDomElement top = doc.documentElement();
    // Both the local name and the namespace must match; a contentRecord root with no namespace, or
    // with another one, yields a null document.
    if (top.localName() != QLatin1String(root) || top.namespaceURI() != QLatin1String(kLib))
        return QDomDocument();
    return doc;
}

// Converts library strings to QString so values can be compared with QStringLiteral expectations
// in QCOMPARE.
QString s(const dp::String &v)
{
    return dpStringToQString(v);
}

} // namespace

// Each slot ending in _data fills the table that QTest runs over its namesake, one call per row,
// reading the columns with QFETCH.
class TestDevicesRecords : public QObject
{
    Q_OBJECT

private slots:
    void readAsTheTreeDoes_data();
    void readAsTheTreeDoes();
    void recordValues_data();
    void recordValues();
    void malformedRecords_data();
    void malformedRecords();
    void changeKeepsTheRest();
    void shapesOutOfBounds_data();
    void shapesOutOfBounds();
    void otherEncodingsWrittenBack_data();
    void otherEncodingsWrittenBack();
    void writtenBackAsRead_data();
    void writtenBackAsRead();
    void generatedRecordsWrittenBack_data();
    void generatedRecordsWrittenBack();
    void roomForChanges_data();
    void roomForChanges();
    void digestsTellVersionsOfOneSize_data();
    void digestsTellVersionsOfOneSize();
};

// Each row gives the expected root name, the bytes, and whether both the tree and
// RecordValues::read are expected to accept them; the rows vary namespaces, encodings, entities
// and markup.
void TestDevicesRecords::readAsTheTreeDoes_data()
{
    QTest::addColumn<QByteArray>("root");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("usable");

    // The record is indented, so white space between elements is part of the input; the describe
    // comparison shows whether read treats it the way the tree does.
    QTest::newRow("as written") << QByteArray("contentRecord")
                                << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            + content("\n <addDate>2024-01-31T09:05:00Z</addDate>\n <metadata>\n  "
                      "<dc:title>T</dc:title>\n  <meta name=\"x-shelf\" content=\"top\"/>\n "
                      "</metadata>\n <lastRead>\n  <date>2024-02-01T10:00:00Z</date>\n  "
                      "<bookmark>m1:e:2:40</bookmark>\n </lastRead>\n <privateData>\n  "
                      "<documentID xmlns=\"vellox\">doc-7</documentID>\n </privateData>\n "
                      "<tags>\n  <tag>A::B</tag>\n </tags>\n")
                                << true;
    // Every element carries an explicit prefix instead of relying on the default namespace, so
    // only the bound URIs, never the prefixes, decide which elements match.
    QTest::newRow("prefixed library namespace")
        << QByteArray("contentRecord")
        << "<l:contentRecord xmlns:l=\"" + kLib + "\"><l:metadata><d:title xmlns:d=\"" + kDc
            + "\">T</d:title><l:meta name=\"n\" content=\"c\"/></l:metadata><l:privateData>"
              "<v:documentID xmlns:v=\"vellox\">d</v:documentID></l:privateData><l:tags>"
              "<l:tag>A</l:tag></l:tags><l:content href=\"file:///b.epub\"/></l:contentRecord>"
        << true;
    // The privateData children move in and out of the default namespace (xmlns="" unsets it), and
    // metadata is moved into another namespace, so its title is not library metadata.
    QTest::newRow("default namespace changes")
        << QByteArray("contentRecord")
        << content("<privateData><documentID xmlns=\"vellox\">d</documentID><fontSize>14</fontSize>"
                   "<plain xmlns=\"\">p</plain><x:fontSize xmlns:x=\"vellox-PC\">16</x:fontSize>"
                   "</privateData><metadata xmlns=\"other\"><dc:title>no</dc:title></metadata>")
        << true;
    // Elements with the same local names but other namespaces come before the wanted ones, so
    // matching on local names alone would pick up the "wrong" values.
    QTest::newRow("same names in other namespaces first")
        << QByteArray("contentRecord")
        << content("<o:metadata xmlns:o=\"other\"><dc:title>wrong</dc:title></o:metadata>"
                   "<metadata><o:title xmlns:o=\"other\">wrong</o:title><dc:title>right</dc:title>"
                   "<o:meta xmlns:o=\"other\" name=\"a\" content=\"wrong\"/>"
                   "<meta name=\"a\" content=\"right\"/></metadata>"
                   "<addDate xmlns=\"\">1999-01-01T00:00:00Z</addDate>"
                   "<addDate>2024-01-31T09:05:00Z</addDate><lastRead><o:date xmlns:o=\"o\">x"
                   "</o:date><date>2024-02-01T10:00:00Z</date></lastRead>")
        << true;
    // Every container and value is repeated, so read has to pick the same occurrences, or combine
    // them the same way, as RecordValues::of does from the tree.
    QTest::newRow("repeated elements")
        << QByteArray("contentRecord")
        << content("<metadata><dc:title>first</dc:title><dc:title>second</dc:title></metadata>"
                   "<metadata><dc:creator>later</dc:creator></metadata>"
                   "<addDate>2024-01-31T09:05:00Z</addDate><addDate>2025-01-31T09:05:00Z</addDate>"
                   "<lastRead><bookmark>a</bookmark><bookmark>b</bookmark></lastRead>"
                   "<lastRead><bookmark>c</bookmark></lastRead>"
                   "<content href=\"file:///1\"/><content href=\"file:///2\"/>"
                   "<tags><tag>A</tag></tags><tags><tag>B</tag></tags>")
        << true;
    // The title mixes leading and trailing spaces, a child element, CDATA and character
    // references; the other fields hold only white space, CDATA of spaces, or references to
    // white-space characters.
    QTest::newRow("pieces of text")
        << QByteArray("contentRecord")
        << content("<metadata><dc:title>  A <i>b</i> <![CDATA[ <c> ]]> &amp; &#32; &#x41;"
                   "</dc:title><dc:creator>   </dc:creator><dc:subject><![CDATA[  ]]></dc:subject>"
                   "<dc:publisher>&#32;&#10;</dc:publisher><dc:rights>\n  <p>x</p>\n  <p>y</p>\n"
                   "</dc:rights></metadata>")
        << true;
    // The entity value holds &amp;, which becomes a literal ampersand in the title each time &t;
    // expands.
    QTest::newRow("internal entities")
        << QByteArray("contentRecord")
        << "<!DOCTYPE contentRecord [<!ENTITY t \"The &amp; Title\">]>"
            + content("<metadata><dc:title>&t; &t;</dc:title></metadata>")
        << true;
    // The external DTD is named but the document itself does not declare &ext;, yet the row
    // expects both readers to accept the record.
    QTest::newRow("entity outside the document") << QByteArray("contentRecord")
                                                 << "<!DOCTYPE contentRecord SYSTEM \"record.dtd\">"
            + content("<metadata><dc:title>a&ext;b</dc:title></metadata>")
                                                 << true;
    // Comments before and after the root, and processing instructions inside the title, are not
    // text; the title a<!-- c -->b reads the same in both readings.
    QTest::newRow("comments and instructions") << QByteArray("contentRecord")
                                               << "<!-- before -->"
            + content("<!-- c --><?pi x?><metadata><dc:title>a<!-- c -->b<?pi y?>"
                      "</dc:title></metadata>")
            + "<!-- after -->" << true;
    // Tag elements in other namespaces, a non-tag child, a blank tag and a CDATA tag probe which
    // children of tags count as tags.
    QTest::newRow("tags of any namespace")
        << QByteArray("contentRecord")
        << content("<tags><tag>A</tag><o:tag xmlns:o=\"o\">B</o:tag><other>C</other><tag> </tag>"
                   "<tag><![CDATA[D]]></tag></tags>")
        << true;
    // meta elements missing one or both attributes, plus one with both a prefixed and an
    // unprefixed name and text inside.
    QTest::newRow("meta attributes missing")
        << QByteArray("contentRecord")
        << content(
               "<metadata><meta/><meta name=\"n\"/><meta content=\"c\"/>"
               "<meta o:name=\"p\" xmlns:o=\"o\" name=\"q\" content=\"r\">text</meta></metadata>")
        << true;
    // Every container is present but empty, so no value can come from any of them.
    QTest::newRow("empty elements")
        << QByteArray("contentRecord")
        << content("<addDate/><content/><metadata/><privateData/><tags/><lastRead/>") << true;
    // A single high byte that is valid only under the declared single-byte encoding; the
    // declaration decides how it is read.
    QTest::newRow("Latin-1 text") << QByteArray("contentRecord")
                                  << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
            + content("<metadata><dc:title>Caf\xe9</dc:title></metadata>")
                                  << true;
    // A UTF-8 byte-order mark before the root element.
    QTest::newRow("byte-order mark")
        << QByteArray("contentRecord")
        << "\xef\xbb\xbf" + content("<metadata><dc:title>T</dc:title></metadata>") << true;
    // The root here is tagRecord, and the expected root name changes with it.
    QTest::newRow("tag record") << QByteArray("tagRecord")
                                << "<tagRecord xmlns=\"" + kLib
            + "\"><tag>A::B</tag><addDate>2024-01-31T09:05:00Z</addDate>"
              "<metadata><meta name=\"colour\" content=\"red\"/></metadata></tagRecord>"
                                << true;

    // Long texts that the reader hands over in several pieces, other encodings, declarations
    // and odd but well-formed markup.
    QTest::newRow("long white space")
        << QByteArray("contentRecord")
        << content("<metadata><dc:description>a" + QByteArray(30000, ' ')
               + "b</dc:description><dc:title>" + QByteArray(9000, 'x') + "<i>"
               + QByteArray(20000, ' ') + "</i>y</dc:title></metadata>")
        << true;
    // 5,000 repeats of 12 bytes give 60,000 bytes of text with a line break in every repeat.
    QTest::newRow("many lines") << QByteArray("contentRecord")
                                << content("<metadata><dc:description>"
                                       + QByteArray("word \n      ").repeated(5000)
                                       + "</dc:description></metadata>")
                                << true;
    // 3,000 small paragraphs come first, then 8,185 t characters put the white space around <b/>
    // after a long run of text in the title.
    QTest::newRow("many elements, then white space around one")
        << QByteArray("contentRecord")
        << content("<metadata><dc:description>" + QByteArray("<p>word</p>\n      ").repeated(3000)
               + "</dc:description><dc:title>" + QByteArray(8185, 't')
               + "     <b/>    x</dc:title></metadata>")
        << true;
    // Non-ASCII space characters and a character reference; whether they are trimmed like ASCII
    // white space is compared with the tree.
    QTest::newRow("other spaces")
        << QByteArray("contentRecord")
        << content("<metadata><dc:title>\xc2\xa0</dc:title><dc:creator> \xe2\x80\xa8 </dc:creator>"
                   "<dc:subject>\xe3\x80\x80x</dc:subject><dc:rights>&#160;</dc:rights>"
                   "</metadata>")
        << true;
    // Carriage returns in element text, and a tab and CR LF inside an attribute value, where XML
    // normalizes line ends and attribute white space.
    QTest::newRow("line ends")
        << QByteArray("contentRecord")
        << content(
               "<metadata><dc:title>a\r\nb\rc</dc:title><meta name=\"n\" content=\"a\tb\r\nc\"/>"
               "</metadata>")
        << true;
    // The DTD supplies defaults: href on content, and content on a meta that omits it; both
    // readings have to see the same defaulted values.
    QTest::newRow("attribute defaults")
        << QByteArray("contentRecord")
        << "<!DOCTYPE contentRecord [<!ATTLIST content href CDATA \"file:///d.epub\">"
           "<!ATTLIST meta content CDATA \"dflt\">]>"
            + content("<content/><metadata><meta name=\"n\"/></metadata>")
        << true;
    // The root's namespace comes only from an xmlns attribute defaulted in the DTD.
    QTest::newRow("namespace from a default attribute")
        << QByteArray("contentRecord")
        << "<!DOCTYPE contentRecord [<!ATTLIST contentRecord xmlns CDATA \"" + kLib
            + "\">]><contentRecord><metadata><meta name=\"n\" content=\"c\"/></metadata>"
              "</contentRecord>"
        << true;
    // An entity that expands to an element is expected to be refused, unlike the text-only
    // entities in the next row.
    QTest::newRow("entity with markup")
        << QByteArray("contentRecord")
        << "<!DOCTYPE contentRecord [<!ENTITY m \"<dc:title xmlns:dc='" + kDc
            + "'>T</dc:title>\"><!ENTITY sp \"   \">]>"
            + content("<metadata>&m;<dc:creator>&sp;</dc:creator><dc:subject>&sp;x&sp;"
                      "</dc:subject></metadata>")
        << false;
    QTest::newRow("entities") << QByteArray("contentRecord")
                              << "<!DOCTYPE contentRecord [<!ENTITY t \"T\"><!ENTITY sp \"   \">]>"
            + content("<metadata><dc:title>&t;</dc:title><dc:creator>&sp;</dc:creator>"
                      "<dc:subject>&sp;x&sp;</dc:subject></metadata>")
                              << true;
    // The same UTF-16 record with and without the byte-order mark.
    QTest::newRow("UTF-16") << QByteArray("contentRecord") << utf16(true) << true;
    QTest::newRow("UTF-16 without byte-order mark")
        << QByteArray("contentRecord") << utf16(false) << true;
    // High bytes read under a windows-1252 declaration.
    QTest::newRow("windows-1252") << QByteArray("contentRecord")
                                  << "<?xml version=\"1.0\" encoding=\"windows-1252\"?>"
            + content("<metadata><dc:title>a\x80\x93</dc:title></metadata>")
                                  << true;
    QTest::newRow("standalone") << QByteArray("contentRecord")
                                << "<?xml version=\"1.0\" standalone=\"yes\"?>"
            + content("<metadata><dc:title>a</dc:title></metadata>")
                                << true;
    // Two privateData containers, with the second repeating element a; both readings have to list
    // the same entries.
    QTest::newRow("several privateData")
        << QByteArray("contentRecord")
        << content("<privateData><a xmlns=\"v\">1</a></privateData><privateData><b xmlns=\"v\">2"
                   "</b><a xmlns=\"v\">3</a></privateData>")
        << true;
    // An external entity is declared and referenced in the title, and both readers are expected to
    // accept the record.
    QTest::newRow("outside entity declared")
        << QByteArray("contentRecord")
        << "<!DOCTYPE contentRecord [<!ENTITY ext SYSTEM \"file:///etc/hostname\">]>"
            + content("<metadata><dc:title>a&ext;b</dc:title></metadata>")
        << true;
    // An unparsed entity with its notation is declared but never referenced.
    QTest::newRow("unparsed entity")
        << QByteArray("contentRecord")
        << "<!DOCTYPE contentRecord [<!NOTATION gif SYSTEM \"image/gif\">"
           "<!ENTITY pic SYSTEM \"p.gif\" NDATA gif>]>"
            + content("<metadata><dc:title>a</dc:title></metadata>")
        << true;
    // A parameter entity that declares another entity is expected to be refused.
    QTest::newRow("parameter entity")
        << QByteArray("contentRecord")
        << "<!DOCTYPE contentRecord [<!ENTITY % p \"<!ENTITY t 'T'>\"> %p;]>"
            + content("<metadata><dc:title>&t;</dc:title></metadata>")
        << false;
    // Prefixes for Dublin Core declared again on the elements themselves, one of them under a new
    // prefix.
    QTest::newRow("prefixes declared on the element")
        << QByteArray("contentRecord")
        << content("<metadata><x:title xmlns:x=\"" + kDc + "\">a</x:title><dc:creator xmlns:dc=\""
               + kDc + "\">c</dc:creator></metadata>")
        << true;
    // Attributes with the xml prefix, including a meta that carries both xml:name and name.
    QTest::newRow("attributes with the xml prefix")
        << QByteArray("contentRecord")
        << content("<metadata xml:lang=\"en\"><dc:title xml:lang=\"de\">a</dc:title>"
                   "<meta xml:name=\"n\" name=\"m\" content=\"c\"/></metadata>")
        << true;
    // Sixty nested elements in a title are expected to be accepted; 2,000 in the next row are
    // expected to be refused.
    QTest::newRow("deep nesting") << QByteArray("contentRecord")
                                  << content("<metadata><dc:title>" + QByteArray("<i>").repeated(60)
                                         + "d" + QByteArray("</i>").repeated(60)
                                         + "</dc:title></metadata>")
                                  << true;
    QTest::newRow("nesting too deep")
        << QByteArray("contentRecord")
        << content("<metadata><dc:title>" + QByteArray("<i>").repeated(2000) + "d"
               + QByteArray("</i>").repeated(2000) + "</dc:title></metadata>")
        << false;
    // White space after the root is allowed.
    QTest::newRow("white space after the root")
        << QByteArray("contentRecord") << content("<addDate/>") + "\n\n  \n"
        << true;
    // Tags and a bookmark made only of white space or empty CDATA.
    QTest::newRow("blank tags and bookmark")
        << QByteArray("contentRecord")
        << content("<tags><tag><![CDATA[ ]]></tag><tag>\n</tag></tags><lastRead><bookmark>"
                   "<![CDATA[]]></bookmark></lastRead>")
        << true;

    // Every row from here to the end of the table is expected to be refused by both readers.
    QTest::newRow("other root") << QByteArray("contentRecord")
                                << "<tagRecord xmlns=\"" + kLib + "\"><tag>x</tag></tagRecord>"
                                << false;
    QTest::newRow("root without namespace")
        << QByteArray("contentRecord") << QByteArray("<contentRecord><addDate/></contentRecord>")
        << false;
    QTest::newRow("root in another namespace")
        << QByteArray("contentRecord")
        << QByteArray("<contentRecord xmlns=\"other\"><addDate/></contentRecord>") << false;
    // The body leaves metadata open, and chopping 20 bytes removes the 16-byte closing root tag
    // and part of the title's end tag.
    QTest::newRow("cut short") << QByteArray("contentRecord")
                               << content("<metadata><dc:title>T</dc:title>").chopped(20) << false;
    QTest::newRow("elements crossed")
        << QByteArray("contentRecord") << content("<metadata><dc:title>T</metadata></dc:title>")
        << false;
    QTest::newRow("text after the root")
        << QByteArray("contentRecord") << content("<addDate/>") + "trailing" << false;
    QTest::newRow("second root") << QByteArray("contentRecord")
                                 << content("<addDate/>") + content("<addDate/>") << false;
    QTest::newRow("undeclared entity")
        << QByteArray("contentRecord")
        << content("<metadata><dc:title>&nope;</dc:title></metadata>") << false;
    // Empty input and input that is not XML at all.
    QTest::newRow("empty") << QByteArray("contentRecord") << QByteArray() << false;
    QTest::newRow("not XML") << QByteArray("contentRecord") << QByteArray("not a record") << false;
    // An invalid UTF-8 sequence in the title.
    QTest::newRow("broken UTF-8") << QByteArray("contentRecord")
                                  << content("<metadata><dc:title>\xc3\x28</dc:title></metadata>")
                                  << false;
    QTest::newRow("unknown encoding") << QByteArray("contentRecord")
                                      << "<?xml version=\"1.0\" encoding=\"x-nothing\"?>"
            + content("<metadata><dc:title>a</dc:title></metadata>")
                                      << false;
    // A byte from a single-byte encoding under a UTF-8 declaration is invalid UTF-8.
    QTest::newRow("Latin-1 bytes declared UTF-8") << QByteArray("contentRecord")
                                                  << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            + content("<metadata><dc:title>Caf\xe9</dc:title></metadata>")
                                                  << false;
    QTest::newRow("XML 1.1") << QByteArray("contentRecord")
                             << "<?xml version=\"1.1\"?>"
            + content("<metadata><dc:title>a</dc:title></metadata>")
                             << false;
    // XML does not allow a reference to character zero.
    QTest::newRow("reference to character zero")
        << QByteArray("contentRecord") << content("<metadata><dc:title>&#0;</dc:title></metadata>")
        << false;
    QTest::newRow("only the declaration")
        << QByteArray("contentRecord") << QByteArray("<?xml version=\"1.0\"?>") << false;
    // A NUL byte after the root is not allowed white space.
    QTest::newRow("zero byte after the root")
        << QByteArray("contentRecord") << content("<addDate/>") + QByteArray(1, '\0') << false;
    QTest::newRow("attribute twice")
        << QByteArray("contentRecord") << content("<content href=\"a\" href=\"b\"/>") << false;
    // Two prefixes bound to the same URI give a:href and b:href the same expanded name, which
    // namespace-aware XML rejects as a duplicate attribute.
    QTest::newRow("attribute twice through two prefixes")
        << QByteArray("contentRecord")
        << content("<content xmlns:a=\"u\" xmlns:b=\"u\" a:href=\"a\" b:href=\"b\"/>") << false;
}

// Three checks per row: the tree and read both match usable, and the values read equal those
// RecordValues::of draws from the tree; refused rows compare whatever read leaves against what of
// gives for a null document.
void TestDevicesRecords::readAsTheTreeDoes()
{
    QFETCH(QByteArray, root);
    QFETCH(QByteArray, text);
    QFETCH(bool, usable);
    // root is a local QByteArray that lives until the end of the slot, so constData stays valid
    // for both calls.
    const QDomDocument tree = treeOf(text, root.constData());
    QCOMPARE(!tree.isNull(), usable);
    RecordValues read;
    QCOMPARE(read.read(text, root.constData()), usable);
    QCOMPARE(describe(read), describe(RecordValues::of(tree)));
}

// Each expected list follows the order of the getters in recordValues(); absent values are empty
// strings, and the added date is "0" when the record has no addDate.
void TestDevicesRecords::recordValues_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("values");

    // title, creator, meta "x-shelf", privateData vellox/documentID, vellox-PC/fontSize,
    // bookmark, added date, content URL
    QTest::newRow("as written") << content(
        "<addDate>2024-01-31T09:05:00Z</addDate><content href=\"file:///b%20c.pdf\"/>"
        "<metadata><dc:title>T</dc:title><dc:creator>C</dc:creator>"
        "<meta name=\"x-shelf\" content=\"top\"/></metadata><lastRead>"
        "<bookmark>m1</bookmark></lastRead><privateData><documentID xmlns=\"vellox\">"
        "d</documentID><fontSize xmlns=\"vellox-PC\">14</fontSize></privateData>")
                                << QStringList { "T", "C", "top", "d", "14", "m1", "1706691900",
                                       "file:///b%20c.pdf" };
    // With prefixes on every element, the same getters find the same values; no content element is
    // present, so the URL is empty.
    QTest::newRow("prefixes everywhere")
        << "<l:contentRecord xmlns:l=\"" + kLib + "\" xmlns:d=\"" + kDc
            + "\" xmlns:v=\"vellox\" xmlns:p=\"vellox-PC\"><l:metadata><d:title>T</d:title>"
              "<d:creator>C</d:creator><l:meta name=\"x-shelf\" content=\"top\"/></l:metadata>"
              "<l:privateData><v:documentID>d</v:documentID><p:fontSize>14</p:fontSize>"
              "</l:privateData><l:lastRead><l:bookmark>m1</l:bookmark></l:lastRead>"
              "<l:addDate>2024-01-31T09:05:00Z</l:addDate></l:contentRecord>"
        << QStringList { "T", "C", "top", "d", "14", "m1", "1706691900", "" };
    // The unprefixed documentID is in the library namespace, and fontSize is in the documentID's
    // namespace rather than the one the getter asks for, so only the last documentID is found.
    QTest::newRow("private data in the wrong namespaces")
        << content("<privateData><documentID>lib</documentID><fontSize xmlns=\"vellox\">v"
                   "</fontSize><documentID xmlns=\"vellox\">d</documentID></privateData>")
        << QStringList { "", "", "", "d", "", "", "0", "" };
    // The title reads as its CDATA, the expanded entity and the child's text, joined by single
    // spaces and trimmed; a creator of only white space reads as empty.
    QTest::newRow("odd text") << "<!DOCTYPE contentRecord [<!ENTITY t \"Title\">]>"
            + content("<metadata><dc:title> <![CDATA[<&>]]> &t; <b>x</b> </dc:title>"
                      "<dc:creator>\n   \n</dc:creator></metadata>")
                              << QStringList { "<&> Title x", "", "", "", "", "", "0", "" };
}

void TestDevicesRecords::recordValues()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, values);
    // The record is built with a null first argument, a file name and the text; it has to be
    // usable before any getter is checked.
    dp::ref<ContentRecordImpl> record(new ContentRecordImpl(nullptr, "b.epub.xml", text));
    QVERIFY(record->state().usable());
    // Metadata is looked up by keys such as DC.title, and private data by namespace then local
    // name.
    const QStringList got { s(record->getMetadata("DC.title")),
        s(record->getMetadata("DC.creator")), s(record->getMetadata("x-shelf")),
        s(record->getPrivateData("vellox", "documentID")),
        s(record->getPrivateData("vellox-PC", "fontSize")), s(record->getLastReadBookmark()),
        QString::number(record->getAddedDate()), s(record->getContentURL()) };
    QCOMPARE(got, values);
}

// The expected reasons are prefixes: parse errors begin with line and column, and a wrong root
// names both expanded names in {namespace}local form.
void TestDevicesRecords::malformedRecords_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason"); // the beginning of the error
    // chopped(3) leaves the closing root tag unfinished.
    QTest::newRow("cut short") << content("<metadata><dc:title>T</dc:title></metadata>").chopped(3)
                               << "line 1, column ";
    QTest::newRow("undeclared entity")
        << content("<metadata><dc:title>&x;</dc:title></metadata>") << "line 1, column ";
    QTest::newRow("second line") << "<?xml version=\"1.0\"?>\n"
            + content("<metadata><dc:title>T</metadata>")
                                 << "line 2, column ";
    QTest::newRow("wrong root") << QByteArray("<tagRecord xmlns=\"" + kLib + "\"/>")
                                << "the root element is {" + QString(kLib) + "}tagRecord, not {"
            + QString(kLib) + "}contentRecord";
    QTest::newRow("empty") << QByteArray() << "line 1, column ";
}

void TestDevicesRecords::malformedRecords()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    // Each malformed text must leave the state unusable, with an error that starts with the
    // expected reason.
    dp::ref<ContentRecordImpl> record(new ContentRecordImpl(nullptr, "b.epub.xml", text));
    QVERIFY(!record->state().usable());
    // QVERIFY2 prints the actual error when the prefix does not match.
    QVERIFY2(record->state().error().startsWith(reason), qPrintable(record->state().error()));
    QCOMPARE(s(record->getMetadata("DC.title")), QString());
    // Nothing is changed, and nothing would be written over the file.
    record->setMetadata("DC.title", "New");
    // One call to each kind of setter, and addTag, so that no path can change a record that failed
    // to read.
    record->setPrivateData("vellox", "documentID", "d");
    record->setLastRead("m1");
    // The tag object is built with a null first argument and a name only, as in the other slots.
    dp::ref<ContentTagImpl> tag(new ContentTagImpl(nullptr, QStringLiteral("A")));
    record->addTag(tag.get());
    QCOMPARE(s(record->getMetadata("DC.title")), QString());
    QCOMPARE(s(record->getPrivateData("vellox", "documentID")), QString());
    QVERIFY(!record->hasTag(tag.get()));
    // serialize returns empty bytes for an unusable record.
    QVERIFY(record->state().serialize().isEmpty());
}

void TestDevicesRecords::changeKeepsTheRest()
{
    // Besides the known values, the record holds an unknown namespaced element with a namespaced
    // attribute, rights with a child element, and another namespace's note in privateData; all of
    // these have to survive the changes.
    const QByteArray text = content(
        "<addDate>2024-01-31T09:05:00Z</addDate><o:shelf xmlns:o=\"other\" o:row=\"3\">top"
        "</o:shelf><metadata><dc:title>T</dc:title><dc:rights>CC <i>BY</i></dc:rights>"
        "<meta name=\"x-shelf\" content=\"top\"/></metadata><privateData><documentID "
        "xmlns=\"vellox\">d</documentID><o:note xmlns:o=\"other\">n</o:note></privateData>"
        "<tags><tag>A</tag></tags>");
    dp::ref<ContentRecordImpl> record(new ContentRecordImpl(nullptr, "b.epub.xml", text));
    dp::ref<ContentTagImpl> a(new ContentTagImpl(nullptr, QStringLiteral("A")));
    dp::ref<ContentTagImpl> b(new ContentTagImpl(nullptr, QStringLiteral("B")));
    // Tag A is present before the change, so removeTag has something to remove.
    QVERIFY(record->hasTag(a.get()));
    // No fontSize exists yet in that namespace, so this adds a new privateData entry.
    record->setPrivateData("vellox-PC", "fontSize", "18");
    record->setMetadata("DC.title", "New");
    // setLastRead also sets the read date to the current time, which is checked below within a
    // 120-second window to allow for a slow run.
    record->setLastRead("m1:e:2:40");
    record->addTag(b.get());
    record->removeTag(a.get());
    // Read at once from the changed record...
    QCOMPARE(s(record->getMetadata("DC.title")), QString("New"));
    QCOMPARE(s(record->getPrivateData("vellox-PC", "fontSize")), QString("18"));
    QCOMPARE(s(record->getLastReadBookmark()), QString("m1:e:2:40"));
    QVERIFY(qAbs(record->getLastReadDate() - QDateTime::currentSecsSinceEpoch()) < 120);
    QVERIFY(record->hasTag(b.get()));
    QVERIFY(!record->hasTag(a.get()));

    // ...and from what it writes, which keeps everything it did not change.
    const QByteArray written = record->state().serialize();
    // Parsing the serialized bytes anew must give exactly the describe lines of the in-memory
    // values.
    dp::ref<ContentRecordImpl> again(new ContentRecordImpl(nullptr, "b.epub.xml", written));
    QCOMPARE(describe(again->state().values), describe(record->state().values));
    // The rights text reads as "CC BY", with the child element's markup flattened into its text.
    QCOMPARE(s(again->getMetadata("DC.rights")), QString("CC BY"));
    QCOMPARE(s(again->getMetadata("x-shelf")), QString("top"));
    QCOMPARE(s(again->getPrivateData("vellox", "documentID")), QString("d"));
    QCOMPARE(s(again->getPrivateData("other", "note")), QString("n"));
    QCOMPARE(again->getAddedDate(), record->getAddedDate());
    // No getter exposes the unknown shelf element, so it is looked up in the DOM by namespace and
    // local name, and its attribute and text are checked there.
    const QDomDocument tree = treeOf(written, "contentRecord");
    const QDomElement shelf = firstChildElement(tree.documentElement(), "other", "shelf");
    QVERIFY(!shelf.isNull());
    QCOMPARE(shelf.attributeNS("other", "row"), QString("3"));
    QCOMPARE(shelf.text(), QString("top"));
}

// Each row either names the start of the refusal message or leaves it empty; most rows sit exactly
// at an XmlBounds limit or one step past it.
void TestDevicesRecords::shapesOutOfBounds_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("refusal"); // empty: read, changed and written back

    using B = XmlBounds;
    // nested(kDepth) reaches the depth limit exactly and is accepted.
    QTest::newRow("deepest") << nested(B::kDepth) << "";
    // 2,000 siblings at the deepest level are still accepted, so width does not count toward
    // depth.
    QTest::newRow("deepest, wide at the bottom") << nested(B::kDepth, 2000) << "";
    QTest::newRow("one level deeper") << nested(B::kDepth + 1) << "line 1: elements nested deeper";
    QTest::newRow("1,200 levels") << nested(1200) << "line 1: elements nested deeper";
    QTest::newRow("5,000 levels") << nested(5000) << "line 1: elements nested deeper";
    QTest::newRow("deep on a later line")
        << "<?xml version=\"1.0\"?>\n\n" + nested(100) << "line 3: elements nested deeper";
    // Depth is still measured after the text is converted to UTF-16.
    QTest::newRow("deep in UTF-16") << toUtf16(nested(100)) << "line 1: elements nested deeper";
    // Every "<" after the declaration written as UTF-7 writes it.
    QTest::newRow("deep in a declared encoding") << "<?xml version=\"1.0\" encoding=\"UTF-7\"?>"
            + nested(100).replace("<", "+ADw-") << "line 1: elements nested deeper";
    // 600 spaces push the encoding name several hundred bytes into the declaration.
    QTest::newRow("deep in an encoding declared late") << "<?xml version=\"1.0\""
            + QByteArray(600, ' ') + "encoding=\"UTF-7\"?>"
            + nested(100).replace("<", "+ADw-") << "line 1: elements nested deeper";
    QTest::newRow("most attributes") << attributes(B::kAttributesPerElement) << "";
    QTest::newRow("one attribute more")
        << attributes(B::kAttributesPerElement + 1) << "line 1: an element with more than";
    // 30,000 attributes on one element, far past the per-element limit.
    QTest::newRow("256 KB of attributes")
        << attributes(30000) << "line 1: an element with more than";
    // Both declaration limits share one message, which is filled with the two limits.
    const QString declarationsRefused
        = QStringLiteral("line 1: more than %1 namespace declarations on an element or %2 in all")
              .arg(B::kDeclarationsPerElement)
              .arg(B::kDeclarations);
    QTest::newRow("most namespace declarations on an element")
        << declarations(1, B::kDeclarationsPerElement) << "";
    QTest::newRow("one namespace declaration more on an element")
        << declarations(1, B::kDeclarationsPerElement + 1) << declarationsRefused;
    // The root of each declares two.
    QTest::newRow("namespace declarations beyond all")
        << declarations(B::kDeclarations / 3, 3) << declarationsRefused;
    // Leaving exactly kChangeNodes of node room below kNodes is accepted; one node more is
    // refused, with a message saying the record could not be written back.
    QTest::newRow("most nodes, with room for changes")
        << nodes(B::kNodes - RecordState::kChangeNodes) << "";
    QTest::newRow("too little room for changes")
        << nodes(B::kNodes - RecordState::kChangeNodes + 1) << "it could not be written back";
    // One node over kNodes is refused while reading, with a different message.
    QTest::newRow("one node more") << nodes(B::kNodes + 1) << "line 1: more than";
    QTest::newRow("1 MB of elements") << nodes(260000) << "line 1: more than";
    QTest::newRow("most entity references") << references(B::kEntityReferences) << "";
    QTest::newRow("one entity reference more")
        << references(B::kEntityReferences + 1) << "line 1: more than";
    // Entity texts holding markup, directly or through a character reference that becomes < when
    // the entity is declared, are refused.
    QTest::newRow("entity holding an element")
        << references(1, "<x/>") << "line 1: a declared entity that may hold markup";
    QTest::newRow("entity holding an escaped element")
        << references(1, "&#60;x/>") << "line 1: a declared entity that may hold markup";
    // An entity made only of character references is accepted.
    QTest::newRow("entities of characters") << references(3, "&#169;&#xA0;&amp;") << "";
    // &#38; becomes & when the entity is declared, leaving &#60;x/>, which expands into markup
    // when the entity is used.
    QTest::newRow("entity escaping an ampersand")
        << references(1, "&#38;#60;x/>") << "line 1: a declared entity that may hold markup";
    // An entity whose text refers to other entities is refused with its own message.
    QTest::newRow("entity of other entities")
        << "<!DOCTYPE contentRecord [<!ENTITY u \"\"><!ENTITY t \"&u;&u;\">]>"
            + content("<metadata><dc:title>&t;</dc:title></metadata>")
        << "line 1: a declared entity that refers to other entities";
    // The escaped ampersand turns into a reference to u once the entity is declared.
    QTest::newRow("entity of other entities, escaped")
        << references(1, "&#x26;u;") << "line 1: a declared entity that may hold markup";
    // Only "SYSTEM" and "PUBLIC" themselves, followed by white space, name an external
    // resource; names that begin with them are names.
    QTest::newRow("entity named like an external identifier")
        << "<!DOCTYPE contentRecord [<!ENTITY SYSTEMx \"<x/>\">]>"
            + content("<metadata><dc:title>&SYSTEMx;</dc:title></metadata>")
        << "line 1: a declared entity that may hold markup";
    // The same naming rule holds for a parameter entity.
    QTest::newRow("parameter entity named like an external identifier")
        << "<!DOCTYPE contentRecord [<!ENTITY % PUBLICx \"<!ENTITY t '<x/>'>\"> %PUBLICx;]>"
            + content("<metadata><dc:title>&t;</dc:title></metadata>")
        << "line 1: a declared entity that may hold markup";
    // A real SYSTEM identifier that comes before an entity whose name begins with PUBLIC.
    QTest::newRow("external identifier before a name like one")
        << "<!DOCTYPE contentRecord SYSTEM 'r.dtd' [<!ENTITY PUBLICx \"<x/>\">]>"
            + content("<metadata><dc:title>&PUBLICx;</dc:title></metadata>")
        << "line 1: a declared entity that may hold markup";
    // Builds count attribute declarations d0 to d(count-1) of type CDATA with the given default or
    // keyword; count 2 and #IMPLIED give " d0 CDATA #IMPLIED d1 CDATA #IMPLIED".
    const auto declared = [](int count, const QByteArray &kind) {
        QByteArray out;
        for (int i = 0; i < count; ++i)
            out += " d" + QByteArray::number(i) + " CDATA " + kind;
        return out;
    };
    // Defaults add attributes to every element of that name.
    QTest::newRow("attribute defaults")
        << "<!DOCTYPE l:contentRecord [<!ATTLIST b" + declared(3, "\"v\"") + ">]>" + nodes(2) << "";
    // nodes(kNodes/3) holds about a third of the node limit, but three defaulted attributes on
    // each b make four nodes per b, about 4/3 of the limit.
    QTest::newRow("attribute defaults beyond the nodes") << "<!DOCTYPE l:contentRecord [<!ATTLIST b"
            + declared(3, "\"v\"") + ">]>"
            + nodes(B::kNodes / 3) << "line 1: more than";
    // 200 fixed attributes on meta plus the kAttributesPerElement - 199 written ones give exactly
    // one attribute over the per-element limit.
    QTest::newRow("attribute defaults beyond an element's")
        << "<!DOCTYPE contentRecord [<!ATTLIST meta" + declared(200, "#FIXED 'v'") + ">]>"
            + attributes(B::kAttributesPerElement - 199)
        << "line 1: an element with more than";
    // The text of a default counts on each element it is given to as well, names included:
    // 100 elements given 20 KB each (2 MB) from a text of 20 KB.
    const QByteArray wide(20 * 1024, 'v');
    // Shared prefix of the refusal message for the three default-size rows below.
    const QString defaultsTooLarge = QStringLiteral("line 1: attribute defaults that make it more");
    // A 2 KB default on each of 100 b elements, about 200 KB in all, is accepted.
    QTest::newRow("attribute defaults of some text")
        << "<!DOCTYPE l:contentRecord [<!ATTLIST b a CDATA \"" + wide.left(2048) + "\">]>"
            + nodes(101)
        << "";
    // The full 20 KB default on 100 elements gives the 2 MB counted above and is refused.
    QTest::newRow("attribute defaults of much text")
        << "<!DOCTYPE l:contentRecord [<!ATTLIST b a CDATA \"" + wide + "\">]>" + nodes(101)
        << defaultsTooLarge;
    // The default also starts with an escaped ampersand and a tab; the count covers the default as
    // it would stand on each element.
    QTest::newRow("attribute defaults written on each element")
        << "<!DOCTYPE l:contentRecord [<!ATTLIST b a CDATA \"&amp;\t" + wide + "\">]>" + nodes(101)
        << defaultsTooLarge;
    // The reader takes names of 4,000 characters, not many more.
    QTest::newRow("attribute defaults of long names") << "<!DOCTYPE l:contentRecord [<!ATTLIST b a"
            + QByteArray(4000, 'n') + " CDATA 'v'>]>"
            + nodes(301) << defaultsTooLarge;
    // kAttributesPerElement implied declarations plus one required declaration exceed the limit,
    // while content("") has no meta element at all, so the declarations alone cause the refusal.
    QTest::newRow("attribute declarations beyond an element's")
        << "<!DOCTYPE contentRecord [<!ATTLIST meta"
            + declared(B::kAttributesPerElement, "#IMPLIED") + " e CDATA #REQUIRED>]>" + content("")
        << "line 1: more than";
}

// Every row gets a setLastRead change before serializing: accepted rows show that they can take a
// change, and refused rows show that serialize stays empty.
void TestDevicesRecords::shapesOutOfBounds()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, refusal);
    dp::ref<ContentRecordImpl> record(new ContentRecordImpl(nullptr, "b.epub.xml", text));
    record->setLastRead("m1");
    const QByteArray written = record->state().serialize();
    if (!refusal.isEmpty()) {
        QVERIFY(!record->state().usable());
        QVERIFY2(record->state().error().startsWith(refusal), qPrintable(record->state().error()));
        // Left as it is: nothing to write over the file.
        QVERIFY(written.isEmpty());
        return;
    }
    // An accepted row has to be usable, and the error is printed if it is not.
    QVERIFY2(record->state().usable(), qPrintable(record->state().error()));
    // Written back at the size it was read at, beside the new values.
    QVERIFY2(written.size() <= text.size() + 400,
        qPrintable(QStringLiteral("%1 bytes from %2").arg(written.size()).arg(text.size())));
    // The written bytes must read again as a usable record that carries the new bookmark.
    dp::ref<ContentRecordImpl> again(new ContentRecordImpl(nullptr, "b.epub.xml", written));
    QVERIFY2(again->state().usable(), qPrintable(again->state().error()));
    QCOMPARE(s(again->getLastReadBookmark()), QString("m1"));
    // x-shelf is compared, not fixed, because only the attributes rows hold it; in the other rows
    // both sides are empty.
    QCOMPARE(s(again->getMetadata("x-shelf")), s(record->getMetadata("x-shelf")));
}

// Each row pairs a record in an encoding other than UTF-8 with its title as a QString, given as
// UTF-8 bytes in the source.
void TestDevicesRecords::otherEncodingsWrittenBack_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("title");

    QTest::newRow("Latin-1") << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
            + content("<metadata><dc:title>Caf\xe9</dc:title></metadata>")
                             << QString::fromUtf8("Caf\xc3\xa9");
    QTest::newRow("windows-1252")
        << "<?xml version='1.0' encoding='windows-1252' standalone='yes'?>"
            + content("<metadata><dc:title>a\x80</dc:title></metadata>")
        << QString::fromUtf8("a\xe2\x82\xac");
    QTest::newRow("UTF-16") << utf16(true)
                            << QString::fromUtf8("B\xc3\xbc"
                                                 "cher \xe2\x9c\x93");
    QTest::newRow("UTF-16 without byte-order mark") << utf16(false)
                                                    << QString::fromUtf8("B\xc3\xbc"
                                                                         "cher \xe2\x9c\x93");
}

// A record of another encoding is written back in UTF-8, and says so.
void TestDevicesRecords::otherEncodingsWrittenBack()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, title);
    dp::ref<ContentRecordImpl> record(new ContentRecordImpl(nullptr, "b.epub.xml", text));
    // The title has to decode correctly before any change is made.
    QCOMPARE(s(record->getMetadata("DC.title")), title);
    record->setLastRead("m1");
    const QByteArray written = record->state().serialize();
    QVERIFY(!written.isEmpty());
    dp::ref<ContentRecordImpl> again(new ContentRecordImpl(nullptr, "b.epub.xml", written));
    QVERIFY2(again->state().usable(), qPrintable(again->state().error()));
    QCOMPARE(s(again->getMetadata("DC.title")), title);
    QCOMPARE(s(again->getLastReadBookmark()), QString("m1"));
    // Decoding the written bytes as UTF-8 and encoding them again gives the same bytes only when
    // they are valid UTF-8, since invalid sequences are replaced on decoding.
    QCOMPARE(QString::fromUtf8(written).toUtf8(), written);
}

void TestDevicesRecords::writtenBackAsRead_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("creator"); // as read, and after every write

    // The processing instruction inside the creator splits its text, which still reads as AB.
    const QByteArray values = "<metadata><dc:title>T</dc:title><dc:creator>A<?x y?>B"
                              "</dc:creator></metadata>";
    // 9,000 comments, or 9,000 processing instructions, in the internal subset make a large
    // document type that must come through a write within the size check.
    QTest::newRow("comments inside the document type") << "<!DOCTYPE contentRecord ["
            + QByteArray("<!--c-->").repeated(9000) + "]>"
            + content(values) << "AB";
    QTest::newRow("instructions inside the document type") << "<!DOCTYPE contentRecord ["
            + QByteArray("<?p d?>").repeated(9000) + "]>"
            + content(values) << "AB";
    // A 2,000-character URI declared once on the root and used by 8,000 elements; writing it on
    // each element would grow the file by about 16 MB, far past the 400-byte allowance.
    QTest::newRow("namespace declared once, used on many elements")
        << "<contentRecord xmlns=\"" + kLib + "\" xmlns:dc=\"" + kDc
            + "\" xmlns:p=\"urn:" + QByteArray(2000, 'n') + "\">" + values + "<privateData>"
            + QByteArray("<p:k/>").repeated(8000) + "</privateData></contentRecord>"
        << "AB";
    // Plain records (nothing but elements, attributes and text), which the reading takes at
    // once.
    const QByteArray plain = "<metadata><dc:creator>AB</dc:creator></metadata>";
    // The 8,000 p:k elements that follow q are back under the long outer binding.
    QByteArray rebound;
    for (int i = 0; i < 8000; ++i)
        rebound += "<p:k/>";
    // q binds p to urn:q for one child only, so after q closes the outer binding has to apply
    // again without being written out on each later element.
    QTest::newRow("prefix bound anew inside, then used on many elements")
        << "<contentRecord xmlns=\"" + kLib + "\" xmlns:dc=\"" + kDc + "\" xmlns:p=\"urn:"
            + QByteArray(2000, 'n') + "\">" + plain + "<privateData><q xmlns:p=\"urn:q\"><p:x/>"
            + "</q>" + rebound + "</privateData></contentRecord>"
        << "AB";
    // Element i declares prefix pi and uses it itself, so each of count prefixes appears in one
    // place only.
    const auto eachDeclaredOnOne = [&plain](int count) {
        QByteArray prefixes;
        for (int i = 0; i < count; ++i) {
            const QByteArray p = "p" + QByteArray::number(i);
            prefixes += "<" + p + ":k xmlns:" + p + "=\"urn:" + p + "\"/>";
        }
        return content(plain + "<privateData>" + prefixes + "</privateData>");
    };
    QTest::newRow("many prefixes, each declared on one element") << eachDeclaredOnOne(40) << "AB";
    QTest::newRow("2,000 prefixes, each declared on one element")
        << eachDeclaredOnOne(2000) << "AB";
    // 60 levels of 32 declarations each, the first of them used on 4,000 elements below.
    QByteArray open;
    // Level L declares p(L*32) to p(L*32+31); level 2 declares p64 to p95, so 60 levels give 1,920
    // declarations, all in scope at the innermost element.
    for (int level = 0; level < 60; ++level) {
        open += "<x";
        for (int i = 0; i < 32; ++i) {
            const QByteArray n = QByteArray::number(level * 32 + i);
            open += " xmlns:p" + n + "=\"u" + n + "\"";
        }
        open += ">";
    }
    // 4,000 elements, each using p0 as element and attribute prefix, sit under all 60 levels.
    QTest::newRow("1,920 declarations on the path") << content(plain + "<privateData>" + open
        + QByteArray("<p0:b p0:a=\"1\"/>").repeated(4000) + QByteArray("</x>").repeated(60)
        + "</privateData>") << "AB";
    QTest::newRow("instruction inside a value") << content(values) << "AB";
    // The line break between the instructions stays in the value, giving "A\nB".
    QTest::newRow("instruction and line break inside a value")
        << content("<metadata><dc:creator>A<?x y?>\nB<?x?></dc:creator></metadata>") << "A\nB";
    // A document type name with a prefix.
    QTest::newRow("document type named with a prefix")
        << "<!DOCTYPE x:0>" + content(values) << "AB";
    QTest::newRow("document type naming its schema")
        << "<!DOCTYPE contentRecord SYSTEM \"file:///C:/My%20Books/record.dtd\">" + content(values)
        << "AB";
    // A public identifier with a system literal in single quotes, plus an internal entity made of
    // a character reference.
    QTest::newRow("document type naming its schema publicly")
        << "<!DOCTYPE contentRecord PUBLIC \"-//Maker//DTD Record 1.0//EN\" "
           "'file:///C:/My%20Books/record.dtd' [<!ENTITY e \"&#169;\">]>"
            + content("<metadata><dc:creator>A&e;B</dc:creator></metadata>")
        << QString::fromUtf8("A\xc2\xa9"
                             "B");
}

// Whatever a record holds, once it is read it can be changed and written back, again and
// again, with every value as it was read.
void TestDevicesRecords::writtenBackAsRead()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, creator);
    // The record has to read as usable and give the expected creator before any change is made.
    dp::ref<ContentRecordImpl> record(new ContentRecordImpl(nullptr, "b.epub.xml", text));
    QVERIFY2(record->state().usable(), qPrintable(record->state().error()));
    QCOMPARE(s(record->getMetadata("DC.creator")), creator);
    // The round-trip helper returns an empty string on success, so a failure prints its reason.
    const QString failure = recordroundtrip::roundTripFailure(text);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    record->setLastRead("m1");
    // A single change, then a direct reread checks the creator and the new bookmark.
    const QByteArray written = record->state().serialize();
    dp::ref<ContentRecordImpl> again(new ContentRecordImpl(nullptr, "b.epub.xml", written));
    QCOMPARE(s(again->getMetadata("DC.creator")), creator);
    QCOMPARE(s(again->getLastReadBookmark()), QString("m1"));
    // Never larger than what was read and the change, but for a bounded few bytes.
    QVERIFY2(written.size() <= text.size() + 400,
        qPrintable(QStringLiteral("%1 bytes from %2").arg(written.size()).arg(text.size())));
}

void TestDevicesRecords::generatedRecordsWrittenBack_data()
{
    // Each row takes its seed from the loop below.
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("read"); // else refused when read, or over the size of small files
    // Two are larger than the size of small files (8,000 elements, each declaring a long
    // namespace), which the library does not read, and two of 600 KB leave too little room for
    // what this program writes into them; the others are read, so the promise is proven on them.
    const QSet<quint32> notRead = { 6, 23, 36, 37 };
    // Seeds 1 to 40 each make a row named "seed N", so a failing seed can be run again by name;
    // only the seeds in notRead expect refusal.
    for (quint32 seed = 1; seed <= 40; ++seed) {
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed)))
            << seed << !notRead.contains(seed);
    }
}

// The same over records of many shapes (the record round-trip executable runs it at scale).
void TestDevicesRecords::generatedRecordsWrittenBack()
{
    QFETCH(quint32, seed);
    QFETCH(bool, read);
    bool accepted = false;
    // accepted reports whether the generated record was taken; failure has to be empty for
    // accepted and refused records alike.
    const QString failure
        = recordroundtrip::roundTripFailure(recordroundtrip::generatedRecord(seed), &accepted);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(accepted, read);
}

void TestDevicesRecords::roomForChanges_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("read"); // else refused when read, for too little room
    // cap is the small-file size limit; the rows sit just inside or just outside the room needed
    // under it.
    const int cap = int(FileAccess::kSmallFileLimit);
    // At the node limit, and three nodes below it, too little node room is left for changes, so
    // the record is refused.
    QTest::newRow("nodes at the bound, plain") << nodes(XmlBounds::kNodes) << false;
    QTest::newRow("nodes near the bound, plain") << nodes(XmlBounds::kNodes - 3) << false;
    // The changes add a title and the metadata around it, which count among the parts whose
    // room is kept: a record read with room just so is read again once changed.
    const int room = XmlBounds::kNodes - RecordState::kChangeNodes;
    // room - 2 and room nodes leave enough for the changes, so both are accepted.
    QTest::newRow("nodes with room, plain") << nodes(room - 2) << true;
    QTest::newRow("nodes with room just so, plain") << nodes(room) << true;
    // The comment inserted after the root's start tag adds a node: kNodes - 4 plus one is kNodes -
    // 3, refused, while room - 3 plus one is room - 2, accepted.
    QByteArray commented = nodes(XmlBounds::kNodes - 4);
    commented.insert(commented.indexOf('>') + 1, "<!--c-->");
    QTest::newRow("nodes near the bound, with a comment") << commented << false;
    QByteArray commentedWithRoom = nodes(room - 3);
    commentedWithRoom.insert(commentedWithRoom.indexOf('>') + 1, "<!--c-->");
    QTest::newRow("nodes with room, with a comment") << commentedWithRoom << true;
    // The comment and the empty description give a fixed shell that ofSize pads with x characters
    // inside the description.
    const QByteArray shell
        = content("<!--c--><metadata><dc:description></dc:description></metadata>");
    // Inserts size - shell.size() characters, so the result is exactly size bytes; a 200-byte
    // shell padded to 1,000 gets 800.
    const auto ofSize = [&shell](int size) {
        QByteArray large = shell;
        return large.insert(
            large.indexOf("</dc:description>"), QByteArray(size - shell.size(), 'x'));
    };
    // One byte under the cap leaves no room for changes.
    QTest::newRow("a byte below the size cap") << ofSize(cap - 1) << false;
    // The room is counted in the encoding the record is written in: UTF-8, or Latin-1 with
    // character references for what it cannot hold.
    const int bytes = int(RecordRoom::bytes(false));
    // With 4 KB to spare below cap minus the kept room the record is accepted; 4 KB into the room
    // it is refused.
    QTest::newRow("the room for changes below the size cap") << ofSize(cap - bytes - 4096) << true;
    QTest::newRow("a little less room") << ofSize(cap - bytes + 4096) << false;
    // Letters of Latin-1 take two bytes each in UTF-8.
    const auto latin1 = [](const QByteArray &before, const char *encoding, int size) {
        return "<?xml version=\"1.0\" encoding=\"" + QByteArray(encoding) + "\"?>" + before
            + content("<metadata><dc:creator>AB</dc:creator></metadata><privateData>"
                      "<d xmlns=\"o\">\x80"
                + QByteArray(size, '\xe9') + "</d></privateData>");
    };
    // Each of the n high bytes takes two bytes in UTF-8, so (cap - bytes) / 2 - 4096 of them
    // written out leave about 8 KB below cap minus the room.
    QTest::newRow("Latin-1, written in UTF-8 with room")
        << latin1("", "ISO-8859-1", (cap - bytes) / 2 - 4096) << true;
    // Larger single-byte texts of 600 KB and 900 KB, with or without a document type, are expected
    // to be refused for too little room.
    QTest::newRow("Latin-1 of 600 KB") << latin1("", "ISO-8859-1", 600 * 1024) << false;
    QTest::newRow("windows-1252 of 600 KB") << latin1("", "windows-1252", 600 * 1024) << false;
    QTest::newRow("Latin-1 of 900 KB") << latin1("", "ISO-8859-1", 900 * 1024) << false;
    QTest::newRow("Latin-1 of 900 KB with a document type")
        << latin1("<!DOCTYPE contentRecord>", "ISO-8859-1", 900 * 1024) << false;
    // Private values of other programs, and their tags, stay beside this one's changes.
    QTest::newRow("other programs' values near the size cap") << content(
        "<privateData><d xmlns=\"o\">" + QByteArray(cap - bytes / 2, 'x') + "</d></privateData>")
                                                              << false;
    QTest::newRow("other programs' tags near the size cap")
        << content("<tags><tag>" + QByteArray(cap - bytes / 2, 'x') + "</tag></tags>") << false;
    QTest::newRow("this program's values near the size cap") << content(
        "<privateData><userProperties xmlns=\"vellox\">" + QByteArray(cap - bytes / 2, 'x')
        + "</userProperties></privateData>") << true;
}

// A record accepted when read has room for the changes the library makes to it: one that has
// none is refused when read, never accepted and then not saved.
void TestDevicesRecords::roomForChanges()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, read);
    bool accepted = false;
    // accepted reports whether the record was taken when read, and failure must be empty in every
    // row.
    const QString failure = recordroundtrip::roundTripFailure(text, &accepted);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(accepted, read);
}

void TestDevicesRecords::digestsTellVersionsOfOneSize_data()
{
    // Each row holds two texts of equal length that differ in one byte, or in two for the swap
    // row.
    QTest::addColumn<QByteArray>("mine");
    QTest::addColumn<QByteArray>("theirs"); // as long as mine
    const QByteArray small = "<tagRecord xmlns=\"" + QByteArray(dplib::kLibraryNamespace)
        + "\"><tag>Shelf</tag><metadata><title>Mine</title></metadata></tagRecord>\n";
    // bytes is taken by value, so each call returns a changed copy and leaves the row's own text
    // as it was.
    const auto with = [](QByteArray bytes, qsizetype at, char c) {
        bytes[at] = c;
        return bytes;
    };
    QTest::newRow("small, first byte") << small << with(small, 0, '\n');
    // XOR with 1 flips the lowest bit of the middle byte.
    QTest::newRow("small, one bit of the middle byte")
        << small << with(small, small.size() / 2, char(small.at(small.size() / 2) ^ 1));
    QTest::newRow("small, last byte") << small << with(small, small.size() - 1, ' ');
    // Swapping bytes 1 and 2 keeps the same bytes in a different order.
    QTest::newRow("small, two bytes swapped")
        << small << with(with(small, 1, small.at(2)), 2, small.at(1));
    // Three sizes, from 4 KB to 1 MB.
    for (const qsizetype size :
        { qsizetype(4096), qsizetype(600 * 1024), qsizetype(1024 * 1024) }) {
        QByteArray large(size, 'v');
        // Adding the 15-byte start tag and the 16-byte end tag, then truncating to size, drops the
        // end tag and 15 of the v's, so the text is exactly size bytes long.
        large.prepend("<contentRecord>").append("</contentRecord>");
        large.truncate(size);
        // Position 17 falls among the v's just after the 15-byte start tag; the other two
        // positions are the middle and the second-to-last byte.
        for (const qsizetype at : { qsizetype(17), size / 2, size - 2 }) {
            QTest::addRow("%lld bytes, one byte at %lld", qlonglong(size), qlonglong(at))
                << large << with(large, at, 'w');
        }
    }
}

// Two versions of a record's file as long as each other (and, on FAT, of the same time) have
// different digests, wherever they differ: the look before a write tells them apart.
void TestDevicesRecords::digestsTellVersionsOfOneSize()
{
    QFETCH(QByteArray, mine);
    QFETCH(QByteArray, theirs);
    // The two versions must be equal in length yet differ, or the row would not test what it
    // claims.
    QCOMPARE(theirs.size(), mine.size());
    QVERIFY(theirs != mine);
    // A separate copy of mine must give the same digest, so the digest depends only on the bytes.
    QCOMPARE(RecordState::digestOfFile(mine), RecordState::digestOfFile(QByteArray(mine)));
    QVERIFY(RecordState::digestOfFile(theirs) != RecordState::digestOfFile(mine));
}

// Runs the tests without a GUI application; the moc include supplies the Q_OBJECT code for the
// class declared in this source file.
QTEST_GUILESS_MAIN(TestDevicesRecords)
#include "tst_devices_records.moc"
