// dpdoc::Document over the engine layer of mucore.h: opening, bookmarks, text and search.

#include "mudocument.h"

#include "mucontents.h"
#include "murenderer.h"

#include "dpio.h"
#include "dpres.h"
#include "dpstreams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace mukit {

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

namespace {

// Bounds on the markup of a package: element nesting, the unpacked size of one file and the
// text it holds. A long novel's chapter holds a megabyte or so.
constexpr int kMaxNesting = 256;
constexpr std::size_t kMaxMarkupBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxMarkupText = 2 * 1024 * 1024;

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

} // namespace

void MuDocument::setURL(const dp::String &url)
{
    m_core->close();
    m_errors.items.clear();
    setState(dpdoc::LS_INCOMPLETE);
    const bool epub = m_mime == "application/epub+zip";
    dpio::Stream *stream
        = m_client ? m_client->getResourceStream(url, epub ? 0 : dpio::READ_PIECES) : nullptr;
    if (!stream) {
        fail("E_IO_CANNOT_OPEN " + url.toStdString());
        return;
    }
    // A PDF is read where the engine looks, as it pages: a large one opens without being read
    // whole. A package is read whole, since every markup file in it is checked first.
    std::size_t fileLength = 0;
    int err = MU_OK;
    if (!epub) {
        dp::String error;
        std::unique_ptr<dpio::RangeReader> reader = dpio::RangeReader::open(stream, &error);
        if (!reader) {
            fail((error.isEmpty() ? std::string("E_IO_READ") : error.toStdString()) + " "
                + url.toStdString());
            return;
        }
        fileLength = reader->length();
        if (fileLength == 0) {
            fail("E_EMBED_EMPTY_STREAM " + url.toStdString());
            return;
        }
        mu_source source {};
        source.opaque = reader.release();
        source.length = fileLength;
        source.read = [](void *opaque, std::size_t offset, unsigned char *buf,
                          std::size_t size) noexcept {
            return static_cast<dpio::RangeReader *>(opaque)->read(offset, buf, size);
        };
        source.drop = [](void *opaque) noexcept { delete static_cast<dpio::RangeReader *>(opaque); };
        m_core->doc = mu_open_source(&source, m_mime.c_str(), &err);
    } else {
        dp::Data bytes;
        dp::String error;
        const bool read = dpio::readWholeStream(stream, &bytes, nullptr, &error);
        stream->release();
        if (!read) {
            fail((error.isEmpty() ? std::string("E_IO_READ") : error.toStdString()) + " "
                + url.toStdString());
            return;
        }
        if (bytes.length() == 0) {
            fail("E_EMBED_EMPTY_STREAM " + url.toStdString());
            return;
        }
        if (looksProtected(bytes)) {
            fail("E_PKG_PROTECTED_CONTENT " + url.toStdString());
            return;
        }
        // The engine parses markup recursively and finds page starts page by page: what it is
        // handed is bounded first, so that a hostile book is refused rather than crashing or
        // hanging the program.
        const mu_package_limits limits { kMaxNesting, kMaxMarkupBytes, kMaxMarkupText };
        switch (mu_check_package(bytes.data(), bytes.length(), &limits)) {
        case MU_ERR_TOO_DEEP:
            fail("E_PKG_ERROR_IN_SUBDOC nesting " + url.toStdString());
            return;
        case MU_ERR_TOO_LARGE:
            fail("E_PKG_RESOURCE_TOO_LONG size " + url.toStdString());
            return;
        case MU_ERR_TOO_MUCH_TEXT:
            fail("E_PKG_RESOURCE_TOO_LONG text " + url.toStdString());
            return;
        case MU_ERR_NOMEM:
            fail("E_XML_OUT_OF_MEMORY " + url.toStdString());
            return;
        default: // the engine's own open reports anything else
            break;
        }
        fileLength = bytes.length();
        m_core->bytes = bytes;
        m_core->doc = mu_open(bytes.data(), bytes.length(), m_mime.c_str(), &err);
        if (!m_core->doc) {
            const bool zip
                = bytes.length() >= 2 && bytes.data()[0] == 'P' && bytes.data()[1] == 'K';
            std::string code = zip ? "E_PKG_XML_PARSE_ERROR" : "E_ZIP_NOT_ZIP_ARCHIVE";
            if (err == MU_ERR_NOMEM)
                code = "E_XML_OUT_OF_MEMORY";
            else if (err == MU_ERR_ZIP_NOT_ZIP)
                code = "E_ZIP_NOT_ZIP_ARCHIVE";
            else if (err == MU_ERR_ZIP_BAD_EOA)
                code = "E_ZIP_BAD_EOA_SIGNATURE";
            else if (err == MU_ERR_ZIP_BAD_OFFSET)
                code = "E_ZIP_BAD_OFFSET";
            fail(code + " " + url.toStdString());
            return;
        }
    }
    if (!m_core->doc) {
        fail(std::string(err == MU_ERR_NOMEM ? "E_XML_OUT_OF_MEMORY" : "E_PDF_INTERNAL_ERROR")
            + " " + url.toStdString());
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
    if (m_core->fixed) {
        // The page count is the file's claim: each page takes bytes of the file, and the last
        // one must be found.
        const int pages = mu_count_chapter_pages(m_core->doc, 0);
        float box[4];
        if (std::size_t(pages) > fileLength
            || !mu_page_bounds(m_core->doc, 0, pages - 1, box)) {
            fail("E_PDF_INTERNAL_ERROR page count " + url.toStdString());
            return;
        }
        m_core->chapterPages[0] = pages;
    }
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
    return buildContents(m_core);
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
            const std::vector<int> &s = m_core->startsOf(c, global + 1);
            const int from = s[std::size_t(global)], to = s[std::size_t(global) + 1];
            return makeLocation(m_core, c, from + int(std::floor(frac * (to - from))), global);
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
                const std::vector<int> &st = m_core->startsOf(c, p);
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
    // A phrase may run over a page break: each page is searched with the start of the page
    // after it, and a match counts on the page where it starts.
    auto nextPage = [&](const PageRef &pr) {
        if (m_core->fixed)
            return pr.page + 1 < m_core->totalPages() ? PageRef { 0, pr.page + 1 }
                                                      : PageRef { -1, -1 };
        return pr.page + 1 < m_core->pagesIn(pr.chapter) ? PageRef { pr.chapter, pr.page + 1 }
                                                         : PageRef { -1, -1 };
    };
    struct Char
    {
        char32_t c;
        int key, offset;
        bool blank;
    };
    for (const PageRef &pr : pages) {
        if (m_client && !m_client->canContinueProcessing(dpdoc::PK_SEARCH))
            return false;
        std::vector<Char> chars;
        auto append = [&](const PageRef &at, std::size_t most) {
            auto text = m_core->pageText(at.chapter, at.page);
            const int key = m_core->fixed ? at.page : at.chapter;
            for (std::size_t i = 0; i < text->chars.size() && i < most; ++i) {
                const int c = text->chars[i].c;
                chars.push_back(
                    { char32_t(c == '\n' ? ' ' : c), key, text->offsets[i], isBlank(c) });
            }
        };
        append(pr, std::numeric_limits<std::size_t>::max());
        const std::size_t own = chars.size();
        const PageRef after = nextPage(pr);
        if (after.page >= 0)
            append(after, std::size_t(needle.size()) + 1);
        std::vector<char32_t> cps;
        cps.reserve(chars.size());
        for (const Char &c : chars)
            cps.push_back(c.c);
        const QString hay = QString::fromUcs4(cps.data(), qsizetype(cps.size()));
        // Map QString indices back to characters (code points above U+FFFF take two units).
        std::vector<int> unitToChar;
        for (std::size_t i = 0; i < cps.size(); ++i) {
            unitToChar.push_back(int(i));
            if (cps[i] > 0xffff)
                unitToChar.push_back(int(i));
        }
        unitToChar.push_back(int(cps.size()));
        struct Hit
        {
            int fromKey, from, toKey, to;
        };
        std::vector<Hit> hits;
        for (qsizetype at = hay.indexOf(needle, 0, cs); at >= 0;
             at = hay.indexOf(needle, at + 1, cs)) {
            const int ci = unitToChar[std::size_t(at)];
            const int ce
                = unitToChar[std::size_t(std::min<qsizetype>(at + needle.size(), hay.size()))];
            if (std::size_t(ci) >= own || ce <= ci)
                continue;
            if (flags & dpdoc::FF_WHOLE_WORD) {
                auto word = [](char32_t c) { return QChar::isLetterOrNumber(c); };
                if ((ci > 0 && word(cps[std::size_t(ci) - 1]))
                    || (ce < int(cps.size()) && word(cps[std::size_t(ce)])))
                    continue;
            }
            const Char &first = chars[std::size_t(ci)];
            const Char &last = chars[std::size_t(ce) - 1];
            const Hit hit { first.key, first.offset, last.key, last.offset + (last.blank ? 0 : 1) };
            dp::ref<dpdoc::Location> lb = makeLocation(m_core, hit.fromKey, hit.from);
            dp::ref<dpdoc::Location> le = makeLocation(m_core, hit.toKey, hit.to);
            if (lb->compare(s) < 0 || le->compare(e) > 0)
                continue;
            hits.push_back(hit);
        }
        if (hits.empty())
            continue;
        const Hit &hit = flags & dpdoc::FF_BACKWARD ? hits.back() : hits.front();
        found->beginning = makeLocation(m_core, hit.fromKey, hit.from);
        found->end = makeLocation(m_core, hit.toKey, hit.to);
        return true;
    }
    return false;
}

} // namespace mukit

namespace {

bool g_modules[4];

} // namespace

dpdoc::Document *dpdoc::Document::createDocument(DocumentClient *client, const dp::String &mime)
{
    const std::string type = mime.toStdString();
    if (type == "application/pdf" && g_modules[1])
        return new mukit::MuDocument(client, type);
    if (type == "application/epub+zip" && g_modules[0])
        return new mukit::MuDocument(client, type);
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
