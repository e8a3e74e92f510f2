/*
 * Converts catalogue label keys to translated display texts and maps a shown text back to its key.
 * It also cuts a model off from every service wrapper it parents.
 */
#include "cataloguesupport.h"

#include "wsbase.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>

namespace Catalogue {

QString displayLabel(const char *context, const QString &key)
{
    // translate() returns the key itself when no translation exists.
    return QCoreApplication::translate(context, key.toUtf8().constData());
}

QStringList displayLabels(const char *context, const QStringList &keys)
{
    QStringList labels;
    labels.reserve(keys.size());
    for (const QString &key : keys)
        labels.append(displayLabel(context, key));
    return labels;
}

QString labelKey(const char *context, const QString &text, const QStringList &keys)
{
    // Keys are tried before translations, so a text that is already a key is never mapped to
    // another one.
    if (keys.contains(text))
        return text;
    for (const QString &key : keys) {
        if (displayLabel(context, key) == text)
            return key;
    }
    return text;
}

void dropRequests(QObject *model)
{
    if (!model)
        return;
    // Held as QPointer so that a wrapper destroyed during abortPendingCalls() is skipped instead
    // of touched.
    QList<QPointer<WSBase>> wrappers;
    for (QObject *child : model->children()) {
        if (auto *wrapper = qobject_cast<WSBase *>(child)) {
            // An aborted call still answers once, with false; that answer must not reach us.
            QObject::disconnect(wrapper, nullptr, model, nullptr);
            wrappers.append(wrapper);
        }
    }
    WSBase::abortPendingCalls(model);
    for (const QPointer<WSBase> &wrapper : std::as_const(wrappers)) {
        if (wrapper)
            wrapper->deleteLater();
    }
}

} // namespace Catalogue
