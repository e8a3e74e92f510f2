/*
 * Checks how markup from outside becomes plain text, a single title line, sanitised rich text, a
 * link verdict and an opened external link. Each _data slot fills a table that Qt Test runs row by
 * row through the test slot of the same name, which fetches the columns and compares them with
 * what outsidePlainText, outsideTextLine, sanitizedRichText, isLinkAddress or openExternalLink
 * return. initTestCase runs first and sets up a trap file, a local listener and a recorder that
 * takes over http, https and mailto from QDesktopServices. The hostile rows read the listener's
 * port to build their beacon address, and cleanupTestCase removes the handlers and then checks
 * that the trap counted no openings.
 */
#include "externallinks.h"
#include "hostiletexts.h"
#include "outsidetext.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <QTextDocument>

namespace {

// A document that notes every resource its text asks for, and loads none.
class ResourceRecorder : public QTextDocument
{
public:
    // QTextDocument calls this for each image or other resource that layout or drawing needs; the
    // URL is recorded and an empty QVariant returned, and the base loader is never called.
    QVariant loadResource(int type, const QUrl &name) override
    {
        // Requests are not sorted by type: a request of any kind lands in asked.
        Q_UNUSED(type);
        asked << name;
        return QVariant();
    }
    // Every URL requested, in order and with repeats; a new ResourceRecorder is made for each row,
    // so it starts empty.
    QList<QUrl> asked;
};

// Receives the URLs that QDesktopServices would pass to the desktop; initTestCase registers its
// open slot by name, so the slot must keep exactly this name and signature.
class LinkRecorder : public QObject
{
    Q_OBJECT
public slots:
    // Reached through the handler registration; it keeps the URL instead of opening it.
    void open(const QUrl &url) { opened << url; }

public:
    // Shared by the whole test object, so mailLinksCarryOnlyASubject clears it at the start of
    // each row.
    QList<QUrl> opened;
};

// One row of a table: a tag and two values.
void row(const char *tag, const QString &first, const QString &second)
{
    // The tag names the row in failure reports, and the two strings fill the first two columns, so
    // this fits only tables whose two columns are both QString.
    QTest::newRow(tag) << first << second;
}

} // namespace

// Markup from the library service, feeds and books read as text: the plain text of the book
// lists, the sanitised rich text of the descriptions, and the mail links that reach the desktop.
class TestServiceOutsideText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void plainText_data();
    void plainText();
    void textLine_data();
    void textLine();
    void richText_data();
    void richText();
    void hostileTextsStayInert_data();
    void hostileTextsStayInert();
    void hugeTextsReadInOnePass_data();
    void hugeTextsReadInOnePass();
    void richTextAFewTimesTheMarkup_data();
    void richTextAFewTimesTheMarkup();
    void linkAddresses_data();
    void linkAddresses();
    void mailLinksCarryOnlyASubject_data();
    void mailLinksCarryOnlyASubject();

private:
    // Its path is built into the hostile texts, and its openings must still be zero at cleanup, so
    // a read by any row fails the run.
    demo::TrapFile m_trap;
    // Used only as a target: a pending connection after a hostile row means that showing the text
    // reached out to the beacon address.
    QTcpServer m_listener;
    // A member, so it outlives the handler registration that cleanupTestCase undoes.
    LinkRecorder m_links;
};

void TestServiceOutsideText::initTestCase()
{
    // Stops the run at once if the trap could not be set up, since the hostile rows depend on its
    // path.
    QVERIFY(m_trap.isValid());
    // No port is given, so the system picks a free one; serverPort() reads it later.
    QVERIFY(m_listener.listen(QHostAddress::LocalHost));
    // Sends these schemes to m_links.open instead of the desktop, so openExternalLink can run
    // without starting a browser or mail program.
    for (const char *scheme : { "http", "https", "mailto" })
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &m_links, "open");
}

void TestServiceOutsideText::cleanupTestCase()
{
    // Handlers are removed before the trap check, because a failing QCOMPARE returns from the slot
    // and would otherwise leave them registered.
    for (const char *scheme : { "http", "https", "mailto" })
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    // Checked once, after every row of every test, so one opening anywhere fails here.
    QCOMPARE(m_trap.openings(), 0);
}

