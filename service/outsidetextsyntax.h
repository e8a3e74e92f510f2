#pragma once

#include <QChar>
#include <QLatin1String>
#include <QStringView>

// The characters, entities and tag names of outside markup, as its reader sees them.
namespace outsidemarkup {

inline bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

inline bool isAsciiAlnum(QChar c)
{
    return isAsciiLetter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// White space as markup knows it: it separates words and collapses.
inline bool isMarkupSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
        || c == QLatin1Char('\r') || c == QLatin1Char('\f');
}

inline bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

// Behind an '&' at pos: the character of a named or numbered entity, with pos moved behind it;
// 0, with pos unchanged, when there is none.
char32_t entityAt(QStringView in, qsizetype &pos);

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

// The longest name of a tag that the reader acts on.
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

Tag tagOf(const LowerName &name);

} // namespace outsidemarkup
