#include "outsidetext.h"

#include <QList>
#include <QStringView>
#include <QUrl>

#include <algorithm>
#include <cstring>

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

// Lists nest at most this deep in the sanitised text; deeper items join the deepest list.
constexpr int MaxListDepth = 4;

// Elements whose content is not text to show: it is skipped up to their end tag.
bool skipsContent(QStringView tag)
{
    static const char *const names[] = { "script", "style", "title", "textarea", "xmp", "iframe",
        "noembed", "noframes", "noscript", "template", "select", "object", "svg", "math", "head" };
    for (const char *name : names) {
        if (tag == QLatin1String(name))
            return true;
    }
    return false;
}

// Elements that end the paragraph before them and begin a new one after them.
bool isBlock(QStringView tag)
{
    static const char *const names[] = { "p", "div", "blockquote", "center", "address", "pre", "dl",
        "dt", "dd", "table", "caption", "tr", "td", "th", "thead", "tbody", "tfoot", "hr", "form",
        "fieldset", "legend", "section", "article", "header", "footer", "nav", "aside", "figure",
        "figcaption", "main", "body", "html", "menu", "details", "summary" };
    for (const char *name : names) {
        if (tag == QLatin1String(name))
            return true;
    }
    return false;
}

int headingLevel(QStringView tag)
{
    if (tag.size() == 2 && tag.at(0) == QLatin1Char('h') && tag.at(1) >= QLatin1Char('1')
        && tag.at(1) <= QLatin1Char('6'))
        return tag.at(1).unicode() - '0';
    return 0;
}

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

struct ListRef
{
    int id = 0;
    bool ordered = false;
    bool operator==(const ListRef &other) const { return id == other.id; }
};

struct Look
{
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QString href; // empty: no link
    bool operator==(const Look &other) const
    {
        return bold == other.bold && italic == other.italic && underline == other.underline
            && href == other.href;
    }
};

// Text of one look; a line feed in it is a line break.
struct Run
{
    Look look;
    QString text;
};

struct Block
{
    enum Kind { Paragraph, Heading, Item };
    Kind kind = Paragraph;
    int level = 0; // of a heading
    QList<ListRef> lists; // of an item: its lists, outermost first
    QList<Run> runs;
};

// Reads markup in one pass, front to back, into blocks of styled text.
class MarkupReader
{
public:
    explicit MarkupReader(QStringView markup)
        : m_in(markup)
    {
        read();
    }

    QList<Block> blocks;

private:
    void read()
    {
        const qsizetype n = m_in.size();
        while (m_pos < n) {
            const QChar c = m_in.at(m_pos);
            if (c == QLatin1Char('<')) {
                readAngle();
            } else if (c == QLatin1Char('&')) {
                ++m_pos;
                const char32_t decoded = entityAt(m_in, m_pos);
                addCharacter(decoded ? decoded : U'&', true);
            } else {
                ++m_pos;
                char32_t code = c.unicode();
                if (c.isHighSurrogate() && m_pos < n && m_in.at(m_pos).isLowSurrogate())
                    code = QChar::surrogateToUcs4(c, m_in.at(m_pos++));
                addCharacter(code, false);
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
        const QString name = m_in.mid(nameStart, m_pos - nameStart).toString().toLower();
        QString href;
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
            if (!end && name == QLatin1String("a")
                && attribute.compare(QLatin1String("href"), Qt::CaseInsensitive) == 0)
                href = decodedValue(value);
        }
        if (!closed)
            return;
        if (end)
            endTag(name);
        else
            startTag(name, href);
    }

    void startTag(const QString &name, const QString &href)
    {
        if (name == QLatin1String("b") || name == QLatin1String("strong")) {
            ++m_bold;
        } else if (name == QLatin1String("i") || name == QLatin1String("em")) {
            ++m_italic;
        } else if (name == QLatin1String("u")) {
            ++m_underline;
        } else if (name == QLatin1String("a")) {
            const QUrl url(href.trimmed(), QUrl::StrictMode);
            m_href = isLinkAddress(href.trimmed()) ? url.toString(QUrl::FullyEncoded) : QString();
        } else if (name == QLatin1String("br")) {
            addLineBreak();
        } else if (name == QLatin1String("li")) {
            startBlock(Block::Item, 0);
        } else if (name == QLatin1String("ul") || name == QLatin1String("ol")) {
            endBlock();
            m_lists.append(ListRef { ++m_lastListId, name == QLatin1String("ol") });
        } else if (const int level = headingLevel(name)) {
            startBlock(Block::Heading, level);
        } else if (isBlock(name)) {
            if (name == QLatin1String("pre"))
                ++m_preformatted;
            paragraphBoundary();
        } else if (skipsContent(name)) {
            skipContentOf(name);
        }
    }

    void endTag(const QString &name)
    {
        const auto lower = [](int &count) { count = std::max(0, count - 1); };
        if (name == QLatin1String("b") || name == QLatin1String("strong")) {
            lower(m_bold);
        } else if (name == QLatin1String("i") || name == QLatin1String("em")) {
            lower(m_italic);
        } else if (name == QLatin1String("u")) {
            lower(m_underline);
        } else if (name == QLatin1String("a")) {
            m_href.clear();
        } else if (name == QLatin1String("br")) {
            addLineBreak();
        } else if (name == QLatin1String("li") || headingLevel(name)) {
            endBlock();
        } else if (name == QLatin1String("ul") || name == QLatin1String("ol")) {
            endBlock();
            if (!m_lists.isEmpty())
                m_lists.removeLast();
        } else if (isBlock(name)) {
            if (name == QLatin1String("pre"))
                lower(m_preformatted);
            paragraphBoundary();
        }
    }

    // Skips everything up to the end tag of the element (or to the end of the text).
    void skipContentOf(const QString &name)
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
        for (qsizetype at = 0; at < value.size();) {
            const QChar c = value.at(at++);
            const char32_t code = c == QLatin1Char('&') ? entityAt(value, at) : 0;
            out += code ? QString::fromUcs4(&code, 1) : QString(c);
        }
        return out;
    }

