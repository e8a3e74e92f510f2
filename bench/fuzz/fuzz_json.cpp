// Feeds arbitrary bytes to the JSON reader, the writer and the key-path look-up. The first line
// of the input is a key path, the rest the JSON text. Besides crashes and sanitizer reports it
// checks that whatever the writer produces reads back as well-formed JSON.
#include "jsoncodec.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    const QString path = QString::fromUtf8(newline < 0 ? QByteArray() : input.left(newline));
    const QString text = QString::fromUtf8(newline < 0 ? input : input.mid(newline + 1));

    JsonCodec *codec = JsonCodec::instance();
    bool ok = false;
    const QVariantMap map = codec->parseJson(text, &ok);
    const QVariant root(map);

    valueAtKeyPath(path, root);
    valueAtKeyPath(text.left(64), root);

    const QString written = codec->streamJson(root);
    bool rereadOk = false;
    codec->parseJson(written, &rereadOk);
    if (!rereadOk)
        abort();
    return 0;
}
