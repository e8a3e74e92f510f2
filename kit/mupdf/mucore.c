/* Engine calls wrapped one try block each; see mucore.h. Plain C on purpose. */

#include "mucore.h"
#include "muprivate.h"

#include <mupdf/fitz.h>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

/* The engine's try and catch are macros that the formatter does not understand. */
/* clang-format off */

struct mu_doc {
    fz_document *doc;
};

/* One engine context for the process, made by mu_context on first use and shared by every call
   here. */
static fz_context *g_ctx;

/* The engine's own messages are noise for the patron; the kit reports its own error codes. */
static void quiet(void *user, const char *message)
{
    (void)user;
    (void)message;
}

/* Creates the context on first use, silences the engine's messages and registers the document
   handlers; if registering fails, the context is dropped and NULL returned, so the next call tries
   again. */
fz_context *mu_context(void)
{
    if (!g_ctx) {
        g_ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
        if (!g_ctx)
            return NULL;
        fz_set_warning_callback(g_ctx, quiet, NULL);
        fz_set_error_callback(g_ctx, quiet, NULL);
        fz_try(g_ctx)
            fz_register_document_handlers(g_ctx);
        fz_catch(g_ctx)
        {
            fz_drop_context(g_ctx);
            g_ctx = NULL;
        }
    }
    return g_ctx;
}

/* Copies text with malloc; a null input gives an empty string, and NULL comes back only when
   memory runs out. */
static char *dup_text(const char *s)
{
    size_t n = s ? strlen(s) : 0;
    char *r = malloc(n + 1);
    if (r) {
        if (n)
            memcpy(r, s, n);
        r[n] = 0;
    }
    return r;
}

/* Maps the engine's archive messages to kit error codes by substring; a null or unknown message
   becomes MU_ERR_FORMAT. */
int mu_zip_failure(const char *message)
{
    if (!message)
        return MU_ERR_FORMAT;
    if (strstr(message, "cannot recognize archive") || strstr(message, "cannot recognize zip archive"))
        return MU_ERR_ZIP_NOT_ZIP;
    if (strstr(message, "end of central directory"))
        return MU_ERR_ZIP_BAD_EOA;
    if (strstr(message, "zip central directory signature"))
        return MU_ERR_ZIP_BAD_OFFSET;
    return MU_ERR_FORMAT;
}

/* Character codes counted as blank: ASCII space, tab and line ends, no-break space, the Unicode
   line and paragraph separators, ideographic space, and the range U+2000 to U+200B of spaces and
   the zero-width space. */
int mu_is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xa0 || c == 0x2028 || c == 0x2029
        || c == 0x3000 || (c >= 0x2000 && c <= 0x200b);
}

/* Opens a document over the caller's bytes in place: the buffer shares them rather than copying,
   so they must stay valid while the document is open. On failure *err holds the reason and NULL is
   returned. */
mu_doc *mu_open(const unsigned char *bytes, size_t length, const char *magic, int *err)
{
    fz_context *c = mu_context();
    fz_buffer *volatile buf = NULL;
    fz_stream *volatile stm = NULL;
    fz_document *volatile doc = NULL;
    mu_doc *result;
    *err = MU_OK;
    if (!c) {
        *err = MU_ERR_NOMEM;
        return NULL;
    }
    if (!bytes || length == 0) {
        *err = MU_ERR_EMPTY;
        return NULL;
    }
    /* fz_var keeps these values intact across the engine's longjmp-based catch. */
    fz_var(buf);
    fz_var(stm);
    fz_var(doc);
    fz_try(c)
    {
        buf = fz_new_buffer_from_shared_data(c, bytes, length);
        stm = fz_open_buffer(c, buf);
        doc = fz_open_document_with_stream(c, magic, stm);
    }
    /* Our references to the stream and buffer are dropped in every case; an opened document keeps
       its own. */
    fz_always(c)
    {
        fz_drop_stream(c, stm);
        fz_drop_buffer(c, buf);
    }
    /* Memory errors map to MU_ERR_NOMEM; any other failure is classed from the message by
       mu_zip_failure. */
    fz_catch(c)
    {
        *err = fz_caught(c) == FZ_ERROR_MEMORY ? MU_ERR_NOMEM : mu_zip_failure(fz_caught_message(c));
        return NULL;
    }
    /* If calloc fails after a successful open, the document is dropped, so nothing is left open. */
    result = calloc(1, sizeof(*result));
    if (!result) {
        fz_drop_document(c, doc);
        *err = MU_ERR_NOMEM;
        return NULL;
    }
    result->doc = doc;
    return result;
}