    Look currentLook() const { return Look { m_bold > 0, m_italic > 0, m_underline > 0, m_href }; }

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
            addRun(m_block.runs.last().look == look ? look : Look(), u" ");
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
            m_block = Block();
            m_block.kind = m_nextKind;
            m_block.level = m_nextLevel;
            if (m_nextKind == Block::Item) {
                m_block.lists = m_lists.isEmpty()
                    ? QList<ListRef> { ListRef { 0, false } }
                    : m_lists.first(std::min<qsizetype>(m_lists.size(), MaxListDepth));
            }
            m_open = true;
        }
        addRun(currentLook(), text);
    }

    void addRun(const Look &look, QStringView text)
    {
        if (m_block.runs.isEmpty() || !(m_block.runs.last().look == look))
            m_block.runs.append(Run { look, QString() });
        m_block.runs.last().text += text;
    }

    bool endsWithLineBreak() const
    {
        return !m_block.runs.isEmpty() && m_block.runs.last().text.endsWith(QLatin1Char('\n'));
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

    // Ends the block being filled, if any; what follows is a plain paragraph.
    void endBlock()
    {
        m_pendingSpace = false;
        m_nextKind = Block::Paragraph;
        m_nextLevel = 0;
        if (!m_open)
            return;
        m_open = false;
        // Line breaks at the end of a block add nothing.
        while (!m_block.runs.isEmpty()) {
            QString &text = m_block.runs.last().text;
            while (text.endsWith(QLatin1Char('\n')))
                text.chop(1);
            if (!text.isEmpty())
                break;
            m_block.runs.removeLast();
        }
        if (!m_block.runs.isEmpty())
            blocks.append(m_block);
    }

    // A paragraph element inside a list item breaks the line (once) and keeps the item together.
    void paragraphBoundary()
    {
        if (m_open ? m_block.kind != Block::Item : m_nextKind != Block::Item) {
            endBlock();
        } else if (m_open && !endsWithLineBreak()) {
            addLineBreak();
        } else {
            m_pendingSpace = false;
        }
    }

    QStringView m_in;
    qsizetype m_pos = 0;
    int m_bold = 0;
    int m_italic = 0;
    int m_underline = 0;
    int m_preformatted = 0;
    QString m_href;
    QList<ListRef> m_lists;
    int m_lastListId = 0;
    bool m_pendingSpace = false;
    bool m_open = false;
    Block m_block;
    Block::Kind m_nextKind = Block::Paragraph;
    int m_nextLevel = 0;
};

// Escaped text with its line breaks.
QString inlineHtml(const QString &text)
{
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return html;
}

QString runsHtml(const QList<Run> &runs)
{
    QString html;
    for (const Run &run : runs) {
        const Look &look = run.look;
        if (!look.href.isEmpty())
            html += QStringLiteral("<a href=\"%1\">").arg(look.href.toHtmlEscaped());
        if (look.bold)
            html += QLatin1String("<b>");
        if (look.italic)
            html += QLatin1String("<i>");
        if (look.underline)
            html += QLatin1String("<u>");
        html += inlineHtml(run.text);
        if (look.underline)
            html += QLatin1String("</u>");
        if (look.italic)
            html += QLatin1String("</i>");
        if (look.bold)
            html += QLatin1String("</b>");
        if (!look.href.isEmpty())
            html += QLatin1String("</a>");
    }
    return html;
}

} // namespace

bool isLinkAddress(const QString &word)
{
    const QUrl url(word, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && word.contains(QLatin1String("://")) && !url.host().isEmpty();
}

QString outsidePlainText(const QString &markup)
{
    const MarkupReader reader(markup);
    QString text;
    for (const Block &block : reader.blocks) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        for (const Run &run : block.runs)
            text += run.text;
    }
    // A no-break space is a blank to anyone who reads the text.
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    return text;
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
    const MarkupReader reader(markup);
    QString html;
    QList<ListRef> open;
    for (const Block &block : reader.blocks) {
        qsizetype common = 0;
        while (common < open.size() && common < block.lists.size()
            && open.at(common) == block.lists.at(common))
            ++common;
        while (open.size() > common)
            html += open.takeLast().ordered ? QLatin1String("</ol>") : QLatin1String("</ul>");
        while (open.size() < block.lists.size()) {
            open.append(block.lists.at(open.size()));
            html += open.last().ordered ? QLatin1String("<ol>") : QLatin1String("<ul>");
        }
        const QString tag = block.kind == Block::Item ? QStringLiteral("li")
            : block.kind == Block::Heading            ? QStringLiteral("h%1").arg(block.level)
                                                      : QStringLiteral("p");
        html += QStringLiteral("<%1>%2</%1>").arg(tag, runsHtml(block.runs));
    }
    while (!open.isEmpty())
        html += open.takeLast().ordered ? QLatin1String("</ol>") : QLatin1String("</ul>");
    return html;
}
