#pragma once

#include "outsidetextblocks.h"

#include <QList>
#include <QString>

// The writers of the text that the reader of outside markup hands on, block by block.
namespace outsidemarkup {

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

    void write(const Block &block) override;
    bool showsLooks() const override { return true; }
    // Ends the lists left open and gives the rich text.
    QString finish();

private:
    void writeRun(const Look &look, QStringView text, const LinkAddresses &links);
    void writeEscaped(QStringView text);
    void put(QLatin1String text);
    char16_t *room(qsizetype size);

    // The rich text is written straight into the string's characters, up to m_size; the string
    // grows by half again whenever it is full, and is cut to what was written at the end.
    QString m_html;
    qsizetype m_size = 0;
    QList<ListRef> m_open;
    qsizetype m_addressBudget;
};

} // namespace outsidemarkup