void TestServiceOutsideText::plainText_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("plain");

    row("text", "Opening hours", "Opening hours");
    row("tags and an entity", "<b>Bold</b> &amp; brave", "Bold & brave");
    row("named entity", "Ann &Auml;sk", "Ann \u00C4sk");
    row("entities that decode to a tag stay text", "Sub &lt;title&gt;", "Sub <title>");
    // Only the outer &amp; decodes, so &amp;lt; gives the text &lt; and not '<': entities are
    // decoded in a single pass.
    row("entities decode once", "&amp;lt;b&amp;gt;", "&lt;b&gt;");
    // Decimal, lower-case hex and upper-case hex forms; 0x1F600 lies beyond the BMP and must come
    // out as a surrogate pair.
    row("numbered entities", "&#65;&#x42;&#X43;&#x1F600;", "ABC\U0001F600");
    // Zero, a lone surrogate and a number beyond the Unicode range each become U+FFFD rather than
    // vanishing or wrapping round.
    row("numbers that are no character", "a&#0;b&#xD800;c&#99999999999;", "a\uFFFDb\uFFFDc\uFFFD");
    // Unknown names, a missing semicolon and an empty &#; all stay exactly as written.
    row("unknown entity and bare ampersands", "Tom & Jerry &nosuch; &amp &#;",
        "Tom & Jerry &nosuch; &amp &#;");
    row("paragraphs", "<p>One</p><p>two</p>", "One\ntwo");
    // Paragraphs that are empty or hold only blanks add no line breaks.
    row("empty paragraphs", "<p></p><p> </p><p>One</p><p></p>", "One");
    row("line breaks", "a<br>b<br/>c<BR >", "a\nb\nc");
    // Runs of blanks fold into one, and blanks at both ends are trimmed.
    row("white space", "  a \n\t b  ", "a b");
    // Each &nbsp; yields one space that the folding leaves alone, so two entities give two spaces.
    row("no-break spaces", "a&nbsp;&nbsp;b", "a  b");
    // Blanks written as entities fold and trim like written ones.
    row("blanks from entities", "&#32;a&#32;&#x20; b&#32;", "a b");
    // Outside preformatted text, a line feed, tab, carriage return or form feed from an entity is
    // a blank, not a line break.
    row("line feeds, tabs and returns from entities", "a&#10;b&#9;&#13;c&#12;d", "a b c d");
    // The same entities inside pre keep their meaning, so the text there keeps two spaces and a
    // real line break.
    row("blanks from entities in preformatted text", "<pre>a&#32;&#32;b&#10;c</pre>", "a  b\nc");
    row("list", "<ul><li>one</li><li>two</li></ul>after", "one\ntwo\nafter");
    row("table cells", "<table><tr><td>a</td><td>b</td></tr></table>", "a\nb");
    // Script and style content goes entirely, including the '</p>' inside a string, and the tag
    // names match in any case.
    row("scripts and styles go with their content",
        "<script>x('</p>')</script><STYLE>p {}</STYLE>Text", "Text");
    row("comment", "a<!-- <b> -->b", "ab");
    // An unclosed comment swallows the rest of the input.
    row("comment left open", "a<!-- b", "a");
    // A '<' followed by a blank, a digit or '>' is text, not the start of a tag.
    row("less-than signs", "1 < 2 and 3 <4 and <>", "1 < 2 and 3 <4 and <>");
    // An unfinished tag at the end is dropped, and the blank before it is trimmed.
    row("tag left open", "Title <b", "Title");
    // A quoted attribute value may hold '>' without ending the tag.
    row("greater-than in an attribute", "<a title=\"a>b\" href='x'>Link</a>", "Link");
    row("preformatted", "<pre>a  b\nc</pre>", "a  b\nc");
    // BEL, a NUL character and ESC written as an entity are all removed, whichever form they take.
    row("control characters", QStringLiteral("a\u0007b") + QChar(0) + "c&#27;d", "abcd");
    // Bidirectional controls and Hebrew letters pass through unchanged.
    row("right to left", "\u202Ekoob\u202C \u05E1\u05E4\u05E8",
        "\u202Ekoob\u202C \u05E1\u05E4\u05E8");
    // 100000 repeats of two tags, 200000 open tags in all, must still yield just the text.
    row("deep nesting", QStringLiteral("<b><div>").repeated(100000) + "x", "x");
}

void TestServiceOutsideText::plainText()
{
    QFETCH(QString, markup);
    QFETCH(QString, plain);
    QCOMPARE(outsidePlainText(markup), plain);
}

// A name for a title bar: the plain text on one line, whatever breaks the markup or the
// characters ask for.
void TestServiceOutsideText::textLine_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("line");

    // Title lines follow the plain-text rules but fold every line break into a single blank.
    row("text", "Staff Picks", "Staff Picks");
    row("markup and entities", "<b>New</b> &amp; &lt;noted&gt;", "New & <noted>");
    row("paragraphs and line breaks", "<p>One</p><p>two<br>three</p>", "One two three");
    // A \r\n and a tab fold to one blank, and the trailing line feed is trimmed.
    row("line feeds and tabs", "One\r\n\ttwo\n", "One two");
    // U+2028 and U+2029 count as breaks, written or as entities.
    row("line and paragraph separators", "One\u2028two\u2029three", "One two three");
    row("separators as entities", "One&#x2028;two &#8233; three", "One two three");
    // C1 controls U+0085 and U+009B are removed like C0 ones, also when written as &#133;.
    row("control characters", QStringLiteral("a\u0007b\u0085c\u009Bd") + QChar(0) + "e&#133;f",
        "abcdef");
    // Blanks on either side of a break merge with it into one blank.
    row("breaks around blanks", "<p> One </p>\u2028 <br> two", "One two");
    // Input made only of breaks gives an empty line, not a single blank.
    row("only breaks", "<br>\u2028<p></p>", "");
    row("right to left stays", "\u202Ekoob\u202C", "\u202Ekoob\u202C");
}

