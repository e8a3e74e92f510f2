/*
 * A checkable push button with a down arrow painted over it, which opens its menu when the button
 * turns checked. Toggling on works out a spot right-aligned under the item and queues the popup.
 * The menu's aboutToHide unchecks the button again and then calls the onMenuClosing hook for
 * subclasses. Entries are checkable actions in one action group, which Qt makes exclusive by
 * default.
 */
#include "menubuttonitem.h"

#include "dpiscale.h"

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

MenuButtonItem::MenuButtonItem(const QString &caption, QQuickItem *parent)
    : NativeWidgetItem(parent)
{
    m_button = new QPushButton(caption);
    m_button->setStyleSheet(styleSheet());
    m_button->setCheckable(true);
    m_button->setChecked(false);
    // The menu gets no parent, so nothing else deletes it; the destructor does.
    m_menu = new QMenu;
    m_group = new QActionGroup(this);
    setWidget(m_button);
    connect(m_button, &QPushButton::toggled, this, &MenuButtonItem::onButtonToggled);
    connect(m_menu, &QMenu::aboutToHide, this, &MenuButtonItem::onMenuAboutToClose);
}

MenuButtonItem::~MenuButtonItem()
{
    delete m_menu;
}

QString MenuButtonItem::styleSheet()
{
    static QString text;
    // An empty cache is read again on each call, so a missing resource or an empty file is retried
    // rather than remembered.
    if (text.isEmpty()) {
        QFile file(QStringLiteral(":/Button.css"));
        if (file.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(file.readAll());
    }
    return text;
}

QSize MenuButtonItem::widgetSize(const QSizeF &itemSize) const
{
    const DpiScale scale = DpiScale::current();
    // Example: a 100×30 item at scale 1.5 gives a 150×45 widget; int() drops any fraction.
    return QSize(int(itemSize.width() * scale.x), int(itemSize.height() * scale.y));
}

QRect MenuButtonItem::arrowRect() const
{
    const int m = m_button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, m_button);
    const QSize widget = widgetSize(size());
    // The square sits 3 pixels in from the bottom-right corner. With an indicator of 12 in a
    // 150×45 widget it is (135, 30, 12, 12).
    return QRect(widget.width() - 3 - m, widget.height() - 3 - m, m, m);
}

void MenuButtonItem::paint(QPainter *painter)
{
    // The button is painted first, so the arrow lands on top of it.
    NativeWidgetItem::paint(painter);
    QStyleOptionButton option;
    option.initFrom(m_button);
    option.rect = arrowRect();
    m_button->style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, painter, m_button);
}

void MenuButtonItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    NativeWidgetItem::itemChange(change, value);
    if (change == ItemSceneChange && !value.window && m_menu->isVisible())
        m_menu->hide();
}

void MenuButtonItem::popupLater(const QPoint &globalPos)
{
    // The guard drops the call if the menu is gone, and the visibility check keeps a menu that is
    // already open from popping up twice.
    const QPointer<QMenu> menu(m_menu);
    QMetaObject::invokeMethod(
        this,
        [menu, globalPos] {
            if (menu && !menu->isVisible())
                menu->popup(globalPos);
        },
        Qt::QueuedConnection);
}

void MenuButtonItem::clearActions()
{
    // Deleting an action takes it out of the menu and the group.
    const QList<QAction *> actions = m_menu->actions();
    for (QAction *action : actions)
        delete action;
}

QAction *MenuButtonItem::addEntry(const QString &text, bool checked)
{
    QAction *action = m_menu->addAction(text);
    action->setCheckable(true);
    action->setChecked(checked);
    m_group->addAction(action);
    return action;
}

bool MenuButtonItem::setButtonPixelSize(qreal size)
{
    const int pixels = int(size * DpiScale::current().y);
    // Example: size 0.4 at scale 1 truncates to 0 pixels, so the font is left as it was.
    if (pixels <= 0)
        return false;
    QFont font = m_button->font();
    font.setPixelSize(pixels);
    m_button->setFont(font);
    return true;
}

void MenuButtonItem::onButtonToggled(bool checked)
{
    // Unchecking, including the one done when the menu hides, opens nothing.
    if (!checked)
        return;
    const QSize hint = m_menu->sizeHint();
    const QPoint corner = mapToGlobal(QPointF(width(), height())).toPoint();
    // The corner is the item's bottom-right in global coordinates. Moving left by the menu's width
    // aligns the menu's right edge with the item's: corner (400, 220) with a 150-wide menu opens
    // it at (250, 220).
    popupLater(QPoint(corner.x() - hint.width(), corner.y()));
}

void MenuButtonItem::onMenuAboutToClose()
{
    // This emits toggled(false), which onButtonToggled ignores; update() repaints the button in
    // its unchecked look.
    m_button->setChecked(false);
    update();
    onMenuClosing();
}
