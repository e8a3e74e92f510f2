#include "cataloguesupport.h"

#include "digitallibrary.h"
#include "wsbase.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QSettings>

namespace Catalogue {

QString token()
{
    return DigitalLibrary::instance()->token();
}

QString libraryID()
{
    return DigitalLibrary::instance()->libraryID();
}

bool isAllowGlobalCatalogSearch()
{
    return DigitalLibrary::instance()->isAllowGlobalCatalogSearch();
}

QStringList shelvesSearchSources()
{
    return DigitalLibrary::instance()->shelvesSearchSources();
}

QStringList categoriesSearchSources()
{
    return DigitalLibrary::instance()->categoriesSearchSources();
}

QStringList searchSearchSources()
{
    return DigitalLibrary::instance()->searchSearchSources();
}

QSettings *settings()
{
    return DigitalLibrary::instance()->settings();
}

QString displayLabel(const char *context, const QString &key)
{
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