void TestServiceOutsideText::textLine()
{
    QFETCH(QString, markup);
    QFETCH(QString, line);
    QCOMPARE(outsideTextLine(markup), line);
}

void TestServiceOutsideText::richText_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("html");

    // Bare text is wrapped in a paragraph.
    row("text", "Hello", "<p>Hello</p>");
    // strong and em come out as b and i, and nesting order is kept.
    row("emphasis", "<b>B</b> <i>I</i> <u>U</u> <strong>S</strong> <em>E</em> <b><i>BI</i></b>",
        "<p><b>B</b> <i>I</i> <u>U</u> <b>S</b> <i>E</i> <b><i>BI</i></b></p>");
    // The &amp; in the address is written back escaped inside the output attribute.
    row("web link", "<a href=\"https://example.org/a?x=1&amp;y=2\">here</a>",
        "<p><a href=\"https://example.org/a?x=1&amp;y=2\">here</a></p>");
    // Unquoted attributes and capital tag names come out as lower-case names with a double-quoted
    // value.
    row("mail link", "<A HREF=mailto:desk@example.org>desk</A>",
        "<p><a href=\"mailto:desk@example.org\">desk</a></p>");
    // A link with a refused scheme keeps its text and loses the anchor.
    row("script link", "<a href=\"javascript:alert(1)\">x</a>", "<p>x</p>");
    row("file link", "<a href=\"file:///etc/passwd\">x</a>", "<p>x</p>");
    // The single-quoted value is taken whole, inner quote included, and refused, so that quote
    // never opens another attribute.
    row("quote in an address", "<a href='https://e.org/\"onclick=\"x'>y</a>", "<p>y</p>");
    // Pictures are removed with nothing put in their place.
    row("picture", "a<img src=\"cover.png\">b", "<p>ab</p>");
    row("style and background", "<p style=\"color: red\" background=\"x.png\">t</p>", "<p>t</p>");
    row("font", "<font color=red size=99>x</font>", "<p>x</p>");
    row("line break", "a<br>b", "<p>a<br>b</p>");
    // Loose text between blocks becomes its own paragraph, and an unclosed p ends at the end of
    // the input.
    row("paragraphs and headings", "<h1>T</h1><h3>S</h3>one<p>two",
        "<h1>T</h1><h3>S</h3><p>one</p><p>two</p>");
    // h7 is not a heading, so its text becomes a paragraph, and an h4 opened inside h3 closes the
    // h3 first.
    row("every heading level", "<h1>a</h1><H2>b</H2><h3>c<h4>d</h4><h5>e</h5><h6>f</h6><h7>g",
        "<h1>a</h1><h2>b</h2><h3>c</h3><h4>d</h4><h5>e</h5><h6>f</h6><p>g</p>");
    row("ordered list", "<ol><li>a</li><li>b</li></ol>", "<ol><li>a</li><li>b</li></ol>");
    row("nested list", "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>",
        "<ul><li>a</li><ul><li>b</li></ul><li>c</li></ul>");
    row("paragraph inside an item", "<ul><li><p>a</p><p>b</p></li></ul>",
        "<ul><li>a<br>b</li></ul>");
    row("item without a list", "<li>a</li><li>b</li>", "<ul><li>a</li><li>b</li></ul>");
    // Ten nested lists come out as four, with the item at the deepest of them.
    row("deep lists", QStringLiteral("<ul><li>").repeated(10) + "x",
        "<ul><ul><ul><ul><li>x</li></ul></ul></ul></ul>");
    // Entities that decode to markup are escaped again on output, so they never turn into tags.
    row("markup from entities", "&lt;img src=x&gt; &amp;", "<p>&lt;img src=x&gt; &amp;</p>");
    row("blanks from entities", "a&#32;", "<p>a</p>");
    // An entity blank and line feed between two bold runs fold to one blank, and the two runs
    // merge into one b.
    row("blanks from entities between looks", "<b>a</b>&#32;&#10;<b>b</b>", "<p><b>a b</b></p>");
    // 50000 levels of b and i collapse to one of each.
    row("deep nesting", QStringLiteral("<b><i>").repeated(50000) + "x", "<p><b><i>x</i></b></p>");
    row("table", "<table><tr><td>a</td><td>b</td></tr></table>", "<p>a</p><p>b</p>");
    // Markup that yields no text gives an empty string, not an empty paragraph.
    row("nothing", "<img src=x><br>", "");
    // Open looks are closed at the end; the blank between runs of different looks sits outside
    // both, and each run reopens the tags it needs.
    row("tags left open", "<b><i>bold <u>and more", "<p><b><i>bold</i></b> <b><i><u>and more</u></i></b></p>");
    // An unclosed quote in href swallows the rest of the input, leaving only the text before it.
    row("quote left open", "Title <a href=\"https://e.org/>Link</a> more", "<p>Title</p>");
    // Entities in the address are decoded before the scheme is checked, so an encoded script
    // scheme is still refused.
    row("link address from entities", "<a href=\"&#106;avascript&#58;alert(1)\">x</a>", "<p>x</p>");
    row("script link in capitals with blanks", "<a href=\" JaVaScRiPt:alert(1) \">x</a>",
        "<p>x</p>");
    // Capitals, surrounding blanks and an embedded tab do not get a script scheme past the check.
    row("script link with a tab", "<a href=\"java\tscript:alert(1)\">x</a>", "<p>x</p>");
    row("file link without slashes", "<a href=\"file:/etc/passwd\">x</a>", "<p>x</p>");
    // A scheme-relative address is refused rather than resolved.
    row("address without scheme", "<a href=\"//evil.example/x\">x</a>", "<p>x</p>");
    row("data link", "<a href=\"data:text/html,&lt;script&gt;\">x</a>", "<p>x</p>");
    // A link opened inside a refused one takes over, and the outer end tag finds nothing left to
    // close.
    row("link inside a script link", "<a href=\"javascript:x\"><a href=\"https://e.org/\">y</a></a>",
        "<p><a href=\"https://e.org/\">y</a></p>");
    // The address is written as the URL parser normalises it: scheme and host in lower case, %41
    // turned into A, and the decoded entity percent-encoded as UTF-8.
    row("address the parser rewrites", "<a href=\"HTTPS://Lib.Example/%41?q=&#x66f8;\">x</a>",
        "<p><a href=\"https://lib.example/A?q=%E6%9B%B8\">x</a></p>");
    // Three numbers as a host are read as an IPv4 address whose last part fills two bytes, so
    // 1.2.3 is written as 1.2.0.3.
    row("address of a host that is a number", "<a href=\"https://1.2.3/\">x</a>",
        "<p><a href=\"https://1.2.0.3/\">x</a></p>");
    row("address with a port and a query",
        "<a href=\"https://lib.example:8443/a?b=1&amp;c=2\">x</a>",
        "<p><a href=\"https://lib.example:8443/a?b=1&amp;c=2\">x</a></p>");
    // Characters beyond ASCII in path, query and fragment come out percent-encoded as UTF-8.
    row("address of letters beyond ASCII",
        QStringLiteral("<a href=\"https://e.org/\u66f8?q=\u00e9#\u00fc\U0001F600\">x</a>"),
        "<p><a href=\"https://e.org/%E6%9B%B8?q=%C3%A9#%C3%BC%F0%9F%98%80\">x</a></p>");
    // A host label starting with a hyphen gets the link refused.
    row("host name that is no host", "<a href=\"https://-lib.example/\">x</a>", "<p>x</p>");
    // Whichever way an address is read, it goes out as the URL parser writes it, or not at all.
    row("scheme in mixed case", "<a href=\"HtTp://e.org/\">x</a>",
        "<p><a href=\"http://e.org/\">x</a></p>");
    // Mixed case does not save a script scheme, even with an https address later in the string.
    row("script scheme in mixed case", "<a href=\"JavaScript:alert(1)//https://e.org/\">x</a>",
        "<p>x</p>");
    row("user and password", "<a href=\"https://user:pw@e.org/\">x</a>",
        "<p><a href=\"https://user:pw@e.org/\">x</a></p>");
    row("backslash", "<a href=\"https://e.org/a\\b\">x</a>", "<p>x</p>");
    // &quot; decodes to a quote inside the address, and the link is refused rather than escaped.
    row("quote that would end the attribute", "<a href=\"https://e.org/&quot;onmouseover=x\">x</a>",
        "<p>x</p>");
    row("markup in the address", "<a href='https://e.org/\"&gt;&lt;script&gt;'>x</a>", "<p>x</p>");
    // A blank, tab or line feed in an address, written or from an entity, gets the link refused.
    row("blank in the address", "<a href=\"https://e.org/a b\">x</a>", "<p>x</p>");
    row("tab from an entity in the address", "<a href=\"https://e.org/a&#9;b\">x</a>", "<p>x</p>");
    row("line feed from an entity in a mail address",
        "<a href=\"mailto:a@b.example&#10;bcc:c@d.example\">x</a>", "<p>x</p>");
    row("escaped markup in the address", "<a href=\"https://e.org/%3Cb%3E%22\">x</a>",
        "<p><a href=\"https://e.org/%3Cb%3E%22\">x</a></p>");
    // A '%' without two hex digits after it gets the link refused.
    row("broken percent escape", "<a href=\"https://e.org/%zz\">x</a>", "<p>x</p>");
    // A host beyond ASCII goes out in its xn-- form, and that form is also accepted as written.
    row("international host name", QStringLiteral("<a href=\"https://b\u00fccher.example/\">x</a>"),
        "<p><a href=\"https://xn--bcher-kva.example/\">x</a></p>");
    row("encoded international host name", "<a href=\"https://xn--bcher-kva.example/\">x</a>",
        "<p><a href=\"https://xn--bcher-kva.example/\">x</a></p>");
    row("apostrophe and ampersand", "<a href=\"https://e.org/it's?a=1&amp;b=2#c\">x</a>",
        "<p><a href=\"https://e.org/it's?a=1&amp;b=2#c\">x</a></p>");
    // A second '#' belongs to the fragment and is escaped as %23.
    row("two fragment marks", "<a href=\"https://e.org/a#b#c\">x</a>",
        "<p><a href=\"https://e.org/a#b%23c\">x</a></p>");
    // Neighbouring links whose addresses match after trimming merge into one anchor spanning both
    // words and the blank between them.
    row("one address in two links", "<a href=https://e.org/>a</a> <a href=' https://e.org/'>b</a>",
        "<p><a href=\"https://e.org/\">a b</a></p>");
    // Links with other text between them stay separate.
    row("one address apart", "<a href=https://e.org/>a</a> <b>b</b> <a href=https://e.org/>c</a>",
        "<p><a href=\"https://e.org/\">a</a> <b>b</b> <a href=\"https://e.org/\">c</a></p>");
    // href on a tag other than a is dropped.
    row("attribute that looks like a link", "<b href=\"https://e.org/\">x</b>", "<p><b>x</b></p>");
    // A picture as the only content leaves the link empty, and an empty link is not written.
    row("picture inside a link", "<a href=\"https://e.org/\"><img src=\"https://e.org/p.png\"></a>t",
        "<p>t</p>");
    // A misnested end tag closes the inner look too, and the look still open carries on into the
    // following text.
    row("end tags out of order", "<b><i>x</b>y</i>z", "<p><b><i>x</i></b><i>y</i>z</p>");
    // End tags that match no open tag are dropped.
    row("stray end tags", "</ul></li></b></a></p>text</ol>", "<p>text</p>");
}

