/*
 * A QML combo box built on MenuButtonItem. Each entry is a checkable action in an exclusive group,
 * and the button shows the current entry's text. A menu click reaches setCurrentIndex through
 * toggled and onActionToggled, and setting the properties takes the same path. The implicit size
 * follows the longest entry measured in the button font.
 */
#include "combobox.h"

#include "dpiscale.h"

#include <QAction>
#include <QActionGroup>
#include <QFontMetrics>
#include <QPushButton>

ComboBox::ComboBox(QQuickItem *parent)
    : MenuButtonItem(QStringLiteral("Combo Box"), parent)
{
    // Exclusive, so checking one entry's action unchecks the previous one.
    group()->setExclusive(true);
    updateImplicitSize();
}

ComboBox::~ComboBox() = default;

void ComboBox::setItems(const QStringList &items)
{
    // An equal list also resets the choice to the first entry.
    m_items = items;
    clearActions();
    // Reset before the rebuild, so an empty list leaves no current item.
    m_currentIndex = -1;
    for (const QString &text : items) {
        QAction *action = addEntry(text, text == items.first());
        // Connected after addEntry, so checking the first entry while it is built does not run
        // onActionToggled.
        connect(action, &QAction::toggled, this, &ComboBox::onActionToggled);
    }
    if (!items.isEmpty()) {
        m_currentIndex = 0;
        button()->setText(items.first());
    }
    updateImplicitSize();
    update();
    emit itemsChanged();
    emit currentItemChanged();
    emit currentIndexChanged();
}

QString ComboBox::currentItem() const
{
    // value() gives an empty string for an index outside the list.
    return m_currentIndex >= 0 ? m_items.value(m_currentIndex) : QString();
}

void ComboBox::setCurrentItem(const QString &item)
{
    const int index = m_items.indexOf(item);
    // An unknown item is ignored. With duplicate texts, the first match wins.
    if (index >= 0)
        setCurrentIndex(index);
}

void ComboBox::setCurrentIndex(int index)
{
    const QList<QAction *> actions = group()->actions();
    // The same index returns without signals, as does any index beyond either the items or the
    // actions.
    if (index == m_currentIndex || index < 0 || index >= m_items.size() || index >= actions.size())
        return;
    // Assigned before setChecked, because that call re-enters through onActionToggled with the
    // same index, and this guard then stops the second pass.
    m_currentIndex = index;
    actions.at(index)->setChecked(true);
    button()->setText(actions.at(index)->text());
    update();
    emit currentItemChanged();
    emit currentIndexChanged();
}

qreal ComboBox::fontPointSize() const
{
    return button()->font().pointSizeF();
}

void ComboBox::setFontPointSize(qreal size)
{
    // The negated test also rejects NaN, besides zero and negative sizes.
    if (!(size > 0))
        return;
    QFont font = button()->font();
    font.setPointSizeF(size);
    button()->setFont(font);
    updateImplicitSize();
    update();
    emit fontPointSizeChanged();
}

qreal ComboBox::fontPixelSize() const
{
    // QFont reports -1 here when the size was set in points.
    return button()->font().pixelSize();
}

void ComboBox::setFontPixelSize(qreal size)
{
    if (!setButtonPixelSize(size))
        return;
    updateImplicitSize();
    update();
    emit fontPointSizeChanged();
}

void ComboBox::onActionToggled(bool checked)
{
    if (!checked)
        return;
    // A sender outside the group gives -1, which setCurrentIndex rejects.
    const int index = group()->actions().indexOf(qobject_cast<QAction *>(sender()));
    setCurrentIndex(index);
}

void ComboBox::onMenuClosing()
{
    emit menuClosed();
}

void ComboBox::updateImplicitSize()
{
    QString longest;
    for (const QString &text : std::as_const(m_items)) {
        if (text.size() > longest.size())
            longest = text;
    }
    const QFontMetrics metrics(button()->font());
    // 5 pixels of margin on each side. For example, a 60 by 14 text box becomes 70 by 24.
    const QRect textBox = metrics.boundingRect(longest).adjusted(-5, -5, 5, 5);
    const int height = qMax(textBox.height(), button()->sizeHint().height());
    const DpiScale scale = DpiScale::current();
    // The width is divided by scale.x and 40 is added. For example, a 70-pixel box with scale.x of
    // 2 gives 75.
    setImplicitSize(int(textBox.width() / scale.x) + 40, int(height / scale.y));
}
