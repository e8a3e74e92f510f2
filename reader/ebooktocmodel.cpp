/*
 * Builds a flat list model of the open document's contents tree. rebuild() walks the tree
 * depth-first and adds one row per entry, with its bookmark, page position, depth and a
 * has-children flag. It also keeps each entry's location in m_locations, in row order.
 * holderTitle() compares a bookmark against those locations, and it answers only for the document
 * that was last built.
 */
#include "ebooktocmodel.h"

#include "dpqt.h"
#include "ebook.h"

namespace {
// Deeper trees than this are not real contents; it keeps a hostile book from exhausting the stack.
constexpr int kMaxDepth = 64;
} // namespace

EBookTOCModel::EBookTOCModel(QObject *parent)
    : QStandardItemModel(parent)
{
    setColumnCount(1);
}

QHash<int, QByteArray> EBookTOCModel::roleNames() const
{
    return {
        { Qt::DisplayRole, "tocTitle" },
        { LocationRole, "tocLocation" },
        { PositionRole, "tocPosition" },
        { IndentationRole, "tocIndentation" },
        { HasChildrenRole, "tocHasChildren" },
    };
}

QObject *EBookTOCModel::eBook() const
{
    return parent();
}

void EBookTOCModel::rebuild()
{
    EBook *book = qobject_cast<EBook *>(parent());
    dpdoc::Document *document = book ? book->document() : nullptr;
    // Skips the work when the document is unchanged. The one exception is a null document with
    // rows left over, which still gets cleared.
    if (document == m_document && (document || m_entries.isEmpty()))
        return;
    beginResetModel();
    // Signals are blocked so the row removals and appends stay silent, and views see only the
    // single reset.
    blockSignals(true);
    removeRows(0, rowCount());
    m_entries.clear();
    m_locations.clear();
    m_document = document;
    if (document) {
        dp::ref<dpdoc::TOCItem> root = document->getTOCRoot();
        const int n = root ? root->getChildCount() : 0;
        for (int i = 0; i < n; ++i)
            addEntry(root->getChild(i), 0);
    }
    blockSignals(false);
    endResetModel();
}

void EBookTOCModel::addEntry(const dp::ref<dpdoc::TOCItem> &item, int depth)
{
    // Depths 0 through 64 are kept, so at most 65 levels.
    if (!item || depth > kMaxDepth)
        return;
    auto *row = new QStandardItem(dpStringToQString(item->getTitle()));
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    dp::ref<dpdoc::Location> location = item->getLocation();
    if (location) {
        row->setData(dpStringToQString(location->getBookmark()), LocationRole);
        row->setData(location->getPagePosition(), PositionRole);
    }
    row->setData(depth, IndentationRole);
    const int children = item->getChildCount();
    row->setData(children > 0, HasChildrenRole);
    appendRow(row);
    m_entries.append(item);
    // A null location is stored too, so index i here always matches row i.
    m_locations.append(location);
    // Children follow their parent, which gives pre-order rows.
    for (int i = 0; i < children; ++i)
        addEntry(item->getChild(i), depth + 1);
}

QString EBookTOCModel::holderTitle(const QString &location) const
{
    EBook *book = qobject_cast<EBook *>(parent());
    dpdoc::Document *document = book ? book->document() : nullptr;
    if (!document || document != m_document)
        return QString();
    dp::ref<dpdoc::Location> target
        = document->getLocationFromBookmark(qStringToDpString(location));
    if (!target)
        return QString();
    // Holds the last located entry at or before the target. For entries at 10, 20 and 30, a target
    // of 25 gives 20, a target of 5 gives 10, and a target of 35 gives 30.
    int previous = -1;
    for (int i = 0; i < m_locations.size(); ++i) {
        const dp::ref<dpdoc::Location> &entry = m_locations.at(i);
        if (!entry)
            continue;
        const int c = target->compare(entry.get());
        if (c == 0)
            return item(i)->text();
        if (c < 0) {
            if (previous >= 0)
                return item(previous)->text();
            previous = i;
        } else {
            previous = i;
        }
    }
    return previous >= 0 ? item(previous)->text() : QString();
}

QString EBookTOCModel::exactTitle(const QString &location) const
{
    // A string compare on the stored bookmark; the first matching row wins.
    for (int i = 0; i < rowCount(); ++i)
        if (item(i)->data(LocationRole).toString() == location)
            return item(i)->text();
    return QString();
}
