#pragma once

/* Thin C layer over the rendering engine. Every engine call that may throw lives in mucore.c or
 * mupackage.c, which are plain C: the engine unwinds with longjmp, so no C++ object with a
 * destructor may sit between its try and its throw. Results are plain values, or malloc'd arrays that the caller
 * frees with mu_free. One engine context serves the whole process, on the GUI thread only. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mu_doc mu_doc;

/* Failure kinds of mu_open. */
enum {
    MU_OK = 0,
    MU_ERR_EMPTY = 1, /* no bytes at all */
    MU_ERR_FORMAT = 2, /* the bytes are not a document of the given type */
    MU_ERR_NOMEM = 3,
    MU_ERR_OTHER = 4,
    MU_ERR_ZIP_NOT_ZIP = 5, /* the package is not a zip archive */
    MU_ERR_ZIP_BAD_EOA = 6, /* the end of the archive is missing or damaged */
    MU_ERR_ZIP_BAD_OFFSET = 7, /* the central directory is not where the end says */
    MU_ERR_TOO_DEEP = 8, /* markup nested deeper than the limit */
    MU_ERR_TOO_LARGE = 9, /* a markup file unpacks larger than the limit */
    MU_ERR_TOO_MUCH_TEXT = 10 /* a markup file holds more text than the limit */
};

/* Bounds on what a package may hand the engine. */
typedef struct mu_package_limits
{
    int max_depth; /* element nesting */
    size_t max_unpacked; /* bytes of one markup file */
    size_t max_text; /* text bytes (outside tags) of one markup file */
} mu_package_limits;

typedef struct mu_char
{
    int c; /* Unicode code point; '\n' ends a line or block */
    float x0, y0, x1, y1; /* box in page space */
} mu_char;

typedef struct mu_link
{
    float x0, y0, x1, y1;
    char *uri; /* malloc'd */
    int external; /* 1 when the link leaves the document */
    int chapter, page; /* target inside the document, -1 when none */
} mu_link;

typedef struct mu_outline_entry
{
    int depth;
    char *title; /* malloc'd UTF-8, never null */
    int chapter, page; /* -1 when the entry has no target in the document */
    float y; /* target y in page space */
} mu_outline_entry;

/* The bytes are used in place and must outlive the document; magic is a MIME type
 * ("application/pdf", "application/epub+zip"). Returns null and sets *err to a failure kind. */
mu_doc *mu_open(const unsigned char *bytes, size_t length, const char *magic, int *err);

/* A document's bytes read piece by piece as the engine needs them. read() copies up to size
 * bytes from the offset into buf and gives their number, 0 at the end, -1 on failure; it must
 * not unwind. drop() is called once, when the engine is done with the source. */
typedef struct mu_source
{
    void *opaque;
    size_t length;
    long long (*read)(void *opaque, size_t offset, unsigned char *buf, size_t size);
    void (*drop)(void *opaque);
} mu_source;

/* Like mu_open, reading from the source: only the parts of the file the engine looks at are
 * read. The source is dropped with the document, or at once when the open fails. */
mu_doc *mu_open_source(const mu_source *source, const char *magic, int *err);
void mu_close(mu_doc *doc);
/* Reads every markup file of a zip package within the limits, before the engine parses any of
 * it: MU_OK, a zip failure kind, or MU_ERR_TOO_DEEP, MU_ERR_TOO_LARGE, MU_ERR_TOO_MUCH_TEXT. */
int mu_check_package(const unsigned char *bytes, size_t length, const mu_package_limits *limits);
/* 1 for the characters that location offsets do not count. */
int mu_is_blank(int c);

int mu_needs_password(mu_doc *doc);
/* 1 when the password opens the document. */
int mu_authenticate(mu_doc *doc, const char *password);
int mu_is_reflowable(mu_doc *doc);
/* Lays a reflowable document out for pages of w by h with font size em. 0 on failure. */
int mu_layout(mu_doc *doc, float w, float h, float em);
/* Chapter and page counts; 0 on failure. */
int mu_count_chapters(mu_doc *doc);
int mu_count_chapter_pages(mu_doc *doc, int chapter);
/* Page box in page space; 0 on failure. */
int mu_page_bounds(mu_doc *doc, int chapter, int page, float box[4]);
/* Draws a page into a 3-byte-per-pixel buffer of w by h (bgr != 0: blue first) after clearing
 * it to white. ctm maps page space to buffer pixels. 0 on failure. When text_count is not null
 * it gets the page's non-blank characters as mu_count_page_text counts them, from the same run
 * of the page. */
int mu_render(mu_doc *doc, int chapter, int page, const float ctm[6], unsigned char *pixels, int w,
    int h, int stride, int bgr, int *text_count);
/* The number of non-blank characters of a page, counted from the page's text runs without
 * building its structured text; -1 on failure. */
int mu_count_page_text(mu_doc *doc, int chapter, int page);
/* The page's characters in reading order; *count gets their number. Null on failure. */
mu_char *mu_page_chars(mu_doc *doc, int chapter, int page, int *count);
mu_link *mu_page_links(mu_doc *doc, int chapter, int page, int *count);
void mu_free_links(mu_link *links, int count);
/* The flattened outline, depth first; null with *count 0 when there is none. */
mu_outline_entry *mu_outline(mu_doc *doc, int *count);
void mu_free_outline(mu_outline_entry *entries, int count);
/* Metadata value ("info:Title" ...) as malloc'd UTF-8, or null. */
char *mu_metadata(mu_doc *doc, const char *key);

void mu_free(void *p);

#ifdef __cplusplus
}
#endif
