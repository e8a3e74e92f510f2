// dpdoc::Document and dpdoc::Renderer over the engine layer of mucore.h.

#include "mucore.h"

#include "dpdoc.h"
#include "dpio.h"
#include "dpres.h"
#include "dpstreams.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kDefaultFontSize = 12.0;
constexpr float kDefaultLayoutWidth = 600.0f;
constexpr float kDefaultLayoutHeight = 800.0f;
// A band larger than this is refused, so no request can make the kit allocate without bound.
constexpr int kMaxBandSide = 16384;
constexpr long long kMaxBandPixels = 64LL * 1024 * 1024;
constexpr std::size_t kPageCacheSize = 24;

bool isBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xa0 || c == 0x2028
        || c == 0x2029 || c == 0x3000 || (c >= 0x2000 && c <= 0x200b);
}

std::string toUtf8(const std::u32string &s)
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

    void close()
    {
        if (doc)
            mu_close(doc);
        doc = nullptr;
        bytes = dp::Data();
        pageCache.clear();
        pageCacheOrder.clear();
        boundsCache.clear();
    }

    // Page box in page space, remembered until the next layout.
    bool pageBounds(int chapter, int page, float box[4])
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

    void layout(float w, float h, float em)
    {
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
        ++generation;
        chapterPages.assign(std::size_t(chapters), -1);
        pageStarts.assign(std::size_t(chapters), {});
        pageCache.clear();
        pageCacheOrder.clear();
        boundsCache.clear();
    }

    void ensureLayout()
    {
        if (!fixed && !laidOut)
            layout(kDefaultLayoutWidth, kDefaultLayoutHeight, float(kDefaultFontSize));
    }

    int pagesIn(int chapter)
    {
        if (!doc || chapter < 0 || chapter >= chapters)
            return 0;
        ensureLayout();
        if (chapterPages[std::size_t(chapter)] < 0)
            chapterPages[std::size_t(chapter)] = mu_count_chapter_pages(doc, chapter);
        return chapterPages[std::size_t(chapter)];
    }

    int firstPageOf(int chapter)
    {
        int n = 0;
        for (int c = 0; c < chapter && c < chapters; ++c)
            n += pagesIn(c);
        return n;
    }

    int totalPages() { return firstPageOf(chapters); }

    std::shared_ptr<PageText> pageText(int chapter, int page)
    {
        const auto key = std::make_pair(chapter, page);
        auto it = pageCache.find(key);
        if (it != pageCache.end())
            return it->second;
        auto text = std::make_shared<PageText>();
        if (doc) {
            int count = 0;
            mu_char *chars = mu_page_chars(doc, chapter, page, &count);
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
        int n = base;
        for (const mu_char &c : text->chars) {
            text->offsets.push_back(n);
            if (!isBlank(c.c))
                ++n;
        }
        text->length = n - base;
        pageCache[key] = text;
        pageCacheOrder.push_back(key);
        if (pageCacheOrder.size() > kPageCacheSize) {
            pageCache.erase(pageCacheOrder.front());
            pageCacheOrder.pop_front();
        }
        return text;
    }

    static int countNonBlank(const mu_char *chars, int count)
    {
        int n = 0;
        for (int i = 0; i < count; ++i)
            n += isBlank(chars[i].c) ? 0 : 1;
        return n;
    }

    // Offsets of the page starts of a chapter (reflowable); stops early while being built.
    const std::vector<int> &startsOf(int chapter, int uptoPage = -1)
    {
        static const std::vector<int> none;
        if (fixed || chapter < 0 || chapter >= chapters)
            return none;
        std::vector<int> &starts = pageStarts[std::size_t(chapter)];
        const int pages = pagesIn(chapter);
        if (int(starts.size()) == pages + 1)
            return starts;
        if (uptoPage >= 0 && uptoPage < int(starts.size()))
            return starts;
        starts.clear();
        int n = 0;
        for (int p = 0; p < pages; ++p) {
            starts.push_back(n);
            int count = 0;
            mu_char *chars = mu_page_chars(doc, chapter, p, &count);
            n += countNonBlank(chars, count);
            mu_free(chars);
        }
        starts.push_back(n);
        return starts;
    }

    int chapterLength(int chapter)
    {
        const std::vector<int> &s = startsOf(chapter);
        return s.empty() ? 0 : s.back();
    }

    // The page of a chapter that holds the offset; the last page for offsets past the end.
    int pageOfOffset(int chapter, int offset)
    {
        const std::vector<int> &s = startsOf(chapter);
        const int pages = int(s.size()) - 1;
        if (pages <= 0)
            return 0;
        for (int p = 0; p < pages; ++p)
            if (offset < s[std::size_t(p) + 1])
                return p;
        return pages - 1;
    }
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

    dp::String getBookmark() override
    {
        char buf[64];
        if (m_fixed && m_b > 0)
            std::snprintf(buf, sizeof buf, "m1:p:%d:%d", m_a, m_b);
        else if (m_fixed)
            std::snprintf(buf, sizeof buf, "m1:p:%d", m_a);
        else
            std::snprintf(buf, sizeof buf, "m1:e:%d:%d", m_a, m_b);
        return dp::String(buf);
    }

    int compare(dpdoc::Location *other) override
    {
        auto *o = static_cast<MuLocation *>(other);
        if (!o)
            return 1;
        if (m_fixed != o->m_fixed)
            return m_fixed ? -1 : 1;
        if (m_a != o->m_a)
            return m_a < o->m_a ? -1 : 1;
        if (m_b != o->m_b)
            return m_b < o->m_b ? -1 : 1;
        return 0;
    }

    double getPagePosition() override
    {
        CorePtr core = m_core.lock();
        if (!core || !core->doc)
            return 0;
        if (m_fixed) {
            if (m_b <= 0)
                return m_a;
            auto text = core->pageText(0, m_a);
            return text->length > 0 ? m_a + double(std::min(m_b, text->length)) / text->length
                                    : m_a;
        }
        const int pages = core->pagesIn(m_a);
        if (pages <= 0)
            return core->firstPageOf(m_a);
        const std::vector<int> &s = core->startsOf(m_a);
        const int page = core->pageOfOffset(m_a, m_b);
        const int from = s[std::size_t(page)], to = s[std::size_t(page) + 1];
        double frac = to > from ? double(std::clamp(m_b, from, to) - from) / (to - from) : 0.0;
        // The end of the last page is the start of the next one.
        if (page == pages - 1 && m_b >= to && to > from)
            frac = 1.0;
        return core->firstPageOf(m_a) + page + frac;
    }

    bool fixed() const { return m_fixed; }
    int a() const { return m_a; }
    int b() const { return m_b; }

private:
    std::weak_ptr<Core> m_core;
    bool m_fixed;
    int m_a;
    int m_b;
};

