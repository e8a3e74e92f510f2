#include "outsidetextwriters.h"
#include "outsidetextlinks.h"

namespace outsidemarkup {

namespace {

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

} // namespace

void RichWriter::write(const Block &block)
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

void RichWriter::finish()
{
    while (!m_open.isEmpty())
        html += m_open.takeLast().ordered ? QLatin1String("</ol>") : QLatin1String("</ul>");
}

void RichWriter::writeRun(const Look &look, QStringView text, const LinkAddresses &links)
{
    bool linked = false;
    if (look.link) {
        const QLatin1String address = links.escaped(look.link);
        if (address.size() <= m_addressBudget) {
            m_addressBudget -= address.size();
            linked = true;
            html += QLatin1String("<a href=\"");
            html += address;
            html += QLatin1String("\">");
        }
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
    if (linked)
        html += QLatin1String("</a>");
}

} // namespace outsidemarkup
