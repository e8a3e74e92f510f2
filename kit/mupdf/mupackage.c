/* The check of a package's markup files before the engine opens it; see mucore.h. */

#include "mucore.h"
#include "muprivate.h"

#include <mupdf/fitz.h>

#include <ctype.h>
#include <string.h>

/* The engine's try and catch are macros that the formatter does not understand. */
/* clang-format off */

/* Markup scanner: nesting depth and text bytes of one file, fed in pieces. */
enum { SC_TEXT, SC_LT, SC_TAG, SC_QUOTE, SC_BANG, SC_COMMENT, SC_CDATA, SC_DECL };

/* Scanner state lasts across chunks, so a tag, comment or section split between two reads is still
   followed. depth counts open elements that are neither void nor self-closed. text counts bytes
   outside tags plus CDATA content. */
typedef struct scanner {
    int state;
    int depth, max_depth;
    size_t text;
    int closing; /* the tag began with '/' */
    int slash; /* the last character inside the tag was '/' */
    char quote;
    /* Holds up to 11 lowercased characters. A cut name is too long to equal any void name. */
    char name[12];
    int name_len, name_done;
    char tail[8]; /* the last characters seen, for the ends of comments and sections */
    int bang_len;
} scanner;

/* Elements that HTML closes by themselves. */
static int is_void(const char *name)
{
    static const char *const names[] = { "area", "base", "br", "col", "embed", "hr", "img",
        "input", "link", "meta", "param", "source", "track", "wbr", NULL };
    int i;
    for (i = 0; names[i]; ++i)
        if (!strcmp(name, names[i]))
            return 1;
    return 0;
}

static void push_tail(scanner *sc, char ch)
{
    /* tail is a sliding window of the last 8 bytes, with the newest byte last. */
    memmove(sc->tail, sc->tail + 1, sizeof(sc->tail) - 1);
    sc->tail[sizeof(sc->tail) - 1] = ch;
}

static int ends_with(const scanner *sc, const char *end)
{
    /* end must be at most 8 characters; the callers pass 3 or 7. */
    size_t n = strlen(end);
    return memcmp(sc->tail + sizeof(sc->tail) - n, end, n) == 0;
}

/* 0 while within the depth limit. */
static int scan(scanner *sc, const unsigned char *p, size_t n)
{
    size_t i;
    for (i = 0; i < n; ++i) {
        const char ch = (char)p[i];
        /* The byte enters the tail before the switch, so ends_with sees the current byte. */
        push_tail(sc, ch);
        switch (sc->state) {
        case SC_TEXT:
            if (ch == '<')
                sc->state = SC_LT;
            else
                ++sc->text;
            break;
        case SC_LT:
            /* The byte after '<' decides the kind. '/' means a closing tag, '!' a comment, CDATA
               or doctype, and '?' a declaration; any other byte that is not whitespace is the
               name's first character. */
            sc->closing = ch == '/';
            sc->slash = 0;
            sc->name_len = 0;
            sc->name_done = 0;
            if (ch == '!') {
                sc->state = SC_BANG;
                sc->bang_len = 0;
            } else if (ch == '?') {
                sc->state = SC_DECL;
            } else {
                sc->state = SC_TAG;
                if (!sc->closing && !isspace((unsigned char)ch)) {
                    sc->name[sc->name_len++] = (char)tolower((unsigned char)ch);
                }
            }
            break;
        case SC_TAG:
            /* Inside quotes a '>' does not end the tag, and the name is complete. */
            if (ch == '"' || ch == '\'') {
                sc->quote = ch;
                sc->state = SC_QUOTE;
                sc->name_done = 1;
            } else if (ch == '>') {
                sc->name[sc->name_len] = 0;
                /* Closing tags lower the depth but never below 0. Self-closed and void elements
                   leave it unchanged. With max_depth 2, "<a><b><c>" returns 1 at the third '>'. */
                if (sc->closing) {
                    if (sc->depth > 0)
                        --sc->depth;
                } else if (!sc->slash && !is_void(sc->name)) {
                    if (++sc->depth > sc->max_depth)
                        return 1;
                }
                sc->state = SC_TEXT;
            } else {
                if (isspace((unsigned char)ch) || ch == '/')
                    sc->name_done = 1;
                else if (!sc->name_done && !sc->closing
                    && sc->name_len < (int)sizeof(sc->name) - 1)
                    sc->name[sc->name_len++] = (char)tolower((unsigned char)ch);
                /* slash remembers whether the last non-space character was '/', so "<x / >" still
                   counts as self-closed. */
                if (!isspace((unsigned char)ch))
                    sc->slash = ch == '/';
            }
            break;
        case SC_QUOTE:
            if (ch == sc->quote)
                sc->state = SC_TAG;
            break;
        case SC_BANG:
            /* bang_len counts bytes after '!'. "<!--" is matched after 2 bytes and "<![CDATA["
               after 7. Anything unmatched by then is read as a declaration until '>'. */
            ++sc->bang_len;
            if (sc->bang_len == 2 && ends_with(sc, "!--"))
                sc->state = SC_COMMENT;
            else if (sc->bang_len == 7 && ends_with(sc, "[CDATA["))
                sc->state = SC_CDATA;
            else if (ch == '>')
                sc->state = SC_TEXT;
            else if (sc->bang_len >= 7)
                sc->state = SC_DECL;
            break;
        case SC_COMMENT:
            if (ends_with(sc, "-->"))
                sc->state = SC_TEXT;
            break;
        case SC_CDATA:
            if (ends_with(sc, "]]>"))
                sc->state = SC_TEXT;
            else
                ++sc->text;
            break;
        default: /* SC_DECL */
            if (ch == '>')
                sc->state = SC_TEXT;
            break;
        }
    }
    return 0;
}

