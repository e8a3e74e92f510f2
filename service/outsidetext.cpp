#include "outsidetext.h"

#include <QHash>
#include <QList>
#include <QStringView>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The named entities of HTML 4 and "apos": the ones that library services and feeds write.
struct NamedEntity
{
    const char *name;
    char32_t code;
};

// clang-format off
constexpr NamedEntity namedEntities[] = {
    { "AElig", 0x00C6 }, { "Aacute", 0x00C1 }, { "Acirc", 0x00C2 }, { "Agrave", 0x00C0 },
    { "Alpha", 0x0391 }, { "Aring", 0x00C5 }, { "Atilde", 0x00C3 }, { "Auml", 0x00C4 },
    { "Beta", 0x0392 }, { "Ccedil", 0x00C7 }, { "Chi", 0x03A7 }, { "Dagger", 0x2021 },
    { "Delta", 0x0394 }, { "ETH", 0x00D0 }, { "Eacute", 0x00C9 }, { "Ecirc", 0x00CA },
    { "Egrave", 0x00C8 }, { "Epsilon", 0x0395 }, { "Eta", 0x0397 }, { "Euml", 0x00CB },
    { "Gamma", 0x0393 }, { "Iacute", 0x00CD }, { "Icirc", 0x00CE }, { "Igrave", 0x00CC },
    { "Iota", 0x0399 }, { "Iuml", 0x00CF }, { "Kappa", 0x039A }, { "Lambda", 0x039B },
    { "Mu", 0x039C }, { "Ntilde", 0x00D1 }, { "Nu", 0x039D }, { "OElig", 0x0152 },
    { "Oacute", 0x00D3 }, { "Ocirc", 0x00D4 }, { "Ograve", 0x00D2 }, { "Omega", 0x03A9 },
    { "Omicron", 0x039F }, { "Oslash", 0x00D8 }, { "Otilde", 0x00D5 }, { "Ouml", 0x00D6 },
    { "Phi", 0x03A6 }, { "Pi", 0x03A0 }, { "Prime", 0x2033 }, { "Psi", 0x03A8 }, { "Rho", 0x03A1 },
    { "Scaron", 0x0160 }, { "Sigma", 0x03A3 }, { "THORN", 0x00DE }, { "Tau", 0x03A4 },
    { "Theta", 0x0398 }, { "Uacute", 0x00DA }, { "Ucirc", 0x00DB }, { "Ugrave", 0x00D9 },
    { "Upsilon", 0x03A5 }, { "Uuml", 0x00DC }, { "Xi", 0x039E }, { "Yacute", 0x00DD },
    { "Yuml", 0x0178 }, { "Zeta", 0x0396 }, { "aacute", 0x00E1 }, { "acirc", 0x00E2 },
    { "acute", 0x00B4 }, { "aelig", 0x00E6 }, { "agrave", 0x00E0 }, { "alefsym", 0x2135 },
    { "alpha", 0x03B1 }, { "amp", 0x0026 }, { "and", 0x2227 }, { "ang", 0x2220 },
    { "apos", 0x0027 }, { "aring", 0x00E5 }, { "asymp", 0x2248 }, { "atilde", 0x00E3 },
    { "auml", 0x00E4 }, { "bdquo", 0x201E }, { "beta", 0x03B2 }, { "brvbar", 0x00A6 },
    { "bull", 0x2022 }, { "cap", 0x2229 }, { "ccedil", 0x00E7 }, { "cedil", 0x00B8 },
    { "cent", 0x00A2 }, { "chi", 0x03C7 }, { "circ", 0x02C6 }, { "clubs", 0x2663 },
    { "cong", 0x2245 }, { "copy", 0x00A9 }, { "crarr", 0x21B5 }, { "cup", 0x222A },
    { "curren", 0x00A4 }, { "dArr", 0x21D3 }, { "dagger", 0x2020 }, { "darr", 0x2193 },
    { "deg", 0x00B0 }, { "delta", 0x03B4 }, { "diams", 0x2666 }, { "divide", 0x00F7 },
    { "eacute", 0x00E9 }, { "ecirc", 0x00EA }, { "egrave", 0x00E8 }, { "empty", 0x2205 },
    { "emsp", 0x2003 }, { "ensp", 0x2002 }, { "epsilon", 0x03B5 }, { "equiv", 0x2261 },
    { "eta", 0x03B7 }, { "eth", 0x00F0 }, { "euml", 0x00EB }, { "euro", 0x20AC },
    { "exist", 0x2203 }, { "fnof", 0x0192 }, { "forall", 0x2200 }, { "frac12", 0x00BD },
    { "frac14", 0x00BC }, { "frac34", 0x00BE }, { "frasl", 0x2044 }, { "gamma", 0x03B3 },
    { "ge", 0x2265 }, { "gt", 0x003E }, { "hArr", 0x21D4 }, { "harr", 0x2194 },
    { "hearts", 0x2665 }, { "hellip", 0x2026 }, { "iacute", 0x00ED }, { "icirc", 0x00EE },
    { "iexcl", 0x00A1 }, { "igrave", 0x00EC }, { "image", 0x2111 }, { "infin", 0x221E },
    { "int", 0x222B }, { "iota", 0x03B9 }, { "iquest", 0x00BF }, { "isin", 0x2208 },
    { "iuml", 0x00EF }, { "kappa", 0x03BA }, { "lArr", 0x21D0 }, { "lambda", 0x03BB },
    { "lang", 0x2329 }, { "laquo", 0x00AB }, { "larr", 0x2190 }, { "lceil", 0x2308 },
    { "ldquo", 0x201C }, { "le", 0x2264 }, { "lfloor", 0x230A }, { "lowast", 0x2217 },
    { "loz", 0x25CA }, { "lrm", 0x200E }, { "lsaquo", 0x2039 }, { "lsquo", 0x2018 },
    { "lt", 0x003C }, { "macr", 0x00AF }, { "mdash", 0x2014 }, { "micro", 0x00B5 },
    { "middot", 0x00B7 }, { "minus", 0x2212 }, { "mu", 0x03BC }, { "nabla", 0x2207 },
    { "nbsp", 0x00A0 }, { "ndash", 0x2013 }, { "ne", 0x2260 }, { "ni", 0x220B }, { "not", 0x00AC },
    { "notin", 0x2209 }, { "nsub", 0x2284 }, { "ntilde", 0x00F1 }, { "nu", 0x03BD },
    { "oacute", 0x00F3 }, { "ocirc", 0x00F4 }, { "oelig", 0x0153 }, { "ograve", 0x00F2 },
    { "oline", 0x203E }, { "omega", 0x03C9 }, { "omicron", 0x03BF }, { "oplus", 0x2295 },
    { "or", 0x2228 }, { "ordf", 0x00AA }, { "ordm", 0x00BA }, { "oslash", 0x00F8 },
    { "otilde", 0x00F5 }, { "otimes", 0x2297 }, { "ouml", 0x00F6 }, { "para", 0x00B6 },
    { "part", 0x2202 }, { "permil", 0x2030 }, { "perp", 0x22A5 }, { "phi", 0x03C6 },
    { "pi", 0x03C0 }, { "piv", 0x03D6 }, { "plusmn", 0x00B1 }, { "pound", 0x00A3 },
    { "prime", 0x2032 }, { "prod", 0x220F }, { "prop", 0x221D }, { "psi", 0x03C8 },
    { "quot", 0x0022 }, { "rArr", 0x21D2 }, { "radic", 0x221A }, { "rang", 0x232A },
    { "raquo", 0x00BB }, { "rarr", 0x2192 }, { "rceil", 0x2309 }, { "rdquo", 0x201D },
    { "real", 0x211C }, { "reg", 0x00AE }, { "rfloor", 0x230B }, { "rho", 0x03C1 },
    { "rlm", 0x200F }, { "rsaquo", 0x203A }, { "rsquo", 0x2019 }, { "sbquo", 0x201A },
    { "scaron", 0x0161 }, { "sdot", 0x22C5 }, { "sect", 0x00A7 }, { "shy", 0x00AD },
    { "sigma", 0x03C3 }, { "sigmaf", 0x03C2 }, { "sim", 0x223C }, { "spades", 0x2660 },
    { "sub", 0x2282 }, { "sube", 0x2286 }, { "sum", 0x2211 }, { "sup", 0x2283 },
    { "sup1", 0x00B9 }, { "sup2", 0x00B2 }, { "sup3", 0x00B3 }, { "supe", 0x2287 },
    { "szlig", 0x00DF }, { "tau", 0x03C4 }, { "there4", 0x2234 }, { "theta", 0x03B8 },
    { "thetasym", 0x03D1 }, { "thinsp", 0x2009 }, { "thorn", 0x00FE }, { "tilde", 0x02DC },
    { "times", 0x00D7 }, { "trade", 0x2122 }, { "uArr", 0x21D1 }, { "uacute", 0x00FA },
    { "uarr", 0x2191 }, { "ucirc", 0x00FB }, { "ugrave", 0x00F9 }, { "uml", 0x00A8 },
    { "upsih", 0x03D2 }, { "upsilon", 0x03C5 }, { "uuml", 0x00FC }, { "weierp", 0x2118 },
    { "xi", 0x03BE }, { "yacute", 0x00FD }, { "yen", 0x00A5 }, { "yuml", 0x00FF },
    { "zeta", 0x03B6 }, { "zwj", 0x200D }, { "zwnj", 0x200C },
};
// clang-format on

