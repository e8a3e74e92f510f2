#pragma once

#include <QList>
#include <QQuickItem>
#include <QString>

namespace apptest {

// Searches the visual tree, which also holds the rows of list views; the first item of that name,
// depth first.
inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace apptest