/* Reads start small after a seek (the engine jumps from object to object) and grow while it
 * reads on, up to the whole buffer (page contents, pictures). */
#define SOURCE_FIRST_READ 4096

/* Stream state over a caller-supplied reader: the source's callbacks, the size of the next read,
   and one buffer window holding the bytes last read. */
typedef struct source_state {
    mu_source src;
    size_t next_read;
    /* The file offset of buffer[0] and how many bytes the buffer holds: a seek into them reads
     * nothing again (objects that lie close together, as the entries of a page list do). */
    int64_t buffer_start;
    size_t buffer_length;
    unsigned char buffer[65536];
} source_state;

/* Refills the buffer at stm->pos with next_read bytes, then doubles next_read until it reaches the
   buffer size: 4096, 8192, 16384, 32768, then 65536 each time. A negative count from the reader
   throws; zero means the end. */
static int next_source(fz_context *c, fz_stream *stm, size_t max)
{
    source_state *st = stm->state;
    long long n;
    (void)max;
    if (stm->pos < 0 || (size_t)stm->pos >= st->src.length)
        return EOF;
    /* Emptied before reading, so a read that throws leaves no stale window for seek_source to
       reuse. */
    st->buffer_length = 0;
    n = st->src.read(st->src.opaque, (size_t)stm->pos, st->buffer, st->next_read);
    if (st->next_read < sizeof(st->buffer))
        st->next_read *= 2;
    if (n < 0)
        fz_throw(c, FZ_ERROR_GENERIC, "cannot read the document");
    if (n == 0)
        return EOF;
    /* The window is recorded at the position before the read; pos then moves to its end, where the
       engine expects the offset of wp. */
    st->buffer_start = stm->pos;
    st->buffer_length = (size_t)n;
    stm->rp = st->buffer;
    stm->wp = st->buffer + n;
    stm->pos += n;
    return *stm->rp++;
}

/* fz_seek hands over absolute offsets (whence 0) and offsets from the end (whence 2). */
static void seek_source(fz_context *c, fz_stream *stm, int64_t offset, int whence)
{
    source_state *st = stm->state;
    /* whence 2 counts back from the end: length 5000 and offset -100 give 4900. Targets past the
       end stop at the length. */
    int64_t target = whence == 2 ? (int64_t)st->src.length + offset : offset;
    if (target < 0)
        fz_throw(c, FZ_ERROR_GENERIC, "cannot seek before the start of the document");
    if (target > (int64_t)st->src.length)
        target = (int64_t)st->src.length;
    /* A target inside the current window only moves rp: for a window at 1000 holding 4096 bytes, a
       seek to 2000 puts rp at byte 1000 of the buffer and leaves pos at 5096. */
    if (st->buffer_length && target >= st->buffer_start
        && target < st->buffer_start + (int64_t)st->buffer_length) {
        stm->rp = st->buffer + (target - st->buffer_start);
        stm->wp = st->buffer + st->buffer_length;
        stm->pos = st->buffer_start + (int64_t)st->buffer_length;
        return;
    }
    /* Otherwise the buffer is emptied and the next read starts small again. */
    stm->pos = target;
    stm->rp = stm->wp = st->buffer;
    st->next_read = SOURCE_FIRST_READ;
}

/* Releases the reader through its drop callback, then frees the state itself. */
static void drop_source(fz_context *c, void *state)
{
    source_state *st = state;
    (void)c;
    if (st->src.drop)
        st->src.drop(st->src.opaque);
    free(st);
}

/* Opens a document read piece by piece through source->read. The source's drop runs on each early
   return here; once the source is copied into the state, drop_source calls it when the stream
   goes. */
