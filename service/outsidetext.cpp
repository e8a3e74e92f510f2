#include "outsidetext.h"
#include "outsidetextlinks.h"
#include "outsidetextsyntax.h"
#include "outsidetextwriters.h"

#include <QList>
#include <QStringView>

#include <algorithm>
#include <vector>

namespace {

using namespace outsidemarkup;

// Reads markup in one pass, front to back, handing on each block of styled text as it ends: what
// it keeps while reading is one block, the open lists and the addresses linked to.
class MarkupReader
{
public:
    MarkupReader(QStringView markup, BlockWriter &writer)
        : m_in(markup)
        , m_writer(writer)
    {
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
                addCharacter(c.unicode());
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
                addCharacter(decoded ? decoded : U'&');
            } else {
                ++m_pos;
                addCharacter(c.unicode());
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
            addCharacter(U'<');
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
                && attribute.compare(QLatin1String("href"), Qt::CaseInsensitive) == 0)
                href = value;
        }
        if (!closed)
            return;
        if (end)
            endTag(tag);
        else
            startTag(tag, name, href);
    }

    void startTag(Tag tag, const LowerName &name, QStringView href)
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
            m_link = m_writer.showsLooks() ? linkNumber(href) : 0;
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

    // The number of a link's address as the markup wrote it.
    int linkNumber(QStringView href)
    {
        // Outside a block no look is compared with another: the addresses of the last block
        // are forgotten.
        if (m_runs.empty()) {
            m_links.clear();
            m_link = 0;
        }
        const int last = m_runs.empty() ? 0 : m_runs.back().look.link;
        if (!href.contains(QLatin1Char('&')))
            return m_links.number(href.trimmed(), m_link, last);
        const QString decoded = decodedValue(href);
        return m_links.number(QStringView(decoded).trimmed(), m_link, last);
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

    // White space is the same whether written or given by an entity: "a&#32;&#32;b" is "a b".
    void addCharacter(char32_t code)
    {
        if (code < 0x80 && isMarkupSpace(QChar(char16_t(code)))) {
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
        // The runs gone, only the open link's address is still needed.
        m_link = m_links.keepOnly(m_link);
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
    LinkAddresses m_links;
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

} // namespace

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
    return writer.finish();
}