void TestServiceOutsideText::richText()
{
    QFETCH(QString, markup);
    QFETCH(QString, html);
    // After this, rows without 'pre' anywhere in their markup (a plain substring test, so words
    // that contain it count as well) must give the same plain text read from the output as read
    // from the input.
    QCOMPARE(sanitizedRichText(markup), html);
    // Read as markup again, the rich text is the same text (a preformatted block aside, whose
    // blanks it does not keep).
    if (!markup.contains(QLatin1String("pre"), Qt::CaseInsensitive))
        QCOMPARE(outsidePlainText(html), outsidePlainText(markup));
}

void TestServiceOutsideText::hostileTextsStayInert_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("plain");
    QUrl beacon;
    beacon.setScheme(QStringLiteral("http"));
    beacon.setHost(QStringLiteral("127.0.0.1"));
    // Depends on initTestCase: the port is known only after listen() succeeded.
    beacon.setPort(m_listener.serverPort());
    beacon.setPath(QStringLiteral("/beacon/"));
    // Each hostile text comes with its name, its markup and the plain text it must read as; the
    // trap path and the beacon are built into them.
    for (const demo::HostileText &hostile : demo::hostileTexts({ m_trap.path(), beacon }))
        row(qPrintable(hostile.name), hostile.text, hostile.plain);
}