mu_doc *mu_open_source(const mu_source *source, const char *magic, int *err)
{
    fz_context *c = mu_context();
    source_state *st;
    fz_stream *volatile stm = NULL;
    fz_document *volatile doc = NULL;
    mu_doc *result;
    *err = MU_OK;
    if (!c || !(st = calloc(1, sizeof(*st)))) {
        if (source->drop)
            source->drop(source->opaque);
        *err = MU_ERR_NOMEM;
        return NULL;
    }
    /* An empty source is refused before any stream is made. */
    if (source->length == 0) {
        if (source->drop)
            source->drop(source->opaque);
        free(st);
        *err = MU_ERR_EMPTY;
        return NULL;
    }
    st->src = *source;
    st->next_read = SOURCE_FIRST_READ;
    fz_var(stm);
    fz_var(doc);
    fz_try(c)
    {
        /* From here the stream owns the state: it drops it itself when it cannot be made. */
        stm = fz_new_stream(c, st, next_source, drop_source);
        stm->seek = seek_source;
        doc = fz_open_document_with_stream(c, magic, stm);
    }
    /* Only our reference to the stream is dropped; the document holds its own. */
    fz_always(c)
        fz_drop_stream(c, stm);
    fz_catch(c)
    {
        *err = fz_caught(c) == FZ_ERROR_MEMORY ? MU_ERR_NOMEM : mu_zip_failure(fz_caught_message(c));
        return NULL;
    }
    result = calloc(1, sizeof(*result));
    if (!result) {
        fz_drop_document(c, doc);
        *err = MU_ERR_NOMEM;
        return NULL;
    }
    result->doc = doc;
    return result;
}

/* Accepts NULL. */
void mu_close(mu_doc *doc)
{
    if (!doc)
        return;
    fz_drop_document(mu_context(), doc->doc);
    free(doc);
}

/* Also 0 when the engine throws, the same answer as when no password is needed. */
int mu_needs_password(mu_doc *doc)
{
    fz_context *c = mu_context();
    int r = 0;
    fz_try(c)
        r = fz_needs_password(c, doc->doc);
    fz_catch(c)
        r = 0;
    return r;
}

/* A null password is tried as the empty one; the answer is 1 or 0, and a throw counts as a wrong
   password. */
int mu_authenticate(mu_doc *doc, const char *password)
{
    fz_context *c = mu_context();
    int r = 0;
    fz_try(c)
        r = fz_authenticate_password(c, doc->doc, password ? password : "");
    fz_catch(c)
        r = 0;
    return r != 0;
}

/* A throw reads as fixed layout. */
int mu_is_reflowable(mu_doc *doc)
{
    fz_context *c = mu_context();
    int r = 0;
    fz_try(c)
        r = fz_is_document_reflowable(c, doc->doc);
    fz_catch(c)
        r = 0;
    return r;
}

/* Lays the document out at the given page size and font size; 1 when done, 0 when the engine
   threw. */
int mu_layout(mu_doc *doc, float w, float h, float em)
{
    fz_context *c = mu_context();
    int ok = 1;
    fz_try(c)
        fz_layout_document(c, doc->doc, w, h, em);
    fz_catch(c)
        ok = 0;
    return ok;
}

/* 0 on a throw, the same as an empty document. */
int mu_count_chapters(mu_doc *doc)
{
    fz_context *c = mu_context();
    int n = 0;
    fz_try(c)
        n = fz_count_chapters(c, doc->doc);
    fz_catch(c)
        n = 0;
    return n;
}

/* 0 when the engine throws. */
int mu_count_chapter_pages(mu_doc *doc, int chapter)
{
    fz_context *c = mu_context();
    int n = 0;
    fz_try(c)
        n = fz_count_chapter_pages(c, doc->doc, chapter);
    fz_catch(c)
        n = 0;
    return n;
}

/* Fills box with x0, y0, x1, y1 of the page; on failure it returns 0 and box may be unset. */
int mu_page_bounds(mu_doc *doc, int chapter, int page, float box[4])
{
    fz_context *c = mu_context();
    fz_page *volatile pg = NULL;
    int ok = 1;
    fz_var(pg);
    fz_try(c)
    {
        fz_rect r;
        pg = fz_load_chapter_page(c, doc->doc, chapter, page);
        r = fz_bound_page(c, pg);
        box[0] = r.x0;
        box[1] = r.y0;
        box[2] = r.x1;
        box[3] = r.y1;
    }
    fz_always(c)
        fz_drop_page(c, pg);
    fz_catch(c)
        ok = 0;
    return ok;
}

/* super comes first, so the engine's device pointer can be cast back to count_device in the
   callbacks. */
typedef struct count_device {
    fz_device super;
    int count;
} count_device;