static int is_markup_name(const char *name)
{
    static const char *const ends[] = { ".xhtml", ".html", ".htm", ".xml", ".opf", ".ncx",
        ".svg", ".smil", NULL };
    /* Suffixes are matched without regard to case; a null name counts as empty and matches none. */
    size_t n = name ? strlen(name) : 0;
    int i;
    for (i = 0; ends[i]; ++i) {
        size_t m = strlen(ends[i]);
        size_t k;
        int same = n >= m;
        for (k = 0; same && k < m; ++k)
            same = tolower((unsigned char)name[n - m + k]) == ends[i][k];
        if (same)
            return 1;
    }
    return 0;
}

int mu_check_package(const unsigned char *bytes, size_t length, const mu_package_limits *limits)
{
    fz_context *c = mu_context();
    fz_buffer *volatile buf = NULL;
    fz_stream *volatile stm = NULL;
    fz_archive *volatile arch = NULL;
    fz_stream *volatile entry = NULL;
    volatile int result = MU_OK;
    if (!c)
        return MU_ERR_NOMEM;
    if (!bytes || length == 0)
        return MU_ERR_EMPTY;
    /* fz_var, together with volatile, keeps the values these locals took inside fz_try once an
       error jumps to fz_always and fz_catch. */
    fz_var(buf);
    fz_var(stm);
    fz_var(arch);
    fz_var(entry);
    fz_var(result);
    fz_try(c)
    {
        int i, count;
        /* The buffer shares the caller's bytes without copying them, so they must stay valid until
           the buffer is dropped. */
        buf = fz_new_buffer_from_shared_data(c, bytes, length);
        stm = fz_open_buffer(c, buf);
        arch = fz_open_zip_archive_with_stream(c, stm);
        count = fz_count_archive_entries(c, arch);
        /* Stops at the first limit broken. Each markup file gets a fresh scanner and total, so the
           size, text and depth limits apply per file. */
        for (i = 0; i < count && result == MU_OK; ++i) {
            const char *name = fz_list_archive_entry(c, arch, i);
            scanner sc;
            size_t total = 0;
            unsigned char chunk[16384];
            if (!is_markup_name(name))
                continue;
            memset(&sc, 0, sizeof(sc));
            sc.max_depth = limits->max_depth;
            entry = fz_open_archive_entry(c, arch, name);
            for (;;) {
                size_t n = fz_read(c, entry, chunk, sizeof(chunk));
                if (n == 0)
                    break;
                total += n;
                /* The size is checked after every read, so an oversized file is refused without
                   being read to its end. */
                if (total > limits->max_unpacked) {
                    result = MU_ERR_TOO_LARGE;
                    break;
                }
                if (scan(&sc, chunk, n)) {
                    result = MU_ERR_TOO_DEEP;
                    break;
                }
                if (sc.text > limits->max_text) {
                    result = MU_ERR_TOO_MUCH_TEXT;
                    break;
                }
            }
            /* Nulling the entry keeps fz_always from dropping it a second time; an error thrown
               mid-read leaves it set so fz_always drops it. */
            fz_drop_stream(c, entry);
            entry = NULL;
        }
    }
    fz_always(c)
    {
        fz_drop_stream(c, entry);
        fz_drop_archive(c, arch);
        fz_drop_stream(c, stm);
        fz_drop_buffer(c, buf);
    }
    /* A memory error gives MU_ERR_NOMEM, and an archive that could not be opened gets its kind
       from mu_zip_failure. Otherwise result keeps MU_OK or the limit already found. */
    fz_catch(c)
    {
        /* A damaged entry is left to the engine's own open, which reports it. */
        if (fz_caught(c) == FZ_ERROR_MEMORY)
            result = MU_ERR_NOMEM;
        else if (!arch)
            result = mu_zip_failure(fz_caught_message(c));
    }
    return result;
}