dp::ref<dpdoc::Location> makeLocation(const CorePtr &core, int a, int b)
{
    return dp::ref<dpdoc::Location>(new MuLocation(core, core->fixed, a, b));
}

class MuTOCItem final : public dpdoc::TOCItem
{
public:
    MuTOCItem(const CorePtr &core, const std::string &title, int chapter, int page)
        : m_core(core)
        , m_title(title)
        , m_chapter(chapter)
        , m_page(page)
    { }

    int getInterfaceID() override { return 0; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dp::String getTitle() override
    {
        return m_title.empty() && m_root ? dp::String() : dp::String(m_title);
    }
    dp::ref<dpdoc::Location> getLocation() override
    {
        CorePtr core = m_core.lock();
        if (!core || !core->doc || m_page < 0)
            return {};
        if (core->fixed)
            return makeLocation(core, core->firstPageOf(m_chapter) + m_page, 0);
        if (m_chapter < 0 || m_chapter >= core->chapters)
            return {};
        const std::vector<int> &s = core->startsOf(m_chapter);
        const int offset = m_page < int(s.size()) ? s[std::size_t(m_page)] : 0;
        return makeLocation(core, m_chapter, offset);
    }
    int getChildCount() override { return int(m_children.size()); }
    dp::ref<dpdoc::TOCItem> getChild(int index) override
    {
        if (index < 0 || index >= int(m_children.size()))
            return {};
        return m_children[std::size_t(index)];
    }

    void add(const dp::ref<MuTOCItem> &child) { m_children.push_back(child); }
    void setRoot() { m_root = true; }

private:
    std::weak_ptr<Core> m_core;
    std::string m_title;
    int m_chapter;
    int m_page;
    bool m_root = false;
    std::vector<dp::ref<MuTOCItem>> m_children;
};

class MuErrorList final : public dpdoc::ErrorList
{
public:
    int getInterfaceID() override { return 0; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    int count() override { return int(items.size()); }
    dp::String item(int index) override
    {
        return index >= 0 && index < int(items.size()) ? items[std::size_t(index)] : dp::String();
    }
    std::vector<dp::String> items;
};

class MuRenderer;

class MuDocument final : public dpdoc::Document
{
public:
    MuDocument(dpdoc::DocumentClient *client, const std::string &mime)
        : m_client(client)
        , m_mime(mime)
        , m_core(std::make_shared<Core>())
    { }

    void release() override { delete this; }
    void setURL(const dp::String &url) override;
    dp::String getMetadata(const dp::String &name, int index) override;
    dp::ref<dpdoc::TOCItem> getTOCRoot() override;
    dp::ref<dpdoc::Location> getBeginning() override
    {
        if (!ready())
            return {};
        return makeLocation(m_core, 0, 0);
    }
    dp::ref<dpdoc::Location> getEnd() override
    {
        if (!ready())
            return {};
        if (m_core->fixed)
            return makeLocation(m_core, m_core->totalPages(), 0);
        const int last = m_core->chapters - 1;
        return makeLocation(m_core, last, m_core->chapterLength(last));
    }
    dp::ref<dpdoc::Location> getLocationFromBookmark(const dp::String &bookmark) override;
    bool findText(dpdoc::Location *start, dpdoc::Location *end, int flags,
        const dp::String &pattern, dpdoc::Range *found) override;
    dp::String getText(dpdoc::Location *start, dpdoc::Location *end) override;
    dp::ref<dpdoc::Location> getLocationFromPagePosition(double position) override;
    dpdoc::Renderer *createRenderer(dpdoc::RendererClient *client) override;
    dpdoc::ErrorList *getErrorList() override { return &m_errors; }
    void setDocumentPassword(const dp::String &password) override
    {
        if (m_core->doc && mu_needs_password(m_core->doc))
            m_unlocked = mu_authenticate(m_core->doc, password.utf8());
    }

    const CorePtr &core() const { return m_core; }
    bool ready() const { return m_core->doc && m_state == dpdoc::LS_COMPLETE; }
    void rendererGone(MuRenderer *r)
    {
        if (m_renderer == r)
            m_renderer = nullptr;
    }