void TestServiceOutsideText::hostileTextsStayInert()
{
    QFETCH(QString, text);
    QFETCH(QString, plain);
    QCOMPARE(outsidePlainText(text), plain);

    const QString html = sanitizedRichText(text);
    // Read back, the sanitised rich text gives the same plain text, so sanitising drops no visible
    // words.
    QCOMPARE(outsidePlainText(html), plain);
    // Text is escaped: every '<' left opens a tag of the harmless kinds, and a link is the only
    // attribute.
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    // Allowed are bare open or close tags of the listed kinds, a closing a, and an a whose single
    // attribute is a double-quoted http, https or mailto href free of quotes and angle brackets;
    // anything else, such as an attribute on p, fails.
    static const QRegularExpression harmless(QStringLiteral(
        "^(</?(p|br|b|i|u|ul|ol|li|h[1-6])>|</a>|<a href=\"(https?|mailto):[^\"<>]*\">)$"));
    // Each span from '<' to the next '>' is checked, and a failure names the span found.
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QString found = it.next().captured();
        QVERIFY2(harmless.match(found).hasMatch(), qPrintable(found));
    }

    // Shown and drawn, the sanitised text asks for nothing.
    ResourceRecorder document;
    // The html is laid out in a document whose loadResource records requests instead of loading
    // anything.
    document.setHtml(html);
    // A fixed width makes the layout break lines as a real view would.
    document.setTextWidth(400);
    QImage canvas(400, 300, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    // Drawn as well as laid out, so requests made at either step are recorded.
    document.drawContents(&painter, QRectF(0, 0, 400, 300));
    painter.end();
    // A positive height shows layout really happened, so the empty request list is not merely the
    // result of doing nothing.
    QVERIFY(document.documentLayout()->documentSize().height() > 0);
    QCOMPARE(document.asked, QList<QUrl>());
    // Sees only connections already made; none may be waiting at the beacon's listener.
    QVERIFY(!m_listener.hasPendingConnections());
}

