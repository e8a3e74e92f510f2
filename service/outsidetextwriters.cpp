/*
 * Turns the reader's blocks into rich text. write closes and opens list tags so that the open
 * lists match the block's lists, wraps the block in its paragraph, item or heading tags, and hands
 * each run to writeRun, which adds the link and emphasis tags around the escaped text. Every
 * character goes through room, which grows m_html ahead of m_size, so put and writeEscaped write
 * straight into the string's characters. write is called once per block, then finish once, which
 * closes the lists still open and cuts the string to m_size.
 */
#include "outsidetextwriters.h"
#include "outsidetextlinks.h"

#include <algorithm>

namespace outsidemarkup {

namespace {

QLatin1String listTag(bool ordered, bool end)
{
    return end ? (ordered ? QLatin1String("</ol>") : QLatin1String("</ul>"))
               : (ordered ? QLatin1String("<ol>") : QLatin1String("<ul>"));
}

// The start and end tag of a block: "<p>", "<li>" or "<h1>" to "<h6>".
struct BlockTags
{
    QLatin1String start;
    QLatin1String end;
};

// Index 0 is a paragraph, 1 an item, 2 to 7 the headings; the level is clamped, so a heading of
// level 0 gets h1 and one of level 9 gets h6. Example: level 3 gives at = 1 + 3 = 4, "<h3>".
BlockTags blockTags(const Block &block)
{
    static constexpr const char *starts[]
        = { "<p>", "<li>", "<h1>", "<h2>", "<h3>", "<h4>", "<h5>", "<h6>" };
    static constexpr const char *ends[]
        = { "</p>", "</li>", "</h1>", "</h2>", "</h3>", "</h4>", "</h5>", "</h6>" };
    int at = 0;
    if (block.kind == Block::Item)
        at = 1;
    else if (block.kind == Block::Heading)
        at = 1 + std::clamp(block.level, 1, 6);
    return { QLatin1String(starts[at]), QLatin1String(ends[at]) };
}

} // namespace

char16_t *RichWriter::room(qsizetype size)
{
    // Grows to what is needed or by half plus 1024, whichever is more. Example: size 2000, m_size
    // 1990, 20 asked: max(2010, 4024) = 4024. The resize may move the characters, so a pointer
    // from an earlier call must not be used after this one; m_size is advanced by the caller after
    // writing.
    if (m_size + size > m_html.size())
        m_html.resize(std::max(m_size + size, m_html.size() + m_html.size() / 2 + 1024));
    return reinterpret_cast<char16_t *>(m_html.data()) + m_size;
}

void RichWriter::put(QLatin1String text)
{
    char16_t *to = room(text.size());
    // Latin-1 bytes are the same numbers as UTF-16 units; the uchar cast keeps bytes above 0x7f
    // from turning negative.
    for (const char c : text)
        *to++ = uchar(c);
    m_size += text.size();
}

// Writes text with '<', '>', '&' and '"' escaped and line feeds as line breaks.
void RichWriter::writeEscaped(QStringView text)
{
    constexpr qsizetype Chunk = 4096;
    const auto put = [](char16_t *to, const char *escaped) {
        while (*escaped)
            *to++ = uchar(*escaped++);
        return to;
    };
    // Taking the text 4096 characters at a time bounds each reservation at six times the chunk,
    // not six times the whole text; only what was written is added to m_size.
    for (qsizetype from = 0; from < text.size(); from += Chunk) {
        const QStringView chunk = text.mid(from, Chunk);
        // Each character becomes at most six.
        char16_t *const start = room(6 * chunk.size());
        char16_t *to = start;
        for (const QChar c : chunk) {
            const char16_t u = c.unicode();
            switch (u) {
            case '<':
                to = put(to, "&lt;");
                break;
            case '>':
                to = put(to, "&gt;");
                break;
            case '&':
                to = put(to, "&amp;");
                break;
            case '"':
                to = put(to, "&quot;");
                break;
            case '\n':
                to = put(to, "<br>");
                break;
            default:
                *to++ = u;
            }
        }
        m_size += to - start;
    }
}

void RichWriter::write(const Block &block)
{
    // Lists are compared by id from the outermost. Example: open [A, B], block lists [A, C]:
    // common is 1, B is closed, then C is opened.
    qsizetype common = 0;
    while (common < m_open.size() && common < block.listCount
        && m_open.at(common).id == block.lists[common].id)
        ++common;
    while (m_open.size() > common)
        put(listTag(m_open.takeLast().ordered, true));
    while (m_open.size() < block.listCount) {
        m_open.append(block.lists[m_open.size()]);
        put(listTag(m_open.last().ordered, false));
    }
    const BlockTags tags = blockTags(block);
    put(tags.start);
    qsizetype from = 0;
    // Each run ends where the next begins, so from walks the block's text in order.
    for (const Run &run : *block.runs) {
        writeRun(run.look, block.text.mid(from, run.end - from), *block.links);
        from = run.end;
    }
    put(tags.end);
}

QString RichWriter::finish()
{
    while (!m_open.isEmpty())
        put(listTag(m_open.takeLast().ordered, true));
    m_html.resize(m_size);
    return std::move(m_html);
}

void RichWriter::writeRun(const Look &look, QStringView text, const LinkAddresses &links)
{
    bool linked = false;
    if (look.link) {
        const QLatin1String address = links.escaped(look.link);
        // The check is per address: a long address that no longer fits loses its link, while a
        // later shorter one may still fit.
        if (address.size() <= m_addressBudget) {
            m_addressBudget -= address.size();
            linked = true;
            put(QLatin1String("<a href=\""));
            put(address);
            put(QLatin1String("\">"));
        }
    }
    // Tags open as link, bold, italic, underline and close in the reverse order, so they always
    // nest.
    if (look.emphasis & Look::Bold)
        put(QLatin1String("<b>"));
    if (look.emphasis & Look::Italic)
        put(QLatin1String("<i>"));
    if (look.emphasis & Look::Underline)
        put(QLatin1String("<u>"));
    writeEscaped(text);
    if (look.emphasis & Look::Underline)
        put(QLatin1String("</u>"));
    if (look.emphasis & Look::Italic)
        put(QLatin1String("</i>"));
    if (look.emphasis & Look::Bold)
        put(QLatin1String("</b>"));
    if (linked)
        put(QLatin1String("</a>"));
}

} // namespace outsidemarkup
