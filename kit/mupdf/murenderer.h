/*
 * Keeps one view over a shared document core: a page index for fixed-layout documents, and for
 * reflowable ones a chapter, a page within it and an anchor offset into the chapter's text. The
 * navigation and query methods check alive() and call relayout() before reading the place, so a
 * new viewport or font size reflows the core and the shown page is found again from the anchor.
 * pageMatrix builds the page-to-viewport transform that paint and handleEvent share. Highlights
 * are kept per kind in lists addressed by index. The document calls documentGone when it goes, and
 * release() tells the document and deletes the renderer.
 */
#pragma once

// dpdoc::Renderer: one view of a document, its place, its matrices and its highlights.

#include "mudocument.h"

namespace mukit {

class MuRenderer final : public dpdoc::Renderer
{
public:
    // The core is laid out once here, so the first queries already find pages.
    MuRenderer(MuDocument *doc, dpdoc::RendererClient *client)
        : m_doc(doc)
        , m_core(doc->core())
        , m_client(client)
    {
        m_core->ensureLayout();
    }

    void release() override
    {
        // After documentGone m_doc is null and nothing is told; the destructor is private, so
        // release is the only way to delete a renderer.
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
            // Fixed: the page is clamped to [0, totalPages-1], or 0 when there are no pages; for
            // example a() = 12 in a 10-page document shows page 9.
            m_page = std::clamp(loc->a(), 0, std::max(0, m_core->totalPages() - 1));
        } else {
            // Reflowable: the chapter is clamped into range and a negative offset becomes 0.
            m_chapter = std::clamp(loc->a(), 0, m_core->chapters - 1);
            m_anchor = std::max(0, loc->b());
            const int pages = m_core->pagesIn(m_chapter);
            // A page carried by the location is trusted only when its chapter was not clamped to
            // another one; otherwise the page is found from the offset.
            const int known = loc->a() == m_chapter ? loc->page(*m_core) : -1;
            m_chapterPage = known >= 0 ? std::min(known, std::max(0, pages - 1))
                                       : m_core->pageOfOffset(m_chapter, m_anchor);
            // Marks the page as found for this layout, so relayout does not look it up again.
            m_pageLayout = m_core->generation;
            // The end of a chapter shows its last page, and the place is that page.
            if (pages > 0 && m_chapterPage == pages - 1
                && m_anchor >= m_core->startsOf(m_chapter, pages)[std::size_t(pages)])
                m_anchor = m_core->startsOf(m_chapter, m_chapterPage)[std::size_t(m_chapterPage)];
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
        return makeLocation(m_core, m_chapter, m_anchor, m_chapterPage);
    }

    dp::ref<dpdoc::Location> getScreenBeginning() override
    {
        if (!alive())
            return {};
        relayout();
        if (m_core->fixed)
            return makeLocation(m_core, m_page, 0);
        const std::vector<int> &s = m_core->startsOf(m_chapter, m_chapterPage);
        // The vector from startsOf is indexed by page; when it has no entry for the shown page,
        // the chapter start is given instead.
        if (int(s.size()) <= m_chapterPage)
            return makeLocation(m_core, m_chapter, 0);
        return makeLocation(m_core, m_chapter, s[std::size_t(m_chapterPage)], m_chapterPage);
    }