/* Counts the characters that are not blank, over every span of the text object. */
static int text_chars(const fz_text *text)
{
    const fz_text_span *span;
    int i, n = 0;
    for (span = text->head; span; span = span->next)
        for (i = 0; i < span->len; ++i)
            if (!mu_is_blank(span->items[i].ucs))
                ++n;
    return n;
}

/* Every text call, including stroked, clipping and invisible text, adds its characters to the
   device's count. */
static void count_text(fz_device *dev, const fz_text *text)
{
    ((count_device *)dev)->count += text_chars(text);
}

static void count_fill_text(fz_context *c, fz_device *dev, const fz_text *text, fz_matrix ctm,
                            fz_colorspace *cs, const float *color, float alpha,
                            fz_color_params params)
{
    (void)c, (void)ctm, (void)cs, (void)color, (void)alpha, (void)params;
    count_text(dev, text);
}

static void count_stroke_text(fz_context *c, fz_device *dev, const fz_text *text,
                              const fz_stroke_state *stroke, fz_matrix ctm, fz_colorspace *cs,
                              const float *color, float alpha, fz_color_params params)
{
    (void)c, (void)stroke, (void)ctm, (void)cs, (void)color, (void)alpha, (void)params;
    count_text(dev, text);
}

static void count_clip_text(fz_context *c, fz_device *dev, const fz_text *text, fz_matrix ctm,
                            fz_rect scissor)
{
    (void)c, (void)ctm, (void)scissor;
    count_text(dev, text);
}

static void count_clip_stroke_text(fz_context *c, fz_device *dev, const fz_text *text,
                                   const fz_stroke_state *stroke, fz_matrix ctm, fz_rect scissor)
{
    (void)c, (void)stroke, (void)ctm, (void)scissor;
    count_text(dev, text);
}

static void count_ignore_text(fz_context *c, fz_device *dev, const fz_text *text, fz_matrix ctm)
{
    (void)c, (void)ctm;
    count_text(dev, text);
}

/* Runs the page through a device that only counts text and draws nothing; -1 when loading or
   running the page fails. */
int mu_count_page_text(mu_doc *doc, int chapter, int page)
{
    fz_context *c = mu_context();
    fz_page *volatile pg = NULL;
    fz_device *volatile dev = NULL;
    volatile int n = -1;
    fz_var(pg);
    fz_var(dev);
    fz_var(n);
    fz_try(c)
    {
        count_device *cd;
        pg = fz_load_chapter_page(c, doc->doc, chapter, page);
        cd = (count_device *)fz_new_device_of_size(c, sizeof(count_device));
        dev = &cd->super;
        cd->super.fill_text = count_fill_text;
        cd->super.stroke_text = count_stroke_text;
        cd->super.clip_text = count_clip_text;
        cd->super.clip_stroke_text = count_clip_stroke_text;
        cd->super.ignore_text = count_ignore_text;
        /* The count is read only after the device is closed. */
        fz_run_page(c, pg, dev, fz_identity, NULL);
        fz_close_device(c, dev);
        n = cd->count;
    }
    fz_always(c)
    {
        fz_drop_device(c, dev);
        fz_drop_page(c, pg);
    }
    fz_catch(c)
        n = -1;
    return n;
}

/* A page drawn and counted in one run: the draw device's text calls are taken over for the
 * run, count the characters as the count device does and go on to the device's own. The engine
 * runs on one thread and a run does not nest, so the device's own calls are kept here. */
static struct tally {
    fz_device own;
    int count;
} g_tally;

/* Each tally callback counts, then hands the same arguments to the draw device's own function when
   it has one. */
static void tally_fill_text(fz_context *c, fz_device *dev, const fz_text *text, fz_matrix ctm,
                            fz_colorspace *cs, const float *color, float alpha,
                            fz_color_params params)
{
    g_tally.count += text_chars(text);
    if (g_tally.own.fill_text)
        g_tally.own.fill_text(c, dev, text, ctm, cs, color, alpha, params);
}

static void tally_stroke_text(fz_context *c, fz_device *dev, const fz_text *text,
                              const fz_stroke_state *stroke, fz_matrix ctm, fz_colorspace *cs,
                              const float *color, float alpha, fz_color_params params)
{
    g_tally.count += text_chars(text);
    if (g_tally.own.stroke_text)
        g_tally.own.stroke_text(c, dev, text, stroke, ctm, cs, color, alpha, params);
}

