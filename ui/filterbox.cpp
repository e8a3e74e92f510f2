/*
 * Implements the check-box filter menu on the menu, action group and button of MenuButtonItem.
 * setItems rebuilds the entries and records their first checks directly. Later ticks, by the user
 * or through setCheckedQuietly, pass through onActionToggled, which keeps m_checkedItems in tick
 * order, holds single selection and reopens the menu in multi mode. Checks asked for before any
 * items exist wait in m_pendingChecked until setItems uses them. checkItem, uncheckItem and
 * setCheckedItems block the action signals and edit the list themselves.
 */
#include "filterbox.h"

#include "dpiscale.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>

FilterBox::FilterBox(QQuickItem *parent)
    : MenuButtonItem(QStringLiteral("Filter Box"), parent)
{
    group()->setExclusive(false);
    updateImplicitSize();
}

FilterBox::~FilterBox() = default;

QString FilterBox::text() const
{
    return button()->text();
}

void FilterBox::setText(const QString &text)
{
    button()->setText(text);
    updateImplicitSize();
    update();
    emit textChanged();
}

qreal FilterBox::fontSize() const
{
    return button()->font().pixelSize();
}

void FilterBox::setFontSize(qreal size)
{
    if (!setButtonPixelSize(size))
        return;
    updateImplicitSize();
    update();
    emit fontSizeChanged();
}

void FilterBox::updateImplicitSize()
{
    const QSize hint = button()->sizeHint();
    const DpiScale scale = DpiScale::current();
    setImplicitSize((hint.width() + 40) / scale.x, hint.height() / scale.y);
}

void FilterBox::setDefaultCheckState(bool checked)
{
    if (checked == m_defaultCheckState)
        return;
    m_defaultCheckState = checked;
    emit defaultCheckStateChanged();
}

QAction *FilterBox::actionFor(const QString &item) const
{
    const QList<QAction *> actions = menu()->actions();
    for (QAction *action : actions) {
        if (action->text() == item)
            return action;
    }
    return nullptr;
}

void FilterBox::setItems(const QStringList &items)
{
    // An identical list keeps the current entries and their checks, and leaves any pending checks
    // waiting.
    if (items == m_items)
        return;
    clearActions();
    m_items.clear();
    m_checkedItems.clear();
    bool first = true;
    for (const QString &text : items) {
        if (m_items.contains(text))
            continue;
        bool checked;
        if (m_singleSelection) {
            // Single mode ticks the first entry, or else only the entry equal to the first pending
            // check; if that text is not among the items, nothing is ticked.
            checked = m_pendingChecked.isEmpty() ? first : text == m_pendingChecked.first();
        } else {
            // Multi mode ticks every entry while the default state is on, and otherwise only the
            // pending ones.
            checked = m_defaultCheckState || m_pendingChecked.contains(text);
        }
        first = false;
        QAction *action = addEntry(text, checked);
        m_items.append(text);
        if (checked)
            m_checkedItems.append(text);
        // Connected after the entry is created with its check, so the initial checks bypass
        // onActionToggled and are recorded just above.
        connect(action, &QAction::toggled, this, &FilterBox::onActionToggled);
    }
    m_pendingChecked.clear();
    emit itemsChanged();
    if (m_singleSelection)
        emit checkedItemsChanged();
    else
        emit currentItemChanged();
}

QStringList FilterBox::checkedItems() const
{
    return m_items.isEmpty() ? m_pendingChecked : m_checkedItems;
}

QString FilterBox::currentItem() const
{
    const QStringList checked = checkedItems();
    return checked.isEmpty() ? QString() : checked.first();
}

void FilterBox::setCheckedItems(const QStringList &items)
{
    if (m_singleSelection || items == m_checkedItems || items == m_pendingChecked)
        return;
    m_checkedItems.clear();
    if (m_items.isEmpty()) {
        m_pendingChecked = items;
    } else {
        const QList<QAction *> actions = menu()->actions();
        for (QAction *action : actions) {
            // Blocked, so that onActionToggled neither edits the list nor reopens the menu; the
            // list is set in one go below, in the given order.
            const QSignalBlocker blocker(action);
            action->setChecked(items.contains(action->text()));
        }
        m_checkedItems = items;
    }
    emit checkedItemsChanged();
}

