/*
 * Declares the check-box filter button for QML. The caption, the item list, the ticked items (the
 * first of them as currentItem), the font size and the selection mode are properties, and
 * checkItem, uncheckItem and isItemChecked can be called from QML. Checks may be set before the
 * items arrive; they are held back and applied when the list comes.
 */
#pragma once

#include "menubuttonitem.h"

#include <QStringList>

class QAction;

// A push button with its own caption whose menu holds check-box entries, several of which can
// be ticked (or exactly one in single-selection mode).
class FilterBox : public MenuButtonItem
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool defaultCheckState READ defaultCheckState WRITE setDefaultCheckState NOTIFY
            defaultCheckStateChanged)
    Q_PROPERTY(bool singleSelection READ singleSelection WRITE setSingleSelection NOTIFY
            singleSelectionChanged)
    Q_PROPERTY(QStringList items READ items WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(
        QStringList checkedItems READ checkedItems WRITE setCheckedItems NOTIFY checkedItemsChanged)
    Q_PROPERTY(QString currentItem READ currentItem WRITE setCurrentItem NOTIFY currentItemChanged)
    Q_PROPERTY(qreal fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)

public:
    explicit FilterBox(QQuickItem *parent = nullptr);
    ~FilterBox() override;

    QString text() const;
    void setText(const QString &text);
    bool defaultCheckState() const { return m_defaultCheckState; }
    void setDefaultCheckState(bool checked);
    bool singleSelection() const { return m_singleSelection; }
    void setSingleSelection(bool single);
    QStringList items() const { return m_items; }
    void setItems(const QStringList &items);
    QStringList checkedItems() const;
    void setCheckedItems(const QStringList &items);
    QString currentItem() const;
    void setCurrentItem(const QString &item);
    qreal fontSize() const;
    void setFontSize(qreal size);

    Q_INVOKABLE void checkItem(const QString &item);
    Q_INVOKABLE void uncheckItem(const QString &item);
    Q_INVOKABLE bool isItemChecked(const QString &item) const;

signals:
    void textChanged();
    void defaultCheckStateChanged();
    void singleSelectionChanged();
    void itemsChanged();
    void checkedItemsChanged();
    void currentItemChanged();
    void fontSizeChanged();

private slots:
    void onActionToggled(bool checked);

private:
    void updateImplicitSize();
    QAction *actionFor(const QString &item) const;
    // Checks or unchecks an action through the toggle handling, without opening the menu.
    void setCheckedQuietly(QAction *action, bool checked);

    bool m_singleSelection = false;
    // Entry texts in menu order, each one only once.
    QStringList m_items;
    // Ticked entries, in the order they were ticked.
    QStringList m_checkedItems;
    // In multi mode, whether new entries start ticked; while it is on, setItems ticks every entry.
    bool m_defaultCheckState = true;
    // Checks asked for before any items existed; setItems applies them and then clears them.
    QStringList m_pendingChecked;
    // Cleared while a quiet check runs, so the toggle handler does not reopen the menu.
    bool m_reopenMenu = true;
};