void TestServiceOutsideText::hugeTextsReadInOnePass_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("plainStart");

    // 50000 repeats make each short pattern hundreds of thousands of characters long, and the 20 *
    // n rows reach a million.
    const int n = 50000;
    QTest::newRow("less-than signs") << QStringLiteral("<").repeated(n) << QStringLiteral("<<<");
    QTest::newRow("tags left open") << QStringLiteral("a<b").repeated(n) << QStringLiteral("a");
    QTest::newRow("quotes left open") << QStringLiteral("a<a href='").repeated(n)
                                      << QStringLiteral("a");
    QTest::newRow("comments left open") << QStringLiteral("a<!--").repeated(n)
                                        << QStringLiteral("a");
    // '</scrip>' does not end the script, so every later chunk is script content and only the
    // first 'a' shows.
    QTest::newRow("scripts left open") << QStringLiteral("a<script></scrip>").repeated(n)
                                       << QStringLiteral("a");
    QTest::newRow("end tags without a name") << QStringLiteral("a</ ").repeated(n)
                                             << QStringLiteral("a");
    // One address 50000 characters long stays open over 50000 words.
    QTest::newRow("words of a long link")
        << QStringLiteral("<a href=\"https://e.org/%1\">").arg(QStringLiteral("x").repeated(n))
            + QStringLiteral("w ").repeated(n)
        << QStringLiteral("w w w");
    QTest::newRow("links and words") << QStringLiteral("<a href=https://e.org/>w</a> ").repeated(n)
                                     << QStringLiteral("w w w");
    const QString longLink
        = QStringLiteral("<a href=\"https://e.org/%1\">").arg(QStringLiteral("x").repeated(20 * n));
    // The first long link closes after 'a'; the second never closes, so every later word lies
    // under it.
    QTest::newRow("two links with one long address, then words")
        << longLink + QStringLiteral("a</a>") + longLink + QStringLiteral("w ").repeated(20 * n)
        << QStringLiteral("aw w w");
    QTest::newRow("one long address over words of changing looks")
        << longLink + QStringLiteral("<b>w</b> w ").repeated(n) << QStringLiteral("w w w");
    // &amp without a semicolon stays literal, so the text begins with '<', the emoji, '&amp' and
    // then the next chunk's '<'.
    QTest::newRow("entities") << QStringLiteral("&lt;&#x1F600;&amp").repeated(n)
                              << QStringLiteral("<\U0001F600&amp<");
    QTest::newRow("lists") << QStringLiteral("<ul><li>i").repeated(n) << QStringLiteral("i\ni");
    QTest::newRow("line breaks") << QStringLiteral("a") + QStringLiteral("<br>").repeated(n)
                                 << QStringLiteral("a");
    QTest::newRow("one long word") << QStringLiteral("w").repeated(20 * n) << QStringLiteral("www");
}

// Inputs in the megabytes, shaped against a reader that looks back or ahead for each tag: each is
// read front to back once, so this ends in seconds rather than hours.
void TestServiceOutsideText::hugeTextsReadInOnePass()
{
    QFETCH(QString, markup);
    QFETCH(QString, plainStart);
    // Only the start of the plain text is checked; finishing at all is the real test.
    QVERIFY(outsidePlainText(markup).startsWith(plainStart));
    const QString html = sanitizedRichText(markup);
    // The rich text may be at most eight times the markup's length.
    QVERIFY(html.size() <= 8 * markup.size());
}

void TestServiceOutsideText::richTextAFewTimesTheMarkup_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("start");

    // An address of about 2000 characters, repeated wherever the link has to be written again.
    const QString address
        = QStringLiteral("https://e.org/%1").arg(QStringLiteral("x").repeated(2000));
    // The link's start tag is written as the markup wrote it.
    const QString link = QStringLiteral("<a href=\"%1\">").arg(address);
    // Each change of look closes and reopens the link, so the address is written again per word;
    // the expected start holds its first two copies.
    row("one long address over words of changing looks",
        link + QStringLiteral("<b>w</b> w ").repeated(2000),
        QStringLiteral("<p>") + link + "<b>w</b></a> " + link + "w</a> ");
    // With one look the link stays open over all the words, so the address is written once.
    row("one long address over words of one look", link + QStringLiteral("w ").repeated(2000),
        QStringLiteral("<p>") + link + "w w w");
    // Quotes, '<', '&' and '>' are escaped, while the apostrophe is kept.
    row("characters that are escaped", QStringLiteral("\"<&>'").repeated(2000),
        QStringLiteral("<p>&quot;&lt;&amp;&gt;'&quot;"));
    row("many paragraphs", QStringLiteral("<p>x").repeated(2000),
        QStringLiteral("<p>x</p><p>x</p>"));
    // Each item gets its end tag, and each list is written in full.
    row("many list items", QStringLiteral("<ul><li>x<li>y</ul>").repeated(2000),
        QStringLiteral("<ul><li>x</li><li>y</li></ul><ul>"));
}