void FilterBox::setCheckedQuietly(QAction *action, bool checked)
{
    const bool reopen = m_reopenMenu;
    // The toggle handler still runs and updates the list; only the reopen is suppressed, and the
    // earlier flag is restored afterwards.
    m_reopenMenu = false;
    action->setChecked(checked);
    m_reopenMenu = reopen;
}

void FilterBox::setSingleSelection(bool single)
{
    if (single == m_singleSelection)
        return;
    m_singleSelection = single;
    emit singleSelectionChanged();
    if (single) {
        if (m_defaultCheckState) {
            m_defaultCheckState = false;
            emit defaultCheckStateChanged();
        }
        // Keeps the first ticked entry, or else the first item; every other entry is unticked
        // through the toggle handler while m_singleSelection is already true.
        const QString keep = !m_checkedItems.isEmpty() ? m_checkedItems.first() : m_items.value(0);
        if (!keep.isEmpty() || !m_items.isEmpty()) {
            const QList<QAction *> actions = menu()->actions();
            for (QAction *action : actions)
                setCheckedQuietly(action, action->text() == keep);
        }
    }
    // Set last, once at most one entry is ticked.
    group()->setExclusive(single);
}

void FilterBox::setCurrentItem(const QString &item)
{
    if (m_singleSelection && !item.isEmpty() && item == currentItem())
        return;
    // The list is emptied here, and the toggle handler adds the entry back when it gets ticked.
    m_checkedItems.clear();
    // Before any items exist, the item is stored as the only pending check.
    if (m_items.isEmpty())
        m_pendingChecked = QStringList { item };
    if (QAction *action = actionFor(item)) {
        if (action->isChecked()) {
            // Already ticked: no toggle happens, so the entry does not rejoin the list.
            return;
        }
        setCheckedQuietly(action, true);
    }
}

void FilterBox::checkItem(const QString &item)
{
    // Does nothing before items exist or for an entry that is already ticked; signals are blocked,
    // so the menu stays closed and the item is appended here.
    if (m_items.isEmpty() || m_checkedItems.contains(item))
        return;
    QAction *action = actionFor(item);
    if (!action)
        return;
    {
        const QSignalBlocker blocker(action);
        action->setChecked(true);
    }
    m_checkedItems.append(item);
    emit checkedItemsChanged();
}

void FilterBox::uncheckItem(const QString &item)
{
    // Refused in single mode, so the chosen entry cannot be cleared this way.
    if (m_singleSelection || m_items.isEmpty() || !m_checkedItems.contains(item))
        return;
    QAction *action = actionFor(item);
    if (!action)
        return;
    {
        const QSignalBlocker blocker(action);
        action->setChecked(false);
    }
    m_checkedItems.removeAll(item);
    emit checkedItemsChanged();
}

bool FilterBox::isItemChecked(const QString &item) const
{
    return m_checkedItems.contains(item);
}

void FilterBox::onActionToggled(bool checked)
{
    auto *action = qobject_cast<QAction *>(sender());
    // Only entries of the current menu count; toggles from any other action are ignored.
    if (!action || !menu()->actions().contains(action))
        return;
    if (checked)
        m_checkedItems.append(action->text());
    else
        m_checkedItems.removeAll(action->text());
    if (m_singleSelection && checked) {
        // The group only keeps track of checks made while it was exclusive: untick the others
        // here, so that single selection holds whatever the mode was when they were ticked.
        const QList<QAction *> actions = menu()->actions();
        for (QAction *other : actions) {
            if (other != action && other->isChecked())
                setCheckedQuietly(other, false);
        }
    }
    if (m_singleSelection) {
        emit currentItemChanged();
        return;
    }
    emit checkedItemsChanged();
    // Open again where it was, so that several entries can be ticked in a row; from the event
    // loop, never as a nested loop inside this handler.
    if (m_reopenMenu)
        popupLater(menu()->pos());
}
