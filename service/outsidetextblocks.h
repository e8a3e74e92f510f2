#pragma once

#include <QStringView>

#include <vector>

// What the reader of outside markup hands on to the writers of its text: blocks of styled text.
namespace outsidemarkup {

class LinkAddresses;

// Lists nest at most this deep in the sanitised text; deeper items join the deepest list.
constexpr int MaxListDepth = 4;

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
    const LinkAddresses *links = nullptr; // the text's link addresses by number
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

} // namespace outsidemarkup