static void tally_clip_text(fz_context *c, fz_device *dev, const fz_text *text, fz_matrix ctm,
                            fz_rect scissor)
{
    g_tally.count += text_chars(text);
    if (g_tally.own.clip_text)
        g_tally.own.clip_text(c, dev, text, ctm, scissor);
}

static void tally_clip_stroke_text(fz_context *c, fz_device *dev, const fz_text *text,
                                   const fz_stroke_state *stroke, fz_matrix ctm, fz_rect scissor)
{
    g_tally.count += text_chars(text);
    if (g_tally.own.clip_stroke_text)
        g_tally.own.clip_stroke_text(c, dev, text, stroke, ctm, scissor);
}

static void tally_ignore_text(fz_context *c, fz_device *dev, const fz_text *text, fz_matrix ctm)
{
    g_tally.count += text_chars(text);
    if (g_tally.own.ignore_text)
        g_tally.own.ignore_text(c, dev, text, ctm);
}

/* Must run before fz_run_page: it saves the device's functions into g_tally, replaces the five
   text calls and restarts the count at 0. */
static void tally_text_of(fz_device *dev)
{
    g_tally.own = *dev;
    g_tally.count = 0;
    dev->fill_text = tally_fill_text;
    dev->stroke_text = tally_stroke_text;
    dev->clip_text = tally_clip_text;
    dev->clip_stroke_text = tally_clip_stroke_text;
    dev->ignore_text = tally_ignore_text;
}

/* Draws the page with the matrix into the caller's pixels, 3 bytes a pixel in RGB or BGR order and
   stride bytes a row; 1 on success. *text_count, when asked for, stays -1 unless the whole run
   succeeds. */
int mu_render(mu_doc *doc, int chapter, int page, const float ctm[6], unsigned char *pixels,
              int w, int h, int stride, int bgr, int *text_count)
{
    fz_context *c = mu_context();
    fz_page *volatile pg = NULL;
    fz_pixmap *volatile pix = NULL;
    fz_device *volatile dev = NULL;
    int ok = 1;
    int y;
    if (text_count)
        *text_count = -1;
    if (w <= 0 || h <= 0 || !pixels)
        return 0;
    /* Every row starts white, so the page is drawn over a white background; bytes past w*3 in a
       row are left alone. */
    for (y = 0; y < h; ++y)
        memset(pixels + (size_t)y * (size_t)stride, 0xff, (size_t)w * 3);
    fz_var(pg);
    fz_var(pix);
    fz_var(dev);
    fz_try(c)
    {
        /* ctm holds the six matrix values a, b, c, d, e, f in the engine's order. */
        fz_matrix m = fz_make_matrix(ctm[0], ctm[1], ctm[2], ctm[3], ctm[4], ctm[5]);
        pg = fz_load_chapter_page(c, doc->doc, chapter, page);
        /* The pixmap draws straight into the caller's memory; dropping it does not free the
           pixels. */
        pix = fz_new_pixmap_with_data(c, bgr ? fz_device_bgr(c) : fz_device_rgb(c), w, h, NULL,
                                      0, stride, pixels);
        /* The device itself uses the identity; the page matrix is applied through fz_run_page. */
        dev = fz_new_draw_device(c, fz_identity, pix);
        if (text_count)
            tally_text_of(dev);
        fz_run_page(c, pg, dev, m, NULL);
        fz_close_device(c, dev);
        if (text_count)
            *text_count = g_tally.count;
    }
    fz_always(c)
    {
        fz_drop_device(c, dev);
        fz_drop_pixmap(c, pix);
        fz_drop_page(c, pg);
    }
    fz_catch(c)
        ok = 0;
    return ok;
}

/* Grows a malloc'd array; 0 when memory ran out. */
static int grow(void **array, int *capacity, int needed, size_t size)
{
    void *p;
    int cap = *capacity;
    if (needed <= cap)
        return 1;
    /* Capacity starts at 256 and doubles until it holds needed: 256 needing 257 becomes 512. On a
       failed realloc the old array and capacity stay, for the caller to free. */
    cap = cap ? cap * 2 : 256;
    while (cap < needed)
        cap *= 2;
    p = realloc(*array, (size_t)cap * size);
    if (!p)
        return 0;
    *array = p;
    *capacity = cap;
    return 1;
}

