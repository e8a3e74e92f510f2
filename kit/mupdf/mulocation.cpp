// The shared document state: layout, page counts, page starts and page text; locations.

#include "mulocation.h"

#include <algorithm>
#include <cstdio>

namespace mukit {

// The bytes are dropped only after mu_close, because the engine reads them in place. Locations
// holding this core afterwards find doc null.
void Core::close()
{
    if (doc)
        mu_close(doc);
    doc = nullptr;
    bytes = dp::Data();
    pageCache.clear();
    pageCacheOrder.clear();
    boundsCache.clear();
}

// Bounds are remembered per chapter and page until the next layout or close. A failed lookup is
// not stored, so it is asked again next time.
bool Core::pageBounds(int chapter, int page, float box[4])
{
    const auto key = std::make_pair(chapter, page);
    auto it = boundsCache.find(key);
    if (it == boundsCache.end()) {
        std::array<float, 4> b {};
        if (!doc || !mu_page_bounds(doc, chapter, page, b.data()))
            return false;
        it = boundsCache.emplace(key, b).first;
    }
    std::copy(it->second.begin(), it->second.end(), box);
    return true;
}

void Core::layout(float w, float h, float em)
{
    // Fixed-layout documents are never laid out. A non-positive size falls back to 600 by 800, and
    // a repeat of the current size and font keeps all counted pages.
    if (fixed || !doc)
        return;
    if (w <= 0 || h <= 0) {
        w = kDefaultLayoutWidth;
        h = kDefaultLayoutHeight;
    }
    if (laidOut && w == layoutW && h == layoutH && em == layoutEm)
        return;
    mu_layout(doc, w, h, em);
    layoutW = w;
    layoutH = h;
    layoutEm = em;
    laidOut = true;
    // Page breaks move with a new layout, so the generation changes, which makes pages stored in
    // older locations unknown. Page counts go back to -1, and starts and caches are emptied.
    ++generation;
    chapterPages.assign(std::size_t(chapters), -1);
    pageStarts.assign(std::size_t(chapters), {});
    pageCache.clear();
    pageCacheOrder.clear();
    boundsCache.clear();
}

void Core::ensureLayout()
{
    // Gives reflowable documents a default layout before the first count, in case no caller has
    // laid them out yet.
    if (!fixed && !laidOut)
        layout(kDefaultLayoutWidth, kDefaultLayoutHeight, float(kDefaultFontSize));
}

int Core::pagesIn(int chapter)
{
    if (!doc || chapter < 0 || chapter >= chapters)
        return 0;
    ensureLayout();
    if (chapterPages[std::size_t(chapter)] < 0)
        chapterPages[std::size_t(chapter)] = mu_count_chapter_pages(doc, chapter);
    return chapterPages[std::size_t(chapter)];
}

// Sums the lazily counted pages of the chapters before it; a chapter past the end gives the total,
// which is how totalPages works.
int Core::firstPageOf(int chapter)
{
    int n = 0;
    for (int c = 0; c < chapter && c < chapters; ++c)
        n += pagesIn(c);
    return n;
}

std::shared_ptr<PageText> Core::pageText(int chapter, int page)
{
    const auto key = std::make_pair(chapter, page);
    auto it = pageCache.find(key);
    if (it != pageCache.end())
        return it->second;
    auto text = std::make_shared<PageText>();
    if (doc) {
        int count = 0;
        mu_char *chars = mu_page_chars(doc, chapter, page, &count);
        // The engine's array is copied and then freed, so the cache owns its own characters.
        if (chars)
            text->chars.assign(chars, chars + count);
        mu_free(chars);
    }
    int base = 0;
    if (!fixed) {
        const std::vector<int> &starts = startsOf(chapter, page);
        base = page < int(starts.size()) ? starts[std::size_t(page)] : 0;
    }
    text->start = base;
    // Each character gets the offset of the next non-blank one, counted from the page start. For
    // example, base 10 and "a b" give offsets 10, 11, 11 and length 2, so a blank shares the
    // offset of the character after it.
    int n = base;
    for (const mu_char &c : text->chars) {
        text->offsets.push_back(n);
        if (!isBlank(c.c))
            ++n;
    }
    text->length = n - base;
    pageCache[key] = text;
    pageCacheOrder.push_back(key);
    // Eviction drops the oldest inserted page, not the least used one, since a hit does not
    // reorder. Callers keep an evicted page alive through their shared_ptr.
    if (pageCacheOrder.size() > kPageCacheSize) {
        pageCache.erase(pageCacheOrder.front());
        pageCacheOrder.pop_front();
    }
    return text;
}

const std::vector<int> &Core::startsOf(int chapter, int upto)
{
    // Fixed or out-of-range chapters get a static empty vector, so a reference can still be
    // returned.
    static const std::vector<int> none;
    if (fixed || chapter < 0 || chapter >= chapters)
        return none;
    std::vector<int> &starts = pageStarts[std::size_t(chapter)];
    const int want = std::min(upto, pagesIn(chapter));
    if (starts.empty())
        starts.push_back(0);
    // Only the text runs are counted, page by page, as far as asked.
    while (int(starts.size()) <= want) {
        // Entry k + 1 is entry k plus page k's text count, with negative counts taken as 0. For
        // example, counts 5, 0, 7 give 0, 5, 5, 12, and chapterLength is 12.
        const int n = mu_count_page_text(doc, chapter, int(starts.size()) - 1);
        starts.push_back(starts.back() + std::max(0, n));
    }
    return starts;
}

void Core::notePageText(int chapter, int page, int count)
{
    if (fixed || chapter < 0 || chapter >= chapters || count < 0 || page >= pagesIn(chapter))
        return;
    std::vector<int> &starts = pageStarts[std::size_t(chapter)];
    // A start is appended only when this page's own start is the last one known, so the vector
    // grows without gaps and no page is counted twice.
    if (page >= 0 && int(starts.size()) == page + 1)
        starts.push_back(starts.back() + count);
}

int Core::chapterLength(int chapter)
{
    const std::vector<int> &s = startsOf(chapter);
    return s.empty() ? 0 : s.back();
}

int Core::pageOfOffset(int chapter, int offset)
{
    const int pages = pagesIn(chapter);
    if (pages <= 0)
        return 0;
    int p = 0;
    // Moves forward while the offset reaches the next page's start, counting one more page each
    // step. With starts 0, 5, 5, 12 and offset 5, it stops at p = 2, and the loop below steps back
    // to page 1, the page without text. An offset of 20 gives 2, the last page.
    while (p < pages - 1 && offset >= startsOf(chapter, p + 1)[std::size_t(p) + 1])
        ++p;
    const std::vector<int> &s = startsOf(chapter, p);
    while (p > 0 && s[std::size_t(p)] == offset && s[std::size_t(p) - 1] == offset)
        --p;
    return p;
}

dp::String MuLocation::getBookmark()
{
    char buf[64];
    // A character index of 0 is left out of a fixed bookmark; parseBookmark reads all three forms
    // back.
    if (m_fixed && m_b > 0)
        std::snprintf(buf, sizeof buf, "m1:p:%d:%d", m_a, m_b);
    else if (m_fixed)
        std::snprintf(buf, sizeof buf, "m1:p:%d", m_a);
    else
        std::snprintf(buf, sizeof buf, "m1:e:%d:%d", m_a, m_b);
    return dp::String(buf);
}

int MuLocation::compare(dpdoc::Location *other)
{
    auto *o = static_cast<MuLocation *>(other);
    // A null other sorts before this one, and fixed locations sort before reflowable ones. The
    // page breaks a tie only when both pages were taken in the same layout generation.
    if (!o)
        return 1;
    if (m_fixed != o->m_fixed)
        return m_fixed ? -1 : 1;
    if (m_a != o->m_a)
        return m_a < o->m_a ? -1 : 1;
    if (m_b != o->m_b)
        return m_b < o->m_b ? -1 : 1;
    // Pages without text share their offset with the next page; the page tells them apart.
    if (m_page >= 0 && o->m_page >= 0 && m_generation == o->m_generation && m_page != o->m_page)
        return m_page < o->m_page ? -1 : 1;
    return 0;
}

double MuLocation::getPagePosition()
{
    CorePtr core = m_core.lock();
    if (!core || !core->doc)
        return 0;
    if (m_fixed) {
        // Fixed position is the page plus the share of its non-blank characters before b. For
        // example, page 3, b = 5 and length 20 give 3.25; a page without text gives just 3.
        if (m_b <= 0)
            return m_a;
        auto text = core->pageText(0, m_a);
        return text->length > 0 ? m_a + double(std::min(m_b, text->length)) / text->length : m_a;
    }
    const int pages = core->pagesIn(m_a);
    // A chapter without pages maps to its first page number.
    if (pages <= 0)
        return core->firstPageOf(m_a);
    int page = this->page(*core);
    const bool known = page >= 0;
    // A stored page past the chapter's last page maps to the end of the chapter.
    if (page >= pages)
        return core->firstPageOf(m_a) + pages;
    if (!known)
        page = core->pageOfOffset(m_a, m_b);
    const std::vector<int> &s = core->startsOf(m_a, page + 1);
    const int from = s[std::size_t(page)], to = s[std::size_t(page) + 1];
    // With starts 0, 5, 5, 12 on page 2 and b = 8, the fraction is 3/7, about 0.43, added to the
    // chapter's first page plus 2.
    double frac = to > from ? double(std::clamp(m_b, from, to) - from) / (to - from) : 0.0;
    // The end of the last page is the start of the next one.
    if (!known && page == pages - 1 && m_b >= to && to > from)
        frac = 1.0;
    return core->firstPageOf(m_a) + page + frac;
}

bool parseBookmark(const std::string &text, bool *fixed, int *a, int *b)
{
    auto number = [](const std::string &s, std::size_t &pos, int *out) {
        // At least one digit is needed, and no sign is accepted. Values above 0x7fffffff are
        // refused before the int conversion; leading zeros are allowed.
        if (pos >= s.size() || s[pos] < '0' || s[pos] > '9')
            return false;
        long long v = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            v = v * 10 + (s[pos] - '0');
            if (v > 0x7fffffff)
                return false;
            ++pos;
        }
        *out = int(v);
        return true;
    };
    // Both prefixes are 5 characters long, so parsing starts right after either one.
    std::size_t pos = 5;
    if (text.rfind("m1:p:", 0) == 0) {
        *fixed = true;
        *b = 0;
        if (!number(text, pos, a))
            return false;
        // An optional ":<char>" may follow, and nothing else. "m1:p:3:7" gives page 3, character
        // 7, and "m1:p:3" gives character 0, while "m1:p:3:" is refused.
        if (pos < text.size()) {
            if (text[pos] != ':')
                return false;
            ++pos;
            if (!number(text, pos, b))
                return false;
        }
        return pos == text.size();
    }
    if (text.rfind("m1:e:", 0) == 0) {
        *fixed = false;
        // Reflowable bookmarks need both numbers, as in "m1:e:2:40".
        if (!number(text, pos, a) || pos >= text.size() || text[pos] != ':')
            return false;
        ++pos;
        return number(text, pos, b) && pos == text.size();
    }
    return false;
}

} // namespace mukit