    dp::ref<dpdoc::Location> getScreenEnd() override
    {
        if (!alive())
            return {};
        relayout();
        // A fixed page ends where the next one begins, so this is m_page + 1 even on the last
        // page.
        if (m_core->fixed)
            return makeLocation(m_core, m_page + 1, 0);
        const std::vector<int> &s = m_core->startsOf(m_chapter, m_chapterPage + 1);
        // The end is the start of the next page, or the last entry when the vector is shorter; for
        // example a vector of size 3 with m_chapterPage 4 gives end 2.
        const int end = std::min(int(s.size()) - 1, m_chapterPage + 1);
        if (end < 0)
            return makeLocation(m_core, m_chapter, 0);
        return makeLocation(m_core, m_chapter, s[std::size_t(end)], end);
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
            // A fixed document's natural size is the size of the current page's bounds; a
            // reflowable one is as large as the viewport.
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
        // The sizes are kept even while the document is not ready and take effect at the next
        // relayout.
        m_width = width;
        m_height = height;
        if (alive())
            relayout();
    }
    // Both matrices are only stored; pageMatrix reads them each time it runs.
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
        int page = m_chapterPage;
        int chapter = m_chapter;
        // Within the chapter the next page is taken; otherwise chapters with no pages are skipped,
        // and past the last chapter false is returned with the place unchanged.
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
        showPage(chapter, page);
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
        int page = m_chapterPage;
        int chapter = m_chapter;
        if (page > 0) {
            --page;
        } else {
            do {
                --chapter;
            } while (chapter >= 0 && m_core->pagesIn(chapter) == 0);
            if (chapter < 0)
                return false;
            // Stepping back into an earlier chapter lands on its last page.
            page = m_core->pagesIn(chapter) - 1;
        }
        showPage(chapter, page);
        return true;
    }

    double getDefaultFontSize() override { return m_fontSize; }
    void setDefaultFontSize(double size) override
    {
        // Sizes that are not positive and finite are ignored and larger ones are capped at 500;
        // the relayout runs either way.
        if (size > 0 && std::isfinite(size))
            m_fontSize = std::min(size, 500.0);
        if (alive())
            relayout();
    }
    void setLinkFrames(bool on) override { m_linkFrames = on; }

    // Returns the index in its kind's list; removing a highlight shifts the indices of the later
    // ones down by one.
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
        // operator[] creates an empty list for a kind not seen before.
        auto &list = m_highlights[kind];
        if (index >= 0 && index < int(list.size()))
            list.erase(list.begin() + index);
    }
    void removeAllHighlights(int kind) override { m_highlights.erase(kind); }

private:
    struct Highlight
    {
        dpdoc::Range range;
        // paintHighlights reads only red, green and blue of this colour.
        dpdoc::Color color { 255, 255, 0, 96 };
    };

    ~MuRenderer() override = default;

    // False after documentGone and while the document is not ready.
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
            // Each side is capped at kMaxBandSide; without a viewport the default layout size is
            // used.
            const float w = float(std::min<double>(m_width, kMaxBandSide));
            const float h = float(std::min<double>(m_height, kMaxBandSide));
            m_core->layout(w, h, float(m_fontSize));
        } else {
            m_core->layout(kDefaultLayoutWidth, kDefaultLayoutHeight, float(m_fontSize));
        }
        // When the core's generation differs from the one the page was found for, the page is
        // looked up again from the anchor.
        if (m_pageLayout != m_core->generation) {
            m_chapterPage = m_core->pageOfOffset(m_chapter, m_anchor);
            m_pageLayout = m_core->generation;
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
        // mul(l, r) applies l first and then r, so page points are moved to the box origin, then
        // through the environment, then the navigation matrix; with identity matrices and a box at
        // (10, 20), e is -10 and f is -20.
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
        // Fixed documents always use chapter 0.
        if (m_core->fixed) {
            *chapter = 0;
            *page = m_page;
        } else {
            *chapter = m_chapter;
            *page = m_chapterPage;
        }
    }

    // A reflowable page shown by its place in the chapter; the place in the text is its start.
    void showPage(int chapter, int page)
    {
        m_chapter = chapter;
        m_chapterPage = page;
        m_pageLayout = m_core->generation;
        const std::vector<int> &s = m_core->startsOf(chapter, page);
        // The anchor becomes the page's start offset, or 0 when the vector has no entry for the
        // page.
        m_anchor = page < int(s.size()) ? s[std::size_t(page)] : 0;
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
    // Reflowable: the page shown, as chapter and page of the chapter, valid for the layout
    // m_pageLayout; after a relayout the page is found again from the anchor, the offset of
    // the place in the chapter's text.
    int m_chapter = 0, m_chapterPage = 0, m_anchor = 0;
    int m_pageLayout = 0;
    // Keyed by highlight kind; each value is that kind's list, addressed by index.
    std::map<int, std::vector<Highlight>> m_highlights;
    // The link URL last reported by hover, null when none; compared against to report only
    // changes.
    dp::String m_hoverLink;
};

} // namespace mukit