char32_t namedEntity(QStringView name)
{
    char key[32];
    if (name.isEmpty() || name.size() >= qsizetype(sizeof key))
        return 0;
    for (qsizetype i = 0; i < name.size(); ++i)
        key[i] = char(name.at(i).unicode());
    key[name.size()] = '\0';
    const auto end = std::end(namedEntities);
    const auto found = std::lower_bound(std::begin(namedEntities), end, key,
        [](const NamedEntity &entity, const char *k) { return std::strcmp(entity.name, k) < 0; });
    return found != end && std::strcmp(found->name, key) == 0 ? found->code : 0;
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiAlnum(QChar c)
{
    return isAsciiLetter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// White space as markup knows it: it separates words and collapses.
bool isMarkupSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
        || c == QLatin1Char('\r') || c == QLatin1Char('\f');
}

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

// Whether a parsed address may become a link: http or https with a host, or mailto.
bool opensOutside(const QUrl &url, const QString &word)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && word.contains(QLatin1String("://")) && !url.host().isEmpty();
}

// Lists nest at most this deep in the sanitised text; deeper items join the deepest list.
constexpr int MaxListDepth = 4;

int digitValue(QChar c, bool hex)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (hex && u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (hex && u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Behind an '&' at pos: the character of a named or numbered entity, with pos moved behind it;
// 0, with pos unchanged, when there is none.
char32_t entityAt(QStringView in, qsizetype &pos)
{
    const qsizetype n = in.size();
    qsizetype at = pos;
    if (at < n && in.at(at) == QLatin1Char('#')) {
        ++at;
        const bool hex = at < n && (in.at(at) == QLatin1Char('x') || in.at(at) == QLatin1Char('X'));
        if (hex)
            ++at;
        const qsizetype digitsStart = at;
        quint32 value = 0;
        for (int digit; at < n && (digit = digitValue(in.at(at), hex)) >= 0; ++at)
            value = std::min<quint32>(value * (hex ? 16 : 10) + quint32(digit), 0x110000);
        if (at == digitsStart)
            return 0;
        if (at < n && in.at(at) == QLatin1Char(';'))
            ++at;
        pos = at;
        // Nothing, a surrogate half or a number beyond Unicode stands for no character.
        if (value == 0 || (value >= 0xd800 && value <= 0xdfff) || value > 0x10ffff)
            return QChar::ReplacementCharacter;
        return value;
    }
    const qsizetype nameStart = at;
    while (at < n && at - nameStart < 32 && isAsciiAlnum(in.at(at)))
        ++at;
    if (at >= n || in.at(at) != QLatin1Char(';'))
        return 0;
    const char32_t code = namedEntity(in.mid(nameStart, at - nameStart));
    if (code)
        pos = at + 1;
    return code;
}
// What the reader does with a tag, by its name.
enum class Tag {
    Other,
    Bold,
    Italic,
    Underline,
    Link,
    LineBreak,
    Item,
    UnorderedList,
    OrderedList,
    Heading,
    Preformatted,
    Block, // ends the paragraph before it and begins a new one after it
    Skipped, // its content is not text to show: skipped up to its end tag
};

struct TagName
{
    const char *name;
    Tag tag;
};

// clang-format off
constexpr TagName tagNames[] = {
    { "a", Tag::Link }, { "address", Tag::Block }, { "article", Tag::Block },
    { "aside", Tag::Block }, { "b", Tag::Bold }, { "blockquote", Tag::Block },
    { "body", Tag::Block }, { "br", Tag::LineBreak }, { "caption", Tag::Block },
    { "center", Tag::Block }, { "dd", Tag::Block }, { "details", Tag::Block },
    { "div", Tag::Block }, { "dl", Tag::Block }, { "dt", Tag::Block }, { "em", Tag::Italic },
    { "fieldset", Tag::Block }, { "figcaption", Tag::Block }, { "figure", Tag::Block },
    { "footer", Tag::Block }, { "form", Tag::Block }, { "h1", Tag::Heading },
    { "h2", Tag::Heading }, { "h3", Tag::Heading }, { "h4", Tag::Heading }, { "h5", Tag::Heading },
    { "h6", Tag::Heading }, { "head", Tag::Skipped }, { "header", Tag::Block },
    { "hr", Tag::Block }, { "html", Tag::Block }, { "i", Tag::Italic }, { "iframe", Tag::Skipped },
    { "legend", Tag::Block }, { "li", Tag::Item }, { "main", Tag::Block }, { "math", Tag::Skipped },
    { "menu", Tag::Block }, { "nav", Tag::Block }, { "noembed", Tag::Skipped },
    { "noframes", Tag::Skipped }, { "noscript", Tag::Skipped }, { "object", Tag::Skipped },
    { "ol", Tag::OrderedList }, { "p", Tag::Block }, { "pre", Tag::Preformatted },
    { "script", Tag::Skipped }, { "section", Tag::Block }, { "select", Tag::Skipped },
    { "strong", Tag::Bold }, { "style", Tag::Skipped }, { "summary", Tag::Block },
    { "svg", Tag::Skipped }, { "table", Tag::Block }, { "tbody", Tag::Block }, { "td", Tag::Block },
    { "template", Tag::Skipped }, { "textarea", Tag::Skipped }, { "tfoot", Tag::Block },
    { "th", Tag::Block }, { "thead", Tag::Block }, { "title", Tag::Skipped }, { "tr", Tag::Block },
    { "u", Tag::Underline }, { "ul", Tag::UnorderedList }, { "xmp", Tag::Skipped },
};
// clang-format on

// The longest name in the table above.
constexpr qsizetype MaxTagName = 10;

// A tag name in small letters: only names of ASCII letters, digits and hyphens are read.
struct LowerName
{
    char text[MaxTagName + 1];
    qsizetype size = 0; // longer than MaxTagName: a tag of no interest

    explicit LowerName(QStringView name)
    {
        if (name.size() > MaxTagName) {
            size = MaxTagName + 1;
            text[0] = '\0';
            return;
        }
        for (qsizetype i = 0; i < name.size(); ++i) {
            const char16_t u = name.at(i).unicode();
            text[i] = char(u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u);
        }
        size = name.size();
        text[size] = '\0';
    }
    QLatin1String view() const { return QLatin1String(text, size); }
};

Tag tagOf(const LowerName &name)
{
    if (name.size > MaxTagName || name.size == 0)
        return Tag::Other;
    const auto end = std::end(tagNames);
    const auto found = std::lower_bound(std::begin(tagNames), end, name.text,
        [](const TagName &entry, const char *key) { return std::strcmp(entry.name, key) < 0; });
    return found != end && std::strcmp(found->name, name.text) == 0 ? found->tag : Tag::Other;
}

struct ListRef
{
    int id = 0;
    bool ordered = false;
};

// Bold, italic and underline as bits, and the link as a number given to each address the text
// links to (0: no link). Two looks are the same exactly when their numbers are: comparing them
// costs the same however long the address.
struct Look
{
    enum { Bold = 1, Italic = 2, Underline = 4 };
    int emphasis = 0;
    int link = 0;
    bool operator==(const Look &other) const
    {
        return emphasis == other.emphasis && link == other.link;
    }
};

// Text of one look: the characters up to end in the block's text; a line feed in it is a line
// break.
struct Run
{
    Look look;
    qsizetype end = 0;
};

// A paragraph, heading or list item as the reader ends it, handed on at once and forgotten.
struct Block
{
    enum Kind { Paragraph, Heading, Item };
    Kind kind = Paragraph;
    int level = 0; // of a heading
    ListRef lists[MaxListDepth]; // of an item: its lists, outermost first
    int listCount = 0;
    QStringView text;
    const std::vector<Run> *runs = nullptr;
    const QList<QString> *links = nullptr; // the text's link addresses, escaped, by number
};

// Where the reader's blocks go, one at a time.
class BlockWriter
{
public:
    virtual ~BlockWriter() = default;
    virtual void write(const Block &block) = 0;
    // Whether the writer shows looks and links; when it does not, addresses are not read.
    virtual bool showsLooks() const = 0;
};

// Reads markup in one pass, front to back, handing on each block of styled text as it ends: what
// it keeps while reading is one block, the open lists and the addresses linked to.
class MarkupReader
{
public:
    MarkupReader(QStringView markup, BlockWriter &writer)
        : m_in(markup)
        , m_writer(writer)
    {
        m_links.append(QString());
        read();
    }

private:
    static bool isPlainCharacter(char16_t u)
    {
        // Not markup, not white space, not a control character; surrogates go through as they
        // are, paired or not.
        return u > 0x20 && u != '<' && u != '&' && (u < 0x7f || u >= 0xa0);
    }

    void read()
    {
        const qsizetype n = m_in.size();
        const QChar *data = m_in.data();
        while (m_pos < n) {
            const QChar c = data[m_pos];
            if (isPlainCharacter(c.unicode())) {
                // A stretch of plain characters is one run: the first decides the blank before
                // it and opens the block, the rest join it.
                qsizetype end = m_pos + 1;
                while (end < n && isPlainCharacter(data[end].unicode()))
                    ++end;
                addCharacter(c.unicode(), false);
                if (end > m_pos + 1) {
                    m_text.append(data + m_pos + 1, end - m_pos - 1);
                    m_runs.back().end = m_text.size();
                }
                m_pos = end;
            } else if (c == QLatin1Char('<')) {
                readAngle();
            } else if (c == QLatin1Char('&')) {
                ++m_pos;
                const char32_t decoded = entityAt(m_in, m_pos);
                addCharacter(decoded ? decoded : U'&', true);
            } else {
                ++m_pos;
                addCharacter(c.unicode(), false);
            }
        }
        endBlock();
    }

    // At a '<': a tag, a comment, a declaration, or a plain less-than sign.
    void readAngle()
    {
        const qsizetype n = m_in.size();
        const QChar next = m_pos + 1 < n ? m_in.at(m_pos + 1) : QChar();
        if (isAsciiLetter(next)) {
            readTag(false);
        } else if (next == QLatin1Char('/') && m_pos + 2 < n && isAsciiLetter(m_in.at(m_pos + 2))) {
            ++m_pos;
            readTag(true);
        } else if (m_in.mid(m_pos).startsWith(QLatin1String("<!--"))) {
            const qsizetype end = m_in.indexOf(QLatin1String("-->"), m_pos + 4);
            m_pos = end < 0 ? n : end + 3;
        } else if (next == QLatin1Char('!') || next == QLatin1Char('?')
            || next == QLatin1Char('/')) {
            const qsizetype end = m_in.indexOf(QLatin1Char('>'), m_pos + 2);
            m_pos = end < 0 ? n : end + 1;
        } else {
            ++m_pos;
            addCharacter(U'<', false);
        }
    }

    // At the '<' of a start tag or the '/' of an end tag: reads the tag with its attributes,
    // keeping only a link's address, and acts on it. A tag left open at the end is dropped.
    void readTag(bool end)
    {
        const qsizetype n = m_in.size();
        ++m_pos;
        const qsizetype nameStart = m_pos;
        while (m_pos < n && (isAsciiAlnum(m_in.at(m_pos)) || m_in.at(m_pos) == QLatin1Char('-')))
            ++m_pos;
        const LowerName name(m_in.mid(nameStart, m_pos - nameStart));
        const Tag tag = tagOf(name);
        QStringView href;
        bool hasHref = false;
        bool closed = false;
        while (m_pos < n) {
            const QChar c = m_in.at(m_pos);
            if (c == QLatin1Char('>')) {
                ++m_pos;
                closed = true;
                break;
            }
            if (isMarkupSpace(c) || c == QLatin1Char('/')) {
                ++m_pos;
                continue;
            }
            const qsizetype attributeStart = m_pos++;
            while (m_pos < n && !isMarkupSpace(m_in.at(m_pos)) && m_in.at(m_pos) != QLatin1Char('/')
                && m_in.at(m_pos) != QLatin1Char('>') && m_in.at(m_pos) != QLatin1Char('='))
                ++m_pos;
            const QStringView attribute = m_in.mid(attributeStart, m_pos - attributeStart);
            while (m_pos < n && isMarkupSpace(m_in.at(m_pos)))
                ++m_pos;
            if (m_pos >= n || m_in.at(m_pos) != QLatin1Char('='))
                continue;
            ++m_pos;
            while (m_pos < n && isMarkupSpace(m_in.at(m_pos)))
                ++m_pos;
            QStringView value;
            if (m_pos < n
                && (m_in.at(m_pos) == QLatin1Char('"') || m_in.at(m_pos) == QLatin1Char('\''))) {
                const qsizetype close = m_in.indexOf(m_in.at(m_pos), m_pos + 1);
                const qsizetype valueEnd = close < 0 ? n : close;
                value = m_in.mid(m_pos + 1, valueEnd - m_pos - 1);
                m_pos = close < 0 ? n : close + 1;
            } else {
                const qsizetype valueStart = m_pos;
                while (m_pos < n && !isMarkupSpace(m_in.at(m_pos))
                    && m_in.at(m_pos) != QLatin1Char('>'))
                    ++m_pos;
                value = m_in.mid(valueStart, m_pos - valueStart);
            }
            if (!end && tag == Tag::Link
                && attribute.compare(QLatin1String("href"), Qt::CaseInsensitive) == 0) {
                href = value;
                hasHref = true;
            }
        }
        if (!closed)
            return;
        if (end)
            endTag(tag);
        else
            startTag(tag, name, hasHref ? decodedValue(href) : QString());
    }

    void startTag(Tag tag, const LowerName &name, const QString &href)
    {
        switch (tag) {
        case Tag::Bold:
            ++m_bold;
            break;
        case Tag::Italic:
            ++m_italic;
            break;
        case Tag::Underline:
            ++m_underline;
            break;
        case Tag::Link:
            m_link = m_writer.showsLooks() ? linkNumber(href.trimmed()) : 0;
            break;
        case Tag::LineBreak:
            addLineBreak();
            break;
        case Tag::Item:
            startBlock(Block::Item, 0);
            break;
        case Tag::UnorderedList:
        case Tag::OrderedList:
            endBlock();
            m_lists.append(ListRef { ++m_lastListId, tag == Tag::OrderedList });
            break;
        case Tag::Heading:
            startBlock(Block::Heading, name.text[1] - '0');
            break;
        case Tag::Preformatted:
            ++m_preformatted;
            paragraphBoundary();
            break;
        case Tag::Block:
            paragraphBoundary();
            break;
        case Tag::Skipped:
            skipContentOf(name.view());
            break;
        case Tag::Other:
            break;
        }
    }

    void endTag(Tag tag)
    {
        const auto lower = [](int &count) { count = std::max(0, count - 1); };
        switch (tag) {
        case Tag::Bold:
            lower(m_bold);
            break;
        case Tag::Italic:
            lower(m_italic);
            break;
        case Tag::Underline:
            lower(m_underline);
            break;
        case Tag::Link:
            m_link = 0;
            break;
        case Tag::LineBreak:
            addLineBreak();
            break;
        case Tag::Item:
        case Tag::Heading:
            endBlock();
            break;
        case Tag::UnorderedList:
        case Tag::OrderedList:
            endBlock();
            if (!m_lists.isEmpty())
                m_lists.removeLast();
            break;
        case Tag::Preformatted:
            lower(m_preformatted);
            paragraphBoundary();
            break;
        case Tag::Block:
            paragraphBoundary();
            break;
        case Tag::Skipped:
        case Tag::Other:
            break;
        }
    }

    // The number of a link's address (trimmed, as written), 0 when it may not become a link.
    // Addresses are parsed once each: the same address is the same number.
    int linkNumber(const QString &address)
    {
        const auto known = m_linkOf.constFind(address);
        if (known != m_linkOf.constEnd())
            return known.value();
        int number = 0;
        const QUrl url(address, QUrl::StrictMode);
        if (opensOutside(url, address)) {
            // Written fully encoded, an address holds no '<', '>' or '"', seldom an '&': escaped
            // only when it needs to be, so that a long address is not held twice.
            QString escaped = url.toString(QUrl::FullyEncoded);
            if (std::any_of(escaped.cbegin(), escaped.cend(), [](QChar c) {
                    return c == QLatin1Char('&') || c == QLatin1Char('<') || c == QLatin1Char('>')
                        || c == QLatin1Char('"');
                }))
                escaped = escaped.toHtmlEscaped();
            const auto same = m_numberOf.constFind(escaped);
            if (same != m_numberOf.constEnd()) {
                number = same.value();
            } else {
                number = int(m_links.size());
                m_links.append(escaped);
                m_numberOf.insert(escaped, number);
            }
        }
        m_linkOf.insert(address, number);
        return number;
    }

    // Skips everything up to the end tag of the element (or to the end of the text).
    void skipContentOf(QLatin1String name)
    {
        const qsizetype n = m_in.size();
        for (qsizetype at = m_in.indexOf(QLatin1String("</"), m_pos); at >= 0;
             at = m_in.indexOf(QLatin1String("</"), at + 2)) {
            const qsizetype after = at + 2 + name.size();
            if (after <= n && m_in.mid(at + 2, name.size()).compare(name, Qt::CaseInsensitive) == 0
                && (after == n || !isAsciiAlnum(m_in.at(after)))) {
                const qsizetype close = m_in.indexOf(QLatin1Char('>'), after);
                m_pos = close < 0 ? n : close + 1;
                return;
            }
        }
        m_pos = n;
    }

    // An attribute value with its entities resolved.
    static QString decodedValue(QStringView value)
    {
        QString out;
        out.reserve(value.size());
        for (qsizetype at = 0; at < value.size();) {
            const QChar c = value.at(at++);
            const char32_t code = c == QLatin1Char('&') ? entityAt(value, at) : 0;
            if (code)
                out += QString::fromUcs4(&code, 1);
            else
                out += c;
        }
        return out;
    }

    Look currentLook() const
    {
        return Look { (m_bold > 0 ? Look::Bold : 0) | (m_italic > 0 ? Look::Italic : 0)
                | (m_underline > 0 ? Look::Underline : 0),
            m_link };
    }

    void addCharacter(char32_t code, bool fromEntity)
    {
        if (!fromEntity && code < 0x80 && isMarkupSpace(QChar(char16_t(code)))) {
            if (m_preformatted > 0) {
                if (code == U'\n')
                    addLineBreak();
                else if (code != U'\r')
                    addText(u" ");
            } else {
                m_pendingSpace = true;
            }
            return;
        }
        if (isControl(code))
            return;
        // A blank between two words of different looks takes neither: no link or underline
        // reaches beyond its words.
        if (m_pendingSpace && m_open && !endsWithLineBreak()) {
            const Look look = currentLook();
            addRun(m_runs.back().look == look ? look : Look(), u" ");
        }
        m_pendingSpace = false;
        if (QChar::requiresSurrogates(code)) {
            const QChar pair[2] = { QChar::highSurrogate(code), QChar::lowSurrogate(code) };
            addText(QStringView(pair, 2));
        } else {
            const QChar one { char16_t(code) };
            addText(QStringView(&one, 1));
        }
    }

    void addText(QStringView text)
    {
        if (!m_open) {
            m_kind = m_nextKind;
            m_level = m_nextLevel;
            m_listCount = 0;
            if (m_nextKind == Block::Item) {
                if (m_lists.isEmpty()) {
                    m_blockLists[0] = ListRef { 0, false };
                    m_listCount = 1;
                } else {
                    m_listCount = int(std::min<qsizetype>(m_lists.size(), MaxListDepth));
                    std::copy_n(m_lists.cbegin(), m_listCount, m_blockLists);
                }
            }
            m_open = true;
        }
        addRun(currentLook(), text);
    }

    void addRun(const Look &look, QStringView text)
    {
        m_text.append(text);
        if (m_runs.empty() || !(m_runs.back().look == look))
            m_runs.push_back(Run { look, 0 });
        m_runs.back().end = m_text.size();
    }

    bool endsWithLineBreak() const
    {
        return !m_text.isEmpty() && m_text.back() == QLatin1Char('\n');
    }

    // A line break inside a paragraph; none at its start.
    void addLineBreak()
    {
        m_pendingSpace = false;
        if (m_open)
            addText(u"\n");
    }

    void startBlock(Block::Kind kind, int level)
    {
        endBlock();
        m_nextKind = kind;
        m_nextLevel = level;
    }

    // Ends the block being filled, if any, and hands it on; what follows is a plain paragraph.
    void endBlock()
    {
        m_pendingSpace = false;
        m_nextKind = Block::Paragraph;
        m_nextLevel = 0;
        if (!m_open)
            return;
        m_open = false;
        // Line breaks at the end of a block add nothing. A block begins with a character other
        // than a line break, so some text is always left.
        qsizetype size = m_text.size();
        while (size > 0 && m_text.at(size - 1) == QLatin1Char('\n'))
            --size;
        while (m_runs.size() > 1 && m_runs[m_runs.size() - 2].end >= size)
            m_runs.pop_back();
        if (!m_runs.empty())
            m_runs.back().end = size;
        if (size > 0) {
            Block block;
            block.kind = m_kind;
            block.level = m_level;
            block.listCount = m_listCount;
            std::copy_n(m_blockLists, m_listCount, block.lists);
            block.text = QStringView(m_text).first(size);
            block.runs = &m_runs;
            block.links = &m_links;
            m_writer.write(block);
        }
        m_text.resize(0);
        m_runs.clear();
    }

    // A paragraph element inside a list item breaks the line (once) and keeps the item together.
    void paragraphBoundary()
    {
        if (m_open ? m_kind != Block::Item : m_nextKind != Block::Item) {
            endBlock();
        } else if (m_open && !endsWithLineBreak()) {
            addLineBreak();
        } else {
            m_pendingSpace = false;
        }
    }

    QStringView m_in;
    BlockWriter &m_writer;
    qsizetype m_pos = 0;
    int m_bold = 0;
    int m_italic = 0;
    int m_underline = 0;
    int m_preformatted = 0;
    int m_link = 0;
    QList<QString> m_links; // by number, as the rich text writes them (escaped)
    QHash<QString, int> m_numberOf; // of an address as the rich text writes it
    QHash<QString, int> m_linkOf; // of an address as the markup wrote it
    QList<ListRef> m_lists;
    int m_lastListId = 0;
    bool m_pendingSpace = false;
    bool m_open = false;
    // The block being filled.
    QString m_text;
    std::vector<Run> m_runs;
    Block::Kind m_kind = Block::Paragraph;
    int m_level = 0;
    ListRef m_blockLists[MaxListDepth];
    int m_listCount = 0;
    Block::Kind m_nextKind = Block::Paragraph;
    int m_nextLevel = 0;
};

class PlainWriter : public BlockWriter
{
public:
    void write(const Block &block) override
    {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += block.text;
    }
    bool showsLooks() const override { return false; }
    QString text;
};

// Appends text with '<', '>', '&' and '"' escaped and line feeds as line breaks.
void appendInlineHtml(QString &html, QStringView text)
{
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        const char *escaped = u == '<' ? "&lt;"
            : u == '>'                 ? "&gt;"
            : u == '&'                 ? "&amp;"
            : u == '"'                 ? "&quot;"
            : u == '\n'                ? "<br>"
                                       : nullptr;
        if (!escaped)
            continue;
        html += text.mid(plainFrom, i - plainFrom);
        html += QLatin1String(escaped);
        plainFrom = i + 1;
    }
    html += text.mid(plainFrom);
}

class RichWriter : public BlockWriter
{
public:
    // Addresses are written anew for every run of text of another look, so a long address over
    // many words could make the rich text many times the size of the markup: once the addresses
    // written reach the markup's size plus 64 K characters, further words keep their text and
    // lose their link.
    explicit RichWriter(qsizetype markupSize)
        : m_addressBudget(markupSize + 65536)
    { }

    QString html;

    void write(const Block &block) override
    {
        qsizetype common = 0;
        while (common < m_open.size() && common < block.listCount
            && m_open.at(common).id == block.lists[common].id)
            ++common;
        while (m_open.size() > common)
            html += m_open.takeLast().ordered ? QLatin1String("</ol>") : QLatin1String("</ul>");
        while (m_open.size() < block.listCount) {
            m_open.append(block.lists[m_open.size()]);
            html += m_open.last().ordered ? QLatin1String("<ol>") : QLatin1String("<ul>");
        }
        char tag[3] = { 'p', 0, 0 };
        if (block.kind == Block::Item) {
            tag[0] = 'l';
            tag[1] = 'i';
        } else if (block.kind == Block::Heading) {
            tag[0] = 'h';
            tag[1] = char('0' + block.level);
        }
        const QLatin1String name(tag);
        html += QLatin1Char('<');
        html += name;
        html += QLatin1Char('>');
        qsizetype from = 0;
        for (const Run &run : *block.runs) {
            writeRun(run.look, block.text.mid(from, run.end - from), *block.links);
            from = run.end;
        }
        html += QLatin1String("</");
        html += name;
        html += QLatin1Char('>');
    }

    bool showsLooks() const override { return true; }

    void finish()
    {
        while (!m_open.isEmpty())
            html += m_open.takeLast().ordered ? QLatin1String("</ol>") : QLatin1String("</ul>");
    }

private:
    void writeRun(const Look &look, QStringView text, const QList<QString> &links)
    {
        const QString *address = nullptr;
        if (look.link) {
            const QString &escaped = links.at(look.link);
            if (escaped.size() <= m_addressBudget) {
                m_addressBudget -= escaped.size();
                address = &escaped;
            }
        }
        if (address) {
            html += QLatin1String("<a href=\"");
            html += *address;
            html += QLatin1String("\">");
        }
        if (look.emphasis & Look::Bold)
            html += QLatin1String("<b>");
        if (look.emphasis & Look::Italic)
            html += QLatin1String("<i>");
        if (look.emphasis & Look::Underline)
            html += QLatin1String("<u>");
        appendInlineHtml(html, text);
        if (look.emphasis & Look::Underline)
            html += QLatin1String("</u>");
        if (look.emphasis & Look::Italic)
            html += QLatin1String("</i>");
        if (look.emphasis & Look::Bold)
            html += QLatin1String("</b>");
        if (address)
            html += QLatin1String("</a>");
    }

    QList<ListRef> m_open;
    qsizetype m_addressBudget;
};

} // namespace

bool isLinkAddress(const QString &word)
{
    return opensOutside(QUrl(word, QUrl::StrictMode), word);
}

QString outsidePlainText(const QString &markup)
{
    PlainWriter writer;
    const MarkupReader reader(markup, writer);
    // A no-break space is a blank to anyone who reads the text.
    writer.text.replace(QChar::Nbsp, QLatin1Char(' '));
    return writer.text;
}

QString outsideTextLine(const QString &markup)
{
    const QString plain = outsidePlainText(markup);
    QString line;
    line.reserve(plain.size());
    bool blank = false;
    for (const QChar c : plain) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator) {
            blank = !line.isEmpty();
            continue;
        }
        if (isControl(c.unicode()))
            continue;
        if (blank)
            line += QLatin1Char(' ');
        blank = false;
        line += c;
    }
    return line;
}

QString sanitizedRichText(const QString &markup)
{
    RichWriter writer(markup.size());
    const MarkupReader reader(markup, writer);
    writer.finish();
    return writer.html;
}