/* Appends one character with its box, growing the array as needed; 0 when memory ran out. */
static int push_char(mu_char **out, int *n, int *cap, int ch, fz_rect r)
{
    mu_char *e;
    if (!grow((void **)out, cap, *n + 1, sizeof(mu_char)))
        return 0;
    e = &(*out)[(*n)++];
    e->c = ch;
    e->x0 = r.x0;
    e->y0 = r.y0;
    e->x1 = r.x1;
    e->y1 = r.y1;
    return 1;
}

/* The array being built, its used and allocated sizes, and whether an append ran out of memory. */
typedef struct chars_out {
    mu_char *chars;
    int n, cap;
    int failed;
} chars_out;

/* Lists the page's text in reading order: each line's characters, then a '\n' carrying the line's
   box; non-text blocks are skipped. The result is freed with mu_free. */
mu_char *mu_page_chars(mu_doc *doc, int chapter, int page, int *count)
{
    fz_context *c = mu_context();
    fz_page *volatile pg = NULL;
    fz_stext_page *volatile text = NULL;
    chars_out out;
    memset(&out, 0, sizeof(out));
    *count = 0;
    fz_var(pg);
    fz_var(text);
    fz_try(c)
    {
        fz_stext_block *block;
        fz_stext_line *line;
        fz_stext_char *ch;
        pg = fz_load_chapter_page(c, doc->doc, chapter, page);
        text = fz_new_stext_page_from_page(c, pg, NULL);
        /* The loops stop at the first failed append. */
        for (block = text->first_block; block && !out.failed; block = block->next) {
            if (block->type != FZ_STEXT_BLOCK_TEXT)
                continue;
            for (line = block->u.t.first_line; line && !out.failed; line = line->next) {
                for (ch = line->first_char; ch && !out.failed; ch = ch->next)
                    out.failed = !push_char(&out.chars, &out.n, &out.cap, ch->c,
                                            fz_rect_from_quad(ch->quad));
                if (!out.failed)
                    out.failed = !push_char(&out.chars, &out.n, &out.cap, '\n', line->bbox);
            }
        }
    }
    fz_always(c)
    {
        fz_drop_stext_page(c, text);
        fz_drop_page(c, pg);
    }
    fz_catch(c)
        out.failed = 1;
    /* On any failure the partial array is freed and NULL is returned with *count 0. */
    if (out.failed) {
        free(out.chars);
        return NULL;
    }
    /* A page with no text still gets a non-NULL array of one zeroed entry with *count 0, so NULL
       with a successful walk only means memory ran out. */
    if (!out.chars)
        out.chars = calloc(1, sizeof(mu_char));
    *count = out.n;
    return out.chars;
}

/* Lists the page's links with their boxes and targets; the result is freed with mu_free_links and
   the count given. */
mu_link *mu_page_links(mu_doc *doc, int chapter, int page, int *count)
{
    fz_context *c = mu_context();
    fz_page *volatile pg = NULL;
    fz_link *volatile links = NULL;
    mu_link *volatile out = NULL;
    volatile int n = 0;
    volatile int failed = 0;
    *count = 0;
    fz_var(pg);
    fz_var(links);
    fz_var(out);
    fz_var(n);
    fz_var(failed);
    fz_try(c)
    {
        fz_link *l;
        int total = 0;
        pg = fz_load_chapter_page(c, doc->doc, chapter, page);
        links = fz_load_links(c, pg);
        for (l = links; l; l = l->next)
            ++total;
        /* One spare entry keeps the allocation non-empty when the page has no links. */
        out = calloc((size_t)total + 1, sizeof(mu_link));
        if (!out)
            fz_throw(c, FZ_ERROR_MEMORY, "out of memory");
        for (l = links; l; l = l->next) {
            mu_link *e = &out[n];
            e->x0 = l->rect.x0;
            e->y0 = l->rect.y0;
            e->x1 = l->rect.x1;
            e->y1 = l->rect.y1;
            /* A link without a URI gets an empty string. */
            e->uri = dup_text(l->uri);
            e->external = l->uri && fz_is_external_link(c, l->uri);
            e->chapter = -1;
            e->page = -1;
            /* n counts filled entries, so after a throw mu_free_links frees just the URIs already
               copied. */
            n = n + 1;
            /* Internal links are resolved to a chapter and page; external or URI-less ones keep
               -1. */
            if (l->uri && !e->external) {
                fz_location loc = fz_resolve_link(c, doc->doc, l->uri, NULL, NULL);
                e->chapter = loc.chapter;
                e->page = loc.page;
            }
        }
    }
    fz_always(c)
    {
        fz_drop_link(c, links);
        fz_drop_page(c, pg);
    }
    fz_catch(c)
        failed = 1;
    if (failed) {
        mu_free_links(out, n);
        return NULL;
    }
    *count = n;
    return out;
}

