// Painting, highlights and input events of the renderer.

#include "murenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace mukit {

// Paints the viewport band [xMin, xMax) x [yMin, yMax) of the current page into 3-byte pixels:
// checks, relayout, checkout, render or white fill, highlights, then check-in.
void MuRenderer::paint(int xMin, int yMin, int xMax, int yMax, dpdoc::Surface *surface)
{
    if (!alive() || !surface)
        return;
    const int w = xMax - xMin, h = yMax - yMin;
    if (w <= 0 || h <= 0)
        return;
    // The product is taken as long long, so two sides within the limit cannot overflow int before
    // the pixel bound is checked.
    if (w > kMaxBandSide || h > kMaxBandSide || (long long)w * h > kMaxBandPixels) {
        if (m_client)
            m_client->reportRendererError(dp::String("E_PKG_IMAGE_TOO_LARGE"));
        return;
    }
    const int layout = surface->getPixelLayout();
    // Every row below is written as w * 3 bytes, so only the two 3-byte layouts are accepted.
    if (layout != dpdoc::PL_BGR && layout != dpdoc::PL_RGB) {
        if (m_client)
            m_client->reportRendererError(dp::String("E_PKG_INTERNAL_ERROR pixel layout"));
        return;
    }
    // Relaid out before currentPage and pageMatrix, so both see the page as placed in the current
    // layout.
    relayout();
    int stride = 0;
    unsigned char *pixels = surface->checkOut(xMin, yMin, w, h, &stride);
    if (!pixels)
        return;
    // A stride shorter than a row would make rows overlap; the surface is given back untouched.
    if (stride < w * 3) {
        surface->checkIn(pixels);
        return;
    }
    int chapter = 0, page = 0;
    currentPage(&chapter, &page);
    float ctm[6];
    pageMatrix(chapter, page, ctm);
    // Moves the band's origin to pixel (0, 0) of the buffer; a band at xMin = 100 shifts every
    // page point 100 pixels left.
    ctm[4] -= float(xMin);
    ctm[5] -= float(yMin);
    const bool bgr = layout == dpdoc::PL_BGR;
    // Stays -1 for fixed pages, where mu_render gets no pointer to fill.
    int textCount = -1;
    // With no page to show the band is filled white, 0xff in every channel, instead of rendered.
    const bool hasPage = m_core->fixed ? m_core->totalPages() > 0 : m_core->pagesIn(chapter) > 0;
    if (!hasPage) {
        for (int y = 0; y < h; ++y)
            std::memset(pixels + std::size_t(y) * std::size_t(stride), 0xff, std::size_t(w) * 3);
    } else if (!mu_render(m_core->doc, chapter, page, ctm, pixels, w, h, stride, bgr,
                   m_core->fixed ? nullptr : &textCount)) {
        if (m_client)
            m_client->reportRendererError(dp::String("E_PKG_INTERNAL_ERROR page"));
    } else {
        m_core->notePageText(chapter, page, textCount);
        paintHighlights(chapter, page, ctm, pixels, w, h, stride, xMin, yMin, bgr);
    }
    // The buffer goes back on every path after a successful checkout, the render failure included.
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
    // Highlight locations hold the page (fixed) or the chapter (reflowable) in a(), and the
    // character offset in b().
    const int pageKey = m_core->fixed ? page : chapter;
    for (auto &kind : m_highlights) {
        for (const Highlight &hl : kind.second) {
            auto *b = static_cast<MuLocation *>(hl.range.beginning.get());
            auto *e = static_cast<MuLocation *>(hl.range.end.get());
            if (!b || !e || b->fixed() != m_core->fixed || b->a() > pageKey || e->a() < pageKey)
                continue;
            // A highlight may run over a page break: each page shows its own part.
            const int from = b->a() == pageKey ? b->b() : 0;
            // An end on a later page leaves to unbounded; [from, to) is half-open, so the end
            // offset itself is not tinted.
            const int to = e->a() == pageKey ? e->b() : std::numeric_limits<int>::max();
            // The page text is fetched once, for the first highlight that reaches this page.
            if (!text)
                text = m_core->pageText(chapter, page);
            for (std::size_t i = 0; i < text->chars.size(); ++i) {
                const mu_char &c = text->chars[i];
                const int off = text->offsets[i];
                if (isBlank(c.c) || off < from || off >= to)
                    continue;
                // Axis-aligned transform of the glyph box.
                const float x0 = c.x0 * ctm[0] + c.y0 * ctm[2] + ctm[4];
                const float y0 = c.x0 * ctm[1] + c.y0 * ctm[3] + ctm[5];
                const float x1 = c.x1 * ctm[0] + c.y1 * ctm[2] + ctm[4];
                const float y1 = c.x1 * ctm[1] + c.y1 * ctm[3] + ctm[5];
                // Rounded outward and clamped to the band: x from -3.2 to 5.6 covers columns 0 to
                // 5, and a glyph wholly off the band gives an empty loop.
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
        // Other keys are rejected so the host may handle them; key releases are dropped without a
        // reject.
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
        // Value and nullness are both compared, so the info is reported only when the hovered link
        // changes.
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
            // Copied before the links are freed, since hit points into that array.
            const dp::String url(hit->uri);
            mu_free_links(links, count);
            if (m_client)
                m_client->navigateToURL(url);
            return;
        }
        if (hit->page >= 0 && hit->chapter >= 0 && hit->chapter < m_core->chapters) {
            if (m_core->fixed) {
                // The target becomes a page index over the whole document by adding the chapter's
                // first page.
                m_page = m_core->firstPageOf(hit->chapter) + hit->page;
            } else {
                // A reflowable target page is clamped to the chapter's last page, or 0 for an
                // empty chapter.
                showPage(hit->chapter,
                    std::min(hit->page, std::max(0, m_core->pagesIn(hit->chapter) - 1)));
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

} // namespace mukit
