#pragma once

// The state a document shares with its locations, renderer and contents entries, and the
// locations themselves.

#include "mucore.h"

#include "dpdoc.h"

#include <QString>

#include <array>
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
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xa0 || c == 0x2028
        || c == 0x2029 || c == 0x3000 || (c >= 0x2000 && c <= 0x200b);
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
    static int countNonBlank(const mu_char *chars, int count);

    // Offsets of the page starts of a chapter (reflowable); stops early while being built.
    const std::vector<int> &startsOf(int chapter, int uptoPage = -1);
    int chapterLength(int chapter);

    // The page of a chapter that holds the offset; the last page for offsets past the end.
    int pageOfOffset(int chapter, int offset);
};

using CorePtr = std::shared_ptr<Core>;

class MuLocation final : public dpdoc::Location
{
public:
    // Fixed layout: a = page, b = character of the page. Reflowable: a = chapter, b = offset.
    MuLocation(const CorePtr &core, bool fixed, int a, int b)
        : m_core(core)
        , m_fixed(fixed)
        , m_a(a)
        , m_b(b)
    { }

    int getInterfaceID() override { return 0; }
    void *getOptionalInterface(const char *) override { return nullptr; }

    dp::String getBookmark() override;

    int compare(dpdoc::Location *other) override;

    double getPagePosition() override;

    bool fixed() const { return m_fixed; }
    int a() const { return m_a; }
    int b() const { return m_b; }

private:
    std::weak_ptr<Core> m_core;
    bool m_fixed;
    int m_a;
    int m_b;
};

inline dp::ref<dpdoc::Location> makeLocation(const CorePtr &core, int a, int b)
{
    return dp::ref<dpdoc::Location>(new MuLocation(core, core->fixed, a, b));
}

// Decodes "m1:p:<page>[:<char>]" and "m1:e:<chapter>:<offset>"; false for anything else.
bool parseBookmark(const std::string &text, bool *fixed, int *a, int *b);

} // namespace mukit