    // Reflowable position of a location: (chapter, page in chapter).
    void pageOf(MuLocation *loc, int *chapter, int *page)
    {
        if (m_core->fixed) {
            *chapter = 0;
            *page = std::clamp(loc->a(), 0, std::max(0, m_core->totalPages() - 1));
            return;
        }
        *chapter = std::clamp(loc->a(), 0, m_core->chapters - 1);
        *page = m_core->pageOfOffset(*chapter, loc->b());
    }

private:
    ~MuDocument() override;

    void fail(const std::string &error)
    {
        m_errors.items.push_back(dp::String(error));
        if (m_client) {
            m_client->reportDocumentError(dp::String(error));
            m_client->reportErrorListChange();
        }
        m_core->close();
        setState(dpdoc::LS_ERROR);
    }
    void setState(int state)
    {
        m_state = state;
        if (m_client)
            m_client->reportLoadingState(state);
    }

    dpdoc::DocumentClient *m_client;
    std::string m_mime;
    CorePtr m_core;
    MuErrorList m_errors;
    int m_state = dpdoc::LS_INITIAL;
    bool m_unlocked = false;
    MuRenderer *m_renderer = nullptr;
};

// Decodes "m1:p:<page>[:<char>]" and "m1:e:<chapter>:<offset>"; false for anything else.
bool parseBookmark(const std::string &text, bool *fixed, int *a, int *b)
{
    auto number = [](const std::string &s, std::size_t &pos, int *out) {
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
    std::size_t pos = 5;
    if (text.rfind("m1:p:", 0) == 0) {
        *fixed = true;
        *b = 0;
        if (!number(text, pos, a))
            return false;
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
        if (!number(text, pos, a) || pos >= text.size() || text[pos] != ':')
            return false;
        ++pos;
        return number(text, pos, b) && pos == text.size();
    }
    return false;
}

class MuRenderer final : public dpdoc::Renderer
{
public:
    MuRenderer(MuDocument *doc, dpdoc::RendererClient *client)
        : m_doc(doc)
        , m_core(doc->core())
        , m_client(client)
    {
        m_core->ensureLayout();
    }

    void release() override
    {
        if (m_doc)
            m_doc->rendererGone(this);
        delete this;
    }
    void documentGone() { m_doc = nullptr; }

    int getLayoutFlags() override { return m_core->fixed ? dpdoc::LF_FIXED_LAYOUT : 0; }

    bool navigateToLocation(dpdoc::Location *location) override
    {
        auto *loc = static_cast<MuLocation *>(location);
        if (!alive() || !loc || loc->fixed() != m_core->fixed)
            return false;
        relayout();
        if (m_core->fixed) {
            m_page = std::clamp(loc->a(), 0, std::max(0, m_core->totalPages() - 1));
        } else {
            m_chapter = std::clamp(loc->a(), 0, m_core->chapters - 1);
            m_offset = std::max(0, loc->b());
            // The end of a chapter shows its last page, and the place is that page.
            const std::vector<int> &s = m_core->startsOf(m_chapter);
            if (s.size() >= 2 && m_offset >= s.back())
                m_offset = s[s.size() - 2];
        }
        return true;
    }

    dp::ref<dpdoc::Location> getCurrentLocation() override
    {
        if (!alive())
            return {};
        relayout();
        if (m_core->fixed)
            return makeLocation(m_core, m_page, 0);
        return makeLocation(m_core, m_chapter, m_offset);
    }

    dp::ref<dpdoc::Location> getScreenBeginning() override
    {
        if (!alive())
            return {};
        relayout();
        if (m_core->fixed)
            return makeLocation(m_core, m_page, 0);
        const int page = m_core->pageOfOffset(m_chapter, m_offset);
        const std::vector<int> &s = m_core->startsOf(m_chapter);
        return makeLocation(m_core, m_chapter, s.empty() ? 0 : s[std::size_t(page)]);
    }

    dp::ref<dpdoc::Location> getScreenEnd() override
    {
        if (!alive())
            return {};
        relayout();
        if (m_core->fixed)
            return makeLocation(m_core, m_page + 1, 0);
        const int page = m_core->pageOfOffset(m_chapter, m_offset);
        const std::vector<int> &s = m_core->startsOf(m_chapter);
        return makeLocation(
            m_core, m_chapter, s.empty() ? 0 : s[std::min(s.size() - 1, std::size_t(page) + 1)]);
    }

    void getNaturalSize(dpdoc::Rectangle *size) override
    {
        if (!size)
            return;
        *size = dpdoc::Rectangle();
        if (!alive())
            return;
        if (m_core->fixed) {
            float box[4];
            if (m_core->totalPages() > 0 && m_core->pageBounds(0, m_page, box)) {
                size->xMax = box[2] - box[0];
                size->yMax = box[3] - box[1];
            }
        } else {
            size->xMax = m_width;
            size->yMax = m_height;
        }
    }

    void setViewport(double width, double height, bool) override
    {
        m_width = width;
        m_height = height;
        if (alive())
            relayout();
    }
    void setEnvironmentMatrix(const dpdoc::Matrix &m) override { m_env = m; }
    void setNavigationMatrix(const dpdoc::Matrix &m) override { m_nav = m; }

    void paint(int xMin, int yMin, int xMax, int yMax, dpdoc::Surface *surface) override;
    void handleEvent(dpdoc::Event *event) override;

    bool nextPage() override
    {
        if (!alive())
            return false;
        relayout();
        if (m_core->fixed) {
            if (m_page + 1 >= m_core->totalPages())
                return false;
            ++m_page;
            return true;
        }
        int page = m_core->pageOfOffset(m_chapter, m_offset);
        int chapter = m_chapter;
        if (page + 1 < m_core->pagesIn(chapter)) {
            ++page;
        } else {
            do {
                ++chapter;
            } while (chapter < m_core->chapters && m_core->pagesIn(chapter) == 0);
            if (chapter >= m_core->chapters)
                return false;
            page = 0;
        }
        m_chapter = chapter;
        m_offset = m_core->startsOf(chapter)[std::size_t(page)];
        return true;
    }

    bool previousPage() override
    {
        if (!alive())
            return false;
        relayout();
        if (m_core->fixed) {
            if (m_page <= 0)
                return false;
            --m_page;
            return true;
        }
        int page = m_core->pageOfOffset(m_chapter, m_offset);
        int chapter = m_chapter;
        if (page > 0) {
            --page;
        } else {
            do {
                --chapter;
            } while (chapter >= 0 && m_core->pagesIn(chapter) == 0);
            if (chapter < 0)
                return false;
            page = m_core->pagesIn(chapter) - 1;
        }
        m_chapter = chapter;
        m_offset = m_core->startsOf(chapter)[std::size_t(page)];
        return true;
    }

    double getDefaultFontSize() override { return m_fontSize; }
    void setDefaultFontSize(double size) override
    {
        if (size > 0 && std::isfinite(size))
            m_fontSize = std::min(size, 500.0);
        if (alive())
            relayout();
    }
    void setLinkFrames(bool on) override { m_linkFrames = on; }

    int addHighlight(int kind, dpdoc::Location *beginning, dpdoc::Location *end) override
    {
        Highlight h;
        h.range.beginning = beginning;
        h.range.end = end;
        auto &list = m_highlights[kind];
        list.push_back(h);
        return int(list.size()) - 1;
    }
    void setHighlightColor(int kind, int index, const dpdoc::Color &color) override
    {
        if (Highlight *h = highlight(kind, index))
            h->color = color;
    }
    dpdoc::Color getHighlightColor(int kind, int index) override
    {
        Highlight *h = highlight(kind, index);
        return h ? h->color : dpdoc::Color();
    }
    bool getHighlight(int kind, int index, dpdoc::Range *range) override
    {
        Highlight *h = highlight(kind, index);
        if (!h || !range)
            return false;
        *range = h->range;
        return true;
    }
    void removeHighlight(int kind, int index) override
    {
        auto &list = m_highlights[kind];
        if (index >= 0 && index < int(list.size()))
            list.erase(list.begin() + index);
    }
    void removeAllHighlights(int kind) override { m_highlights.erase(kind); }

private:
    struct Highlight
    {
        dpdoc::Range range;
        dpdoc::Color color { 255, 255, 0, 96 };
    };

    ~MuRenderer() override = default;

    bool alive() const { return m_doc && m_doc->ready(); }

    Highlight *highlight(int kind, int index)
    {
        auto it = m_highlights.find(kind);
        if (it == m_highlights.end() || index < 0 || index >= int(it->second.size()))
            return nullptr;
        return &it->second[std::size_t(index)];
    }

    // Reflowable documents follow the viewport and the font size; the place stays by its
    // location, which does not depend on the layout.
    void relayout()
    {
        if (m_core->fixed)
            return;
        if (m_width > 0 && m_height > 0) {
            const float w = float(std::min<double>(m_width, kMaxBandSide));
            const float h = float(std::min<double>(m_height, kMaxBandSide));
            m_core->layout(w, h, float(m_fontSize));
        } else {
            m_core->layout(kDefaultLayoutWidth, kDefaultLayoutHeight, float(m_fontSize));
        }
    }

    // Page space to viewport pixels.
    void pageMatrix(int chapter, int page, float out[6])
    {
        float box[4] = { 0, 0, 0, 0 };
        m_core->pageBounds(chapter, page, box);
        // translate(-x0, -y0), then environment, then navigation
        const dpdoc::Matrix &e = m_env;
        const dpdoc::Matrix &n = m_nav;
        dpdoc::Matrix t { 1, 0, 0, 1, -box[0], -box[1] };
        auto mul = [](const dpdoc::Matrix &l, const dpdoc::Matrix &r) {
            dpdoc::Matrix m;
            m.a = l.a * r.a + l.b * r.c;
            m.b = l.a * r.b + l.b * r.d;
            m.c = l.c * r.a + l.d * r.c;
            m.d = l.c * r.b + l.d * r.d;
            m.e = l.e * r.a + l.f * r.c + r.e;
            m.f = l.e * r.b + l.f * r.d + r.f;
            return m;
        };
        dpdoc::Matrix m = mul(mul(t, e), n);
        out[0] = float(m.a);
        out[1] = float(m.b);
        out[2] = float(m.c);
        out[3] = float(m.d);
        out[4] = float(m.e);
        out[5] = float(m.f);
    }

    void currentPage(int *chapter, int *page)
    {
        if (m_core->fixed) {
            *chapter = 0;
            *page = m_page;
        } else {
            *chapter = m_chapter;
            *page = m_core->pageOfOffset(m_chapter, m_offset);
        }
    }

    void paintHighlights(int chapter, int page, const float ctm[6], unsigned char *pixels, int w,
        int h, int stride, int xMin, int yMin, bool bgr);

    MuDocument *m_doc;
    CorePtr m_core;
    dpdoc::RendererClient *m_client;
    double m_width = 0, m_height = 0;
    dpdoc::Matrix m_env, m_nav;
    double m_fontSize = kDefaultFontSize;
    bool m_linkFrames = false;
    int m_page = 0; // fixed layout
    int m_chapter = 0, m_offset = 0; // reflowable
    std::map<int, std::vector<Highlight>> m_highlights;
    dp::String m_hoverLink;
};

void MuRenderer::paint(int xMin, int yMin, int xMax, int yMax, dpdoc::Surface *surface)
{
    if (!alive() || !surface)
        return;
    const int w = xMax - xMin, h = yMax - yMin;
    if (w <= 0 || h <= 0)
        return;
    if (w > kMaxBandSide || h > kMaxBandSide || (long long)w * h > kMaxBandPixels) {
        if (m_client)
            m_client->reportRendererError(dp::String("E_PKG_IMAGE_TOO_LARGE"));
        return;
    }
    const int layout = surface->getPixelLayout();
    if (layout != dpdoc::PL_BGR && layout != dpdoc::PL_RGB) {
        if (m_client)
            m_client->reportRendererError(dp::String("E_PKG_INTERNAL_ERROR pixel layout"));
        return;
    }
    relayout();
    int stride = 0;
    unsigned char *pixels = surface->checkOut(xMin, yMin, w, h, &stride);
    if (!pixels)
        return;
    if (stride < w * 3) {
        surface->checkIn(pixels);
        return;
    }
    int chapter = 0, page = 0;
    currentPage(&chapter, &page);
    float ctm[6];
    pageMatrix(chapter, page, ctm);
    ctm[4] -= float(xMin);
    ctm[5] -= float(yMin);
    const bool bgr = layout == dpdoc::PL_BGR;
    const bool hasPage = m_core->fixed ? m_core->totalPages() > 0 : m_core->pagesIn(chapter) > 0;
    if (!hasPage) {
        for (int y = 0; y < h; ++y)
            std::memset(pixels + std::size_t(y) * std::size_t(stride), 0xff, std::size_t(w) * 3);
    } else if (!mu_render(m_core->doc, chapter, page, ctm, pixels, w, h, stride, bgr)) {
        if (m_client)
            m_client->reportRendererError(dp::String("E_PKG_INTERNAL_ERROR page"));
    } else {
        paintHighlights(chapter, page, ctm, pixels, w, h, stride, xMin, yMin, bgr);
    }
    surface->checkIn(pixels);
    if (m_client)
        m_client->finishedPainting();
}

void MuRenderer::paintHighlights(int chapter, int page, const float ctm[6], unsigned char *pixels,
    int w, int h, int stride, int, int, bool bgr)
{
    if (m_highlights.empty())
        return;
    std::shared_ptr<PageText> text;
    const int pageKey = m_core->fixed ? page : chapter;
    for (auto &kind : m_highlights) {
        for (const Highlight &hl : kind.second) {
            auto *b = static_cast<MuLocation *>(hl.range.beginning.get());
            auto *e = static_cast<MuLocation *>(hl.range.end.get());
            if (!b || !e || b->fixed() != m_core->fixed || b->a() != pageKey || e->a() != pageKey)
                continue;
            if (!text)
                text = m_core->pageText(chapter, page);
            for (std::size_t i = 0; i < text->chars.size(); ++i) {
                const mu_char &c = text->chars[i];
                const int off = text->offsets[i];
                if (isBlank(c.c) || off < b->b() || off >= e->b())
                    continue;
                // Axis-aligned transform of the glyph box.
                const float x0 = c.x0 * ctm[0] + c.y0 * ctm[2] + ctm[4];
                const float y0 = c.x0 * ctm[1] + c.y0 * ctm[3] + ctm[5];
                const float x1 = c.x1 * ctm[0] + c.y1 * ctm[2] + ctm[4];
                const float y1 = c.x1 * ctm[1] + c.y1 * ctm[3] + ctm[5];
                const int ix0 = std::max(0, int(std::floor(std::min(x0, x1))));
                const int iy0 = std::max(0, int(std::floor(std::min(y0, y1))));
                const int ix1 = std::min(w, int(std::ceil(std::max(x0, x1))));
                const int iy1 = std::min(h, int(std::ceil(std::max(y0, y1))));
                const unsigned char r = hl.color.red, g = hl.color.green, bl = hl.color.blue;
                for (int y = iy0; y < iy1; ++y) {
                    unsigned char *p
                        = pixels + std::size_t(y) * std::size_t(stride) + std::size_t(ix0) * 3;
                    for (int x = ix0; x < ix1; ++x, p += 3) {
                        // Multiply keeps the text readable under the mark.
                        p[0] = (unsigned char)(p[0] * (bgr ? bl : r) / 255);
                        p[1] = (unsigned char)(p[1] * g / 255);
                        p[2] = (unsigned char)(p[2] * (bgr ? r : bl) / 255);
                    }
                }
            }
        }
    }
}

void MuRenderer::handleEvent(dpdoc::Event *event)
{
    if (!alive() || !event)
        return;
    if (event->getEventType() == dpdoc::EV_KEYBOARD) {
        auto *key = static_cast<dpdoc::KeyboardEvent *>(event);
        if (key->getKind() != dpdoc::KEY_DOWN)
            return;
        const std::string id = key->getKeyIdentifier().toStdString();
        bool moved = false;
        if (id == "PageDown" || id == "Right" || id == "Down")
            moved = nextPage();
        else if (id == "PageUp" || id == "Left" || id == "Up")
            moved = previousPage();
        else
            event->reject();
        if (moved && m_client)
            m_client->requestRepaint(0, 0, int(m_width), int(m_height));
        return;
    }
    if (event->getEventType() != dpdoc::EV_MOUSE)
        return;
    auto *mouse = static_cast<dpdoc::MouseEvent *>(event);
    int chapter = 0, page = 0;
    currentPage(&chapter, &page);
    float ctm[6];
    pageMatrix(chapter, page, ctm);
    // Viewport to page space (the matrices carry no rotation or shear).
    const double sx = ctm[0] != 0 ? ctm[0] : 1, sy = ctm[3] != 0 ? ctm[3] : 1;
    const double px = (mouse->getX() - ctm[4]) / sx, py = (mouse->getY() - ctm[5]) / sy;
    int count = 0;
    mu_link *links = mu_page_links(m_core->doc, chapter, page, &count);
    const mu_link *hit = nullptr;
    for (int i = 0; i < count; ++i)
        if (px >= links[i].x0 && px < links[i].x1 && py >= links[i].y0 && py < links[i].y1)
            hit = &links[i];
    const int kind = mouse->getKind();
    if (kind == dpdoc::MOUSE_MOVE || kind == dpdoc::MOUSE_LEAVE) {
        dp::String url = hit && kind == dpdoc::MOUSE_MOVE ? dp::String(hit->uri) : dp::String();
        if (url != m_hoverLink || url.isNull() != m_hoverLink.isNull()) {
            m_hoverLink = url;
            dpdoc::MouseLocationInfo info;
            info.cursor = url.isNull() ? dpdoc::CURSOR_ARROW : dpdoc::CURSOR_HAND;
            info.linkURL = url;
            info.tooltip = url.isNull() || !hit->external ? dp::String() : url;
            if (m_client)
                m_client->reportMouseLocationInfo(info);
        }
    } else if (kind == dpdoc::MOUSE_CLICK && hit) {
        if (hit->external) {
            const dp::String url(hit->uri);
            mu_free_links(links, count);
            if (m_client)
                m_client->navigateToURL(url);
            return;
        }
        if (hit->page >= 0 && hit->chapter >= 0 && hit->chapter < m_core->chapters) {
            if (m_core->fixed) {
                m_page = m_core->firstPageOf(hit->chapter) + hit->page;
            } else {
                m_chapter = hit->chapter;
                m_offset = m_core->startsOf(hit->chapter)[std::size_t(
                    std::min(hit->page, std::max(0, m_core->pagesIn(hit->chapter) - 1)))];
            }
            mu_free_links(links, count);
            if (m_client)
                m_client->requestRepaint(0, 0, int(m_width), int(m_height));
            return;
        }
    } else {
        event->reject();
    }
    mu_free_links(links, count);
}

MuDocument::~MuDocument()
{
    if (m_renderer)
        m_renderer->documentGone();
    m_core->close();
}

dpdoc::Renderer *MuDocument::createRenderer(dpdoc::RendererClient *client)
{
    if (!ready())
        return nullptr;
    auto *r = new MuRenderer(this, client);
    if (m_renderer)
        m_renderer->documentGone();
    m_renderer = r;
    return r;
}

bool looksProtected(const dp::Data &bytes)
{
    // A package that carries a rights file holds content locked to another reader.
    static const char marker[] = "META-INF/rights.xml";
    const unsigned char *p = bytes.data();
    const std::size_t n = bytes.length(), m = sizeof(marker) - 1;
    if (!p || n < m || p[0] != 'P' || p[1] != 'K')
        return false;
    return std::search(p, p + n, marker, marker + m) != p + n;
}

void MuDocument::setURL(const dp::String &url)
{
    m_core->close();
    m_errors.items.clear();
    setState(dpdoc::LS_INCOMPLETE);
    dpio::Stream *stream = m_client ? m_client->getResourceStream(url, 0) : nullptr;
    if (!stream) {
        fail("E_IO_CANNOT_OPEN " + url.toStdString());
        return;
    }
    dp::Data bytes;
    dp::String error;
    const bool read = dpio::readWholeStream(stream, &bytes, nullptr, &error);
    stream->release();
    if (!read) {
        fail((error.isEmpty() ? std::string("E_IO_READ") : error.toStdString()) + " "
            + url.toStdString());
        return;
    }
    const bool epub = m_mime == "application/epub+zip";
    if (bytes.length() == 0) {
        fail("E_EMBED_EMPTY_STREAM " + url.toStdString());
        return;
    }
    if (epub && looksProtected(bytes)) {
        fail("E_PKG_PROTECTED_CONTENT " + url.toStdString());
        return;
    }
    int err = MU_OK;
    m_core->bytes = bytes;
    m_core->doc = mu_open(bytes.data(), bytes.length(), m_mime.c_str(), &err);
    if (!m_core->doc) {
        const bool zip = bytes.length() >= 2 && bytes.data()[0] == 'P' && bytes.data()[1] == 'K';
        std::string code = epub ? (zip ? "E_PKG_XML_PARSE_ERROR" : "E_ZIP_NOT_ZIP_ARCHIVE")
                                : "E_PDF_INTERNAL_ERROR";
        if (err == MU_ERR_NOMEM)
            code = "E_XML_OUT_OF_MEMORY";
        fail(code + " " + url.toStdString());
        return;
    }
    if (mu_needs_password(m_core->doc)) {
        m_unlocked = false;
        if (m_client)
            m_client->requestDocumentPassword();
        if (!m_unlocked) {
            fail("E_PDF_STD_SECURITY_PASSWORD " + url.toStdString());
            return;
        }
    }
    m_core->fixed = !mu_is_reflowable(m_core->doc);
    m_core->chapters = mu_count_chapters(m_core->doc);
    if (m_core->fixed) {
        // Fixed-layout documents are one run of pages.
        m_core->chapterPages.assign(1, -1);
        m_core->chapters = 1;
    } else {
        m_core->chapterPages.assign(std::size_t(std::max(0, m_core->chapters)), -1);
        m_core->pageStarts.assign(std::size_t(std::max(0, m_core->chapters)), {});
    }
    if (m_core->chapters <= 0 || (m_core->fixed && m_core->pagesIn(0) <= 0)) {
        fail("E_PKG_NO_SUBDOCS " + url.toStdString());
        return;
    }
    if (m_core->fixed)
        m_core->chapterPages[0] = mu_count_chapter_pages(m_core->doc, 0);
    setState(dpdoc::LS_COMPLETE);
}

dp::String MuDocument::getMetadata(const dp::String &name, int index)
{
    if (!m_core->doc || index != 0)
        return {};
    static const std::map<std::string, std::string> keys
        = { { "DC.title", "info:Title" }, { "DC.creator", "info:Author" },
              { "DC.subject", "info:Subject" }, { "DC.publisher", "info:Producer" },
              { "DC.format", "format" }, { "DC.language", "info:Language" } };
    const auto it = keys.find(name.toStdString());
    if (it == keys.end())
        return {};
    char *value = mu_metadata(m_core->doc, it->second.c_str());
    if (!value)
        return {};
    dp::String r(value);
    mu_free(value);
    return r;
}

dp::ref<dpdoc::TOCItem> MuDocument::getTOCRoot()
{
    if (!ready())
        return {};
    dp::ref<MuTOCItem> root(new MuTOCItem(m_core, std::string(), 0, 0));
    root->setRoot();
    m_core->ensureLayout();
    int count = 0;
    mu_outline_entry *entries = mu_outline(m_core->doc, &count);
    std::vector<dp::ref<MuTOCItem>> parents { root };
    for (int i = 0; i < count; ++i) {
        const mu_outline_entry &e = entries[i];
        const int chapter = m_core->fixed ? 0 : e.chapter;
        // Fixed-layout pages are numbered through the whole document.
        const int page = e.page < 0 ? -1
            : m_core->fixed         ? m_core->firstPageOf(e.chapter) + e.page
                                    : e.page;
        dp::ref<MuTOCItem> item(new MuTOCItem(m_core, e.title, chapter, page));
        const std::size_t depth = std::size_t(std::max(0, e.depth));
        if (parents.size() > depth + 1)
            parents.resize(depth + 1);
        parents.back()->add(item);
        parents.push_back(item);
    }
    mu_free_outline(entries, count);
    return root;
}

dp::ref<dpdoc::Location> MuDocument::getLocationFromBookmark(const dp::String &bookmark)
{
    if (!ready())
        return {};
    bool fixed = false;
    int a = 0, b = 0;
    if (!parseBookmark(bookmark.toStdString(), &fixed, &a, &b) || fixed != m_core->fixed)
        return {};
    if (fixed) {
        if (a > m_core->totalPages() || (a == m_core->totalPages() && b > 0))
            return {};
    } else if (a >= m_core->chapters) {
        return {};
    }
    return makeLocation(m_core, a, b);
}

dp::ref<dpdoc::Location> MuDocument::getLocationFromPagePosition(double position)
{
    if (!ready() || !std::isfinite(position) || position < 0)
        return {};
    const int total = m_core->totalPages();
    if (position > total)
        return {};
    if (m_core->fixed)
        return makeLocation(m_core, std::min(int(std::floor(position)), total), 0);
    if (position >= total)
        return getEnd();
    int global = int(std::floor(position));
    const double frac = position - global;
    for (int c = 0; c < m_core->chapters; ++c) {
        const int pages = m_core->pagesIn(c);
        if (global < pages) {
            const std::vector<int> &s = m_core->startsOf(c);
            const int from = s[std::size_t(global)], to = s[std::size_t(global) + 1];
            return makeLocation(m_core, c, from + int(std::floor(frac * (to - from))));
        }
        global -= pages;
    }
    return getEnd();
}

dp::String MuDocument::getText(dpdoc::Location *start, dpdoc::Location *end)
{
    auto *s = static_cast<MuLocation *>(start);
    auto *e = static_cast<MuLocation *>(end);
    if (!ready() || !s || !e || s->fixed() != m_core->fixed || e->fixed() != m_core->fixed
        || s->compare(e) >= 0)
        return dp::String("");
    std::u32string out;
    auto take = [&](int chapter, int page, int fromOffset, int toOffset) {
        auto text = m_core->pageText(chapter, page);
        for (std::size_t i = 0; i < text->chars.size(); ++i) {
            const int off = text->offsets[i];
            // A blank lies between the characters off - 1 and off.
            const bool blank = isBlank(text->chars[i].c);
            if ((blank ? off > fromOffset : off >= fromOffset) && off < toOffset)
                out.push_back(char32_t(text->chars[i].c == '\n' ? ' ' : text->chars[i].c));
        }
    };
    if (m_core->fixed) {
        const int last = std::min(e->a(), m_core->totalPages() - 1);
        for (int p = s->a(); p <= last; ++p) {
            const int from = p == s->a() ? s->b() : 0;
            const int to = p == e->a() ? e->b() : 0x7fffffff;
            if (to > from)
                take(0, p, from, to);
        }
    } else {
        for (int c = s->a(); c <= e->a() && c < m_core->chapters; ++c) {
            const int from = c == s->a() ? s->b() : 0;
            const int to = c == e->a() ? e->b() : 0x7fffffff;
            const int pages = m_core->pagesIn(c);
            const int firstPage = m_core->pageOfOffset(c, from);
            for (int p = firstPage; p < pages; ++p) {
                const std::vector<int> &st = m_core->startsOf(c);
                if (st[std::size_t(p)] >= to)
                    break;
                take(c, p, from, to);
            }
            if (c != e->a())
                out.push_back(U' ');
        }
    }
    return dp::String(toUtf8(out));
}

bool MuDocument::findText(dpdoc::Location *start, dpdoc::Location *end, int flags,
    const dp::String &pattern, dpdoc::Range *found)
{
    if (!ready() || pattern.isEmpty() || !found)
        return false;
    const QString needle = QString::fromUtf8(pattern.utf8());
    const Qt::CaseSensitivity cs
        = flags & dpdoc::FF_MATCH_CASE ? Qt::CaseSensitive : Qt::CaseInsensitive;
    auto *s = static_cast<MuLocation *>(start);
    auto *e = static_cast<MuLocation *>(end);
    dp::ref<dpdoc::Location> begin = getBeginning(), finish = getEnd();
    if (!s)
        s = static_cast<MuLocation *>(begin.get());
    if (!e)
        e = static_cast<MuLocation *>(finish.get());
    // Pages in document order as (chapter, page, first offset key) triples.
    struct PageRef
    {
        int chapter, page;
    };
    std::vector<PageRef> pages;
    if (m_core->fixed) {
        for (int p = std::max(0, s->a()); p <= std::min(e->a(), m_core->totalPages() - 1); ++p)
            pages.push_back({ 0, p });
    } else {
        for (int c = std::max(0, s->a()); c <= std::min(e->a(), m_core->chapters - 1); ++c) {
            const int n = m_core->pagesIn(c);
            const int first = c == s->a() ? m_core->pageOfOffset(c, s->b()) : 0;
            const int last = c == e->a() ? m_core->pageOfOffset(c, e->b()) : n - 1;
            for (int p = first; p <= last && p < n; ++p)
                pages.push_back({ c, p });
        }
    }
    if (flags & dpdoc::FF_BACKWARD)
        std::reverse(pages.begin(), pages.end());
    for (const PageRef &pr : pages) {
        if (m_client && !m_client->canContinueProcessing(dpdoc::PK_SEARCH))
            return false;
        auto text = m_core->pageText(pr.chapter, pr.page);
        std::vector<char32_t> cps;
        for (const mu_char &c : text->chars)
            cps.push_back(char32_t(c.c == '\n' ? ' ' : c.c));
        const QString hay = QString::fromUcs4(cps.data(), qsizetype(cps.size()));
        // Map QString indices back to characters (code points above U+FFFF take two units).
        std::vector<int> unitToChar;
        for (std::size_t i = 0; i < cps.size(); ++i) {
            unitToChar.push_back(int(i));
            if (cps[i] > 0xffff)
                unitToChar.push_back(int(i));
        }
        unitToChar.push_back(int(cps.size()));
        const int key = m_core->fixed ? pr.page : pr.chapter;
        std::vector<std::pair<int, int>> hits;
        for (qsizetype at = hay.indexOf(needle, 0, cs); at >= 0;
             at = hay.indexOf(needle, at + 1, cs)) {
            const int ci = unitToChar[std::size_t(at)];
            const int ce
                = unitToChar[std::size_t(std::min<qsizetype>(at + needle.size(), hay.size()))];
            if (flags & dpdoc::FF_WHOLE_WORD) {
                auto word = [](char32_t c) { return QChar::isLetterOrNumber(c); };
                if ((ci > 0 && word(cps[std::size_t(ci) - 1]))
                    || (ce < int(cps.size()) && word(cps[std::size_t(ce)])))
                    continue;
            }
            const int from = text->offsets.empty() ? 0 : text->offsets[std::size_t(ci)];
            int to = from;
            for (int k = ci; k < ce; ++k)
                to = text->offsets[std::size_t(k)]
                    + (isBlank(text->chars[std::size_t(k)].c) ? 0 : 1);
            dp::ref<dpdoc::Location> lb = makeLocation(m_core, key, from);
            dp::ref<dpdoc::Location> le = makeLocation(m_core, key, to);
            if (lb->compare(s) < 0 || le->compare(e) > 0)
                continue;
            hits.emplace_back(from, to);
        }
        if (hits.empty())
            continue;
        const auto &hit = flags & dpdoc::FF_BACKWARD ? hits.back() : hits.front();
        found->beginning = makeLocation(m_core, key, hit.first);
        found->end = makeLocation(m_core, key, hit.second);
        return true;
    }
    return false;
}

bool g_modules[4];

} // namespace

dpdoc::Document *dpdoc::Document::createDocument(DocumentClient *client, const dp::String &mime)
{
    const std::string type = mime.toStdString();
    if (type == "application/pdf" && g_modules[1])
        return new MuDocument(client, type);
    if (type == "application/epub+zip" && g_modules[0])
        return new MuDocument(client, type);
    return nullptr;
}

void dpdoc::initEPUB()
{
    // EPUB brings up the image and markup modules it needs.
    initImages();
    initXML();
    g_modules[0] = true;
}

void dpdoc::initPDF()
{
    g_modules[1] = true;
}

void dpdoc::initXML()
{
    g_modules[2] = true;
}

void dpdoc::initImages()
{
    g_modules[3] = true;
}
