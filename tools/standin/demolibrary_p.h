#pragma once

// What the files of DemoLibrary share: reading the parameters of a call, a few parts of the
// replies, and the day and the account setting that more than one of them needs.

#include "demodata.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>

namespace demo {

inline constexpr qint64 Day = 24 * 3600 * 1000LL;

inline const QString NotifyEmailKey
    = QStringLiteral("com.zandrel.user.settings.messaging.getEmail.notify-email");

inline QVariant arg(const QVariantList &p, int i)
{
    return i < p.size() ? p.at(i) : QVariant();
}

inline QString text(const QVariantList &p, int i)
{
    const QVariant v = arg(p, i);
    return v.isValid() ? v.toString() : QString();
}

inline int number(const QVariantList &p, int i, int fallback)
{
    bool ok = false;
    const int n = arg(p, i).toInt(&ok);
    return ok ? n : fallback;
}

// End of the page [first, first + count) within size items; a negative count means all. A
// caller may ask for any count, so the sum is taken in 64 bits.
inline int pageEnd(qsizetype size, int first, int count)
{
    if (count < 0)
        return int(size);
    return int(std::min<qint64>(size, qint64(first) + count));
}

inline bool flag(const QVariantList &p, int i)
{
    return arg(p, i).toBool();
}

inline QStringList texts(const QVariant &v)
{
    QStringList out;
    const QVariantList list = v.toList();
    for (const QVariant &e : list)
        out << e.toString();
    return out;
}

inline QVariantMap nameMap(const QString &name)
{
    return QVariantMap { { QStringLiteral("name"), name } };
}

inline bool typeMatches(const QStringList &sources, const Document &d)
{
    const bool ebook = sources.contains(QLatin1String(source::Ebook));
    const bool audio = sources.contains(QLatin1String(source::Audiobook));
    if (!ebook && !audio)
        return true;
    return d.isAudiobook() ? audio : ebook;
}

// Drops the entries of one of a patron's lists that are about the document; true if any were.
template <typename Entry> bool dropDocument(QList<Entry> &entries, const QString &documentId)
{
    return entries.removeIf([&](const Entry &e) { return e.documentId == documentId; }) > 0;
}

} // namespace demo
