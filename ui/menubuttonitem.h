#pragma once

#include "nativewidgetitem.h"

#include <QPointer>

class QAction;
class QActionGroup;
class QMenu;
class QPushButton;

// A push button with a down arrow that opens a menu of checkable entries right-aligned under
// it: the shared part of ComboBox and FilterBox. The menu always opens from the event loop.
class MenuButtonItem : public NativeWidgetItem
{
    Q_OBJECT
public:
    MenuButtonItem(const QString &caption, QQuickItem *parent);
    ~MenuButtonItem() override;

    QPushButton *button() const { return m_button; }
    QMenu *menu() const { return m_menu; }
    QActionGroup *group() const { return m_group; }

    void paint(QPainter *painter) override;

    // The style sheet of the buttons (":/Button.css"), read once it is found.
    static QString styleSheet();
    // The arrow's square, in widget pixels.
    QRect arrowRect() const;

protected:
    QSize widgetSize(const QSizeF &itemSize) const override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    // Opens the menu at a global position from the event loop.
    void popupLater(const QPoint &globalPos);
    // Deletes every action of the menu (and so of the group).
    void clearActions();
    // A checkable entry at the end of the menu and of the group.
    QAction *addEntry(const QString &text, bool checked);
    // The button's font at `size` logical pixels; false, with the font as it was, where that
    // comes to no whole pixel.
    bool setButtonPixelSize(qreal size);
    virtual void onMenuClosing() { }

private slots:
    void onButtonToggled(bool checked);
    void onMenuAboutToClose();

private:
    QPushButton *m_button = nullptr;
    QMenu *m_menu = nullptr;
    QActionGroup *m_group = nullptr;
};
