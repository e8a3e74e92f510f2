#pragma once

// The state a document shares with its locations, renderer and contents entries, and the
// locations themselves.

#include "mucore.h"

#include "dpdoc.h"

#include <QString>

#include <array>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mukit {

constexpr double kDefaultFontSize = 12.0;
constexpr float kDefaultLayoutWidth = 600.0f;
constexpr float kDefaultLayoutHeight = 800.0f;
// A band larger than this is refused, so no request can make the kit allocate without bound.
constexpr int kMaxBandSide = 16384;
constexpr long long kMaxBandPixels = 64LL * 1024 * 1024;
constexpr std::size_t kPageCacheSize = 24;

inline bool isBlank(int c)
{
    return mu_is_blank(c) != 0;
}

inline std::string toUtf8(const std::u32string &s)
{
    return QString::fromUcs4(s.data(), qsizetype(s.size())).toStdString();
}

// The characters of one page with the chapter offset (non-blank count) of each.
struct PageText
{
    std::vector<mu_char> chars;
    std::vector<int> offsets; // offset of chars[i] counted from the chapter (or page) start
    int start = 0; // offset of the first non-blank character
    int length = 0; // number of non-blank characters
};

// State shared by a document and the locations it hands out; a location that outlives its
// document sees a closed core and answers neutral values.
struct Core
{
    mu_doc *doc = nullptr;
    dp::Data bytes; // the document's bytes, used in place by the engine
    bool fixed = true;
    int chapters = 0;
    // Layout (reflowable documents only).
    float layoutW = 0, layoutH = 0, layoutEm = 0;
    bool laidOut = false;
    int generation = 0;
    std::vector<int> chapterPages; // -1 until counted
    std::vector<std::vector<int>> pageStarts; // per chapter, pages + 1 entries once known
    std::map<std::pair<int, int>, std::shared_ptr<PageText>> pageCache;
    std::map<std::pair<int, int>, std::array<float, 4>> boundsCache;
    std::list<std::pair<int, int>> pageCacheOrder;
    ~Core() { close(); }

    void close();

    // Page box in page space, remembered until the next layout.
    bool pageBounds(int chapter, int page, float box[4]);
    void layout(float w, float h, float em);
    void ensureLayout();
    int pagesIn(int chapter);
    int firstPageOf(int chapter);
    int totalPages() { return firstPageOf(chapters); }

    std::shared_ptr<PageText> pageText(int chapter, int page);

    // Offsets of the page starts of a chapter (reflowable), with the chapter's end last. Pages
    // are counted as far as asked for: the vector holds at least upto + 1 entries (all when
    // the chapter has fewer pages).
    const std::vector<int> &startsOf(int chapter, int upto = std::numeric_limits<int>::max());
    // The text count of a page just drawn (reflowable): the start of the page after it, when the
    // page's own start is the last one known. Turning page by page then counts no page twice.
    void notePageText(int chapter, int page, int count);
    int chapterLength(int chapter);

    // The page of a chapter that holds the offset; the last page for offsets past the end.
    // Pages without text (pictures, blank pages) start where the next page does: an offset at
    // such a start belongs to the first of them.
    int pageOfOffset(int chapter, int offset);
};

using CorePtr = std::shared_ptr<Core>;

class MuLocation final : public dpdoc::Location
{
public:
    // Fixed layout: a = page, b = character of the page. Reflowable: a = chapter, b = offset;
    // page, when known, is the page of the chapter the location was taken from (pages without
    // text share their offset with the next page), valid for the current layout only.
    MuLocation(const CorePtr &core, bool fixed, int a, int b, int page = -1)
        : m_core(core)
        , m_fixed(fixed)
        , m_a(a)
        , m_b(b)
        , m_page(page)
        , m_generation(page >= 0 && core ? core->generation : -1)
    { }

    int getInterfaceID() override { return 0; }
    void *getOptionalInterface(const char *) override { return nullptr; }

    dp::String getBookmark() override;

    int compare(dpdoc::Location *other) override;

    double getPagePosition() override;

    bool fixed() const { return m_fixed; }
    int a() const { return m_a; }
    int b() const { return m_b; }
    // The page of the chapter it was taken from, or -1 when that is not known in this layout.
    int page(const Core &core) const
    {
        return m_page >= 0 && m_generation == core.generation ? m_page : -1;
    }

private:
    std::weak_ptr<Core> m_core;
    bool m_fixed;
    int m_a;
    int m_b;
    int m_page;
    int m_generation;
};

inline dp::ref<dpdoc::Location> makeLocation(const CorePtr &core, int a, int b, int page = -1)
{
    return dp::ref<dpdoc::Location>(new MuLocation(core, core->fixed, a, b, page));
}

// Decodes "m1:p:<page>[:<char>]" and "m1:e:<chapter>:<offset>"; false for anything else.
bool parseBookmark(const std::string &text, bool *fixed, int *a, int *b);

} // namespace mukit