/* Accepts NULL; frees each entry's URI and then the array. */
void mu_free_links(mu_link *links, int count)
{
    int i;
    if (!links)
        return;
    for (i = 0; i < count; ++i)
        free(links[i].uri);
    free(links);
}

typedef struct outline_out {
    mu_outline_entry *entries;
    int n, cap;
    int failed;
} outline_out;

/* Appends entries in pre-order, each child right after its parent with a depth one greater. */
static void walk_outline(fz_context *c, fz_document *doc, fz_outline *node, int depth,
                         outline_out *out)
{
    for (; node && !out->failed; node = node->next) {
        mu_outline_entry *e;
        fz_location loc = node->page;
        if (!grow((void **)&out->entries, &out->cap, out->n + 1, sizeof(mu_outline_entry))) {
            out->failed = 1;
            return;
        }
        /* An entry without a page but with an internal URI is resolved through the link. */
        if (loc.page < 0 && node->uri && !fz_is_external_link(c, node->uri))
            loc = fz_resolve_link(c, doc, node->uri, NULL, NULL);
        e = &out->entries[out->n++];
        e->depth = depth;
        e->title = dup_text(node->title);
        /* An unresolved target gives -1 for both chapter and page. */
        e->chapter = loc.page >= 0 ? loc.chapter : -1;
        e->page = loc.page >= 0 ? loc.page : -1;
        e->y = node->y;
        /* Children of an entry at depth 64 are not walked, so depth never passes 64. */
        if (node->down && depth < 64)
            walk_outline(c, doc, node->down, depth + 1, out);
    }
}

/* The outline as a flat pre-order array with depths; NULL with *count 0 both when there is no
   outline and on failure. */
mu_outline_entry *mu_outline(mu_doc *doc, int *count)
{
    fz_context *c = mu_context();
    fz_outline *volatile root = NULL;
    outline_out out;
    memset(&out, 0, sizeof(out));
    *count = 0;
    fz_var(root);
    fz_try(c)
    {
        root = fz_load_outline(c, doc->doc);
        walk_outline(c, doc->doc, root, 0, &out);
    }
    fz_always(c)
        fz_drop_outline(c, root);
    fz_catch(c)
        out.failed = 1;
    if (out.failed) {
        mu_free_outline(out.entries, out.n);
        return NULL;
    }
    *count = out.n;
    return out.entries;
}

/* Accepts NULL; frees each title and then the array. */
void mu_free_outline(mu_outline_entry *entries, int count)
{
    int i;
    if (!entries)
        return;
    for (i = 0; i < count; ++i)
        free(entries[i].title);
    free(entries);
}

/* A malloc'd copy of the metadata value for key, to be freed with mu_free; NULL when the key is
   absent or empty, or the lookup fails. */
char *mu_metadata(mu_doc *doc, const char *key)
{
    fz_context *c = mu_context();
    char *volatile buf = NULL;
    volatile int found = 0;
    fz_var(buf);
    fz_var(found);
    fz_try(c)
    {
        /* The first call only measures; the second fills a zeroed buffer that has one byte to
           spare. */
        int need = fz_lookup_metadata(c, doc->doc, key, NULL, 0);
        if (need > 0) {
            buf = calloc((size_t)need + 1, 1);
            if (buf && fz_lookup_metadata(c, doc->doc, key, buf, need + 1) > 0)
                found = 1;
        }
    }
    fz_catch(c)
        found = 0;
    if (!found) {
        free(buf);
        return NULL;
    }
    return buf;
}

/* Frees what this file hands out from malloc or calloc, such as metadata strings and page
   character arrays. */
void mu_free(void *p)
{
    free(p);
}
/* clang-format on */
