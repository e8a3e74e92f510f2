#pragma once

// The open book's table of contents flattened into rows with their depth, and the lookups of the
// chapter that holds a location.

#include "dpdoc.h"

#include <QList>
#include <QStandardItemModel>

class EBook;

class EBookTOCModel : public QStandardItemModel
{
    Q_OBJECT
    Q_PROPERTY(QObject *eBook READ eBook CONSTANT)

public:
    enum Roles { LocationRole = Qt::UserRole + 1, PositionRole, IndentationRole, HasChildrenRole };

    explicit EBookTOCModel(QObject *parent = nullptr);

    QHash<int, QByteArray> roleNames() const override;
    QObject *eBook() const;

    // Builds the rows for the book's current document; nothing when they are built for it.
    void rebuild();
    // Title of the entry whose chapter holds the location; empty when none does.
    QString holderTitle(const QString &location) const;
    // Title of the first entry whose location text is exactly this one; empty when none.
    QString exactTitle(const QString &location) const;

private:
    void addEntry(const dp::ref<dpdoc::TOCItem> &item, int depth);

    dpdoc::Document *m_document = nullptr;
    QList<dp::ref<dpdoc::TOCItem>> m_entries;
    QList<dp::ref<dpdoc::Location>> m_locations;
};