// However the markup is shaped, the rich text made of it is at most a few times its size: a link
// address is written anew for every word of a different look, so an address that would be
// written over and over leaves the later words without their link once the addresses written
// reach the size of the markup (and some more for short texts).
void TestServiceOutsideText::richTextAFewTimesTheMarkup()
{
    QFETCH(QString, markup);
    QFETCH(QString, start);
    const QString html = sanitizedRichText(markup);
    QVERIFY2(html.startsWith(start), qPrintable(html.left(start.size() + 40)));
    // The eight-fold bound plus 65536 characters of slack for short texts; on failure both lengths
    // are reported.
    QVERIFY2(html.size() <= 8 * markup.size() + 65536,
        qPrintable(QStringLiteral("%1 characters of %2").arg(html.size()).arg(markup.size())));
    // Words that lose their link still keep their text.
    QCOMPARE(outsidePlainText(html), outsidePlainText(markup));
}

void TestServiceOutsideText::linkAddresses_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("link");

    // Only http and https with a host, and mailto with an address, count as links.
    QTest::newRow("https") << "https://library.example/a" << true;
    QTest::newRow("http") << "http://library.example" << true;
    QTest::newRow("mail") << "mailto:desk@library.example" << true;
    QTest::newRow("mail without address") << "mailto:" << false;
    QTest::newRow("web without host") << "https:///etc/passwd" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("script") << "javascript://alert(1)" << false;
    QTest::newRow("data") << "data:text/html,x" << false;
    QTest::newRow("ftp") << "ftp://library.example" << false;
    QTest::newRow("no scheme") << "library.example" << false;
}

void TestServiceOutsideText::linkAddresses()
{
    QFETCH(QString, word);
    QFETCH(bool, link);
    // Decides from the word alone, without any surrounding markup.
    QCOMPARE(isLinkAddress(word), link);
}

