// Feeds arbitrary text (UTF-8) to the outside markup reader, as plain text and as sanitised rich
// text. Besides crashes and sanitizer reports it checks that the rich text stays within a few
// times the markup's size, and that it reads back to the same plain text when the markup has no
// preformatted block (whose blanks the rich text does not keep).
#include "outsidetext.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString markup
        = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString plain = outsidePlainText(markup);
    const QString html = sanitizedRichText(markup);
    if (html.size() > 8 * markup.size() + 65536)
        abort();
    if (!markup.contains(QLatin1String("pre"), Qt::CaseInsensitive)
        && outsidePlainText(html) != plain)
        abort();
    return 0;
}