void TestServiceOutsideText::mailLinksCarryOnlyASubject_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("opened"); // empty: refused, nothing opened

    // A bare address opens unchanged.
    row("address", "mailto:desk@library.example", "mailto:desk@library.example");
    row("subject", "mailto:desk@library.example?subject=Nimbo%20Skyshelf%20Feedback",
        "mailto:desk@library.example?subject=Nimbo%20Skyshelf%20Feedback");
    // Only the subject is kept; the body is dropped.
    row("subject and body", "mailto:desk@library.example?subject=Hi&body=Dear%20desk",
        "mailto:desk@library.example?subject=Hi");
    // An attachment header is dropped, and the address still opens.
    row("attachment", "mailto:desk@library.example?attach=/home/patron/.ssh/id_rsa",
        "mailto:desk@library.example");
    // Of several headers only the first subject is kept; the second subject and all the rest go.
    row("many headers",
        "mailto:desk@library.example?in-reply-to=x@evil.example&subject=Hi&body=text"
        "&attachment=%2Fetc%2Fpasswd&subject=Second",
        "mailto:desk@library.example?subject=Hi");
    // Header names match in any case, and the kept one is written in lower case.
    row("headers in capitals", "mailto:desk@library.example?ATTACH=/etc/passwd&SUBJECT=Hi",
        "mailto:desk@library.example?subject=Hi");
    row("subject with an ampersand", "mailto:a@b.example?subject=Tom%20%26%20Jerry",
        "mailto:a@b.example?subject=Tom%20%26%20Jerry");
    // %250A is an escaped '%' followed by 0A, so the subject holds the text %0A, not a line feed,
    // and passes.
    row("subject with an escaped line feed as text", "mailto:a@b.example?subject=a%250Ab",
        "mailto:a@b.example?subject=a%250Ab");
    // The subject is encoded again: '+', '/', '#' and ';' come out escaped, and characters already
    // escaped stay escaped.
    row("subject with reserved characters", "mailto:a@b.example?subject=1+1%3D2%3F%20a/b%23c;d",
        "mailto:a@b.example?subject=1%2B1%3D2%3F%20a%2Fb%23c%3Bd");
    row("subject beyond ASCII", "mailto:a@b.example?subject=Caf%C3%A9%20%E2%80%93%20%E6%9B%B8",
        "mailto:a@b.example?subject=Caf%C3%A9%20%E2%80%93%20%E6%9B%B8");
    // Characters beyond ASCII as written come out UTF-8 encoded, the same as in the row above.
    row("subject beyond ASCII as written",
        QStringLiteral("mailto:a@b.example?subject=Caf\u00e9 \u2013 \u66f8"),
        "mailto:a@b.example?subject=Caf%C3%A9%20%E2%80%93%20%E6%9B%B8");
    row("address beyond ASCII", QStringLiteral("mailto:b\u00fccher@b\u00fccherei.example"),
        "mailto:b%C3%BCcher@b%C3%BCcherei.example");
    // The fragment is dropped from a mail link but kept on a web link.
    row("fragment", "mailto:a@b.example#attach", "mailto:a@b.example");
    row("web link as it is", "https://library.example/a?attach=x#top",
        "https://library.example/a?attach=x#top");

    // Anything but one address.
    row("no address", "mailto:", "");
    // An empty address refuses the link, whatever headers follow.
    row("subject without an address", "mailto:?subject=Hi", "");
    row("recipients in headers only", "mailto:?to=x@evil.example&bcc=y@evil.example", "");
    // Separators, encoded or not, a second at sign, a display name or a group mean something other
    // than one address, and the link is refused.
    row("two addresses", "mailto:a@x.example,evil@y.example", "");
    row("two addresses with a semicolon", "mailto:a@x.example;evil@y.example", "");
    row("encoded comma", "mailto:a@x.example%2Cevil@y.example", "");
    row("encoded blank between addresses", "mailto:a@x.example%20evil@y.example", "");
    row("two at signs", "mailto:a@evil@y.example", "");
    row("display name", "mailto:Desk%20%3Cdesk@x.example%3E", "");
    row("group", "mailto:friends:a@x.example,b@y.example;", "");
    // An encoded '?' leaves the headers inside the address part, where they spoil the address.
    row("headers hidden in the address", "mailto:a@b.example%3Fattach=%2Fetc%2Fpasswd", "");
    // Any recipient header, to, cc or bcc, in any case and even empty, refuses the whole link.
    row("to header", "mailto:a@b.example?to=evil@y.example", "");
    row("cc header", "mailto:a@b.example?subject=Hi&cc=evil@y.example", "");
    row("bcc header in capitals", "mailto:a@b.example?BCC=evil@y.example", "");
    row("empty cc header", "mailto:a@b.example?cc=", "");

    // Control characters, escaped or not, anywhere.
    row("line feed in the address", "mailto:help@lib.example%0Abcc:evil@x.example", "");
    // Line breaks or NUL, escaped or written, in the address, subject, a header name, a dropped
    // body or the fragment refuse the link instead of being stripped.
    row("carriage return in the address", "mailto:help@lib.example%0D%0Abcc:evil@x.example", "");
    row("zero byte in the address", "mailto:help@lib.example%00evil@x.example", "");
    row("line feed as written in the address",
        QStringLiteral("mailto:help@lib.example\nbcc:evil@x.example"), "");
    row("line breaks in the subject", "mailto:a@b.example?subject=Hi%0D%0ABcc:%20x@evil.example",
        "");
    row("tab in the subject", "mailto:a@b.example?subject=a%09b", "");
    // A line separator or next-line character given as UTF-8 escapes counts as a control character
    // too.
    row("line separator in the subject", "mailto:a@b.example?subject=a%E2%80%A8b", "");
    row("next line in the subject", "mailto:a@b.example?subject=a%C2%85b", "");
    row("line feed in a header name", "mailto:a@b.example?subject%0Abcc=x@evil.example", "");
    row("zero byte in a header left behind", "mailto:a@b.example?body=a%00b", "");
    row("line feed in the fragment", "mailto:a@b.example#a%0Ab", "");
}

void TestServiceOutsideText::mailLinksCarryOnlyASubject()
{
    QFETCH(QString, link);
    QFETCH(QString, opened);
    // The recorder is shared across rows, so it is emptied first.
    m_links.opened.clear();
    if (opened.isEmpty()) {
        // A refusal must log a warning matching this pattern, and Qt Test fails the row if no such
        // message comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("mail link refused")));
        // A refused link returns false and reaches no handler.
        QVERIFY(!openExternalLink(QUrl(link)));
        QCOMPARE(m_links.opened, QList<QUrl>());
        return;
    }
    // An accepted link reaches the registered handler exactly once.
    QVERIFY(openExternalLink(QUrl(link)));
    QCOMPARE(m_links.opened.size(), 1);
    // Compared fully encoded, so each expected string is the exact encoded form the handler
    // received.
    QCOMPARE(m_links.opened.first().toString(QUrl::FullyEncoded), opened);
}

// Creates the Qt application object that the document drawing and QDesktopServices need, then runs
// the slots in the order they are declared.
QTEST_MAIN(TestServiceOutsideText)
#include "tst_service_outsidetext.moc"
