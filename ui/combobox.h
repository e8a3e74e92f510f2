/*
 * Declares a menu button for QML whose entries exclude each other. The entry list, the chosen
 * entry by text and by index, and the button's font size in points or in pixels are properties
 * with change signals. Both font properties announce their changes through fontPointSizeChanged,
 * so a binding on either one listens to that one signal. Toggles of the menu's actions arrive in a
 * private slot, and the base's menu-closing hook is overridden next to a menuClosed signal.
 */
#pragma once

#include "menubuttonitem.h"

#include <QStringList>

// A push button whose menu holds mutually exclusive entries; the button shows the chosen one.
class ComboBox : public MenuButtonItem
{
    Q_OBJECT
    Q_PROPERTY(QStringList items READ items WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(QString currentItem READ currentItem WRITE setCurrentItem NOTIFY currentItemChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(
        qreal fontPointSize READ fontPointSize WRITE setFontPointSize NOTIFY fontPointSizeChanged)
    Q_PROPERTY(
        qreal fontPixelSize READ fontPixelSize WRITE setFontPixelSize NOTIFY fontPointSizeChanged)

public:
    explicit ComboBox(QQuickItem *parent = nullptr);
    ~ComboBox() override;

    QStringList items() const { return m_items; }
    void setItems(const QStringList &items);
    QString currentItem() const;
    void setCurrentItem(const QString &item);
    int currentIndex() const { return m_currentIndex; }
    void setCurrentIndex(int index);
    qreal fontPointSize() const;
    void setFontPointSize(qreal size);
    qreal fontPixelSize() const;
    void setFontPixelSize(qreal size);

signals:
    void itemsChanged();
    void currentItemChanged();
    void currentIndexChanged();
    void fontPointSizeChanged();
    void menuClosed();

protected:
    void onMenuClosing() override;

private slots:
    void onActionToggled(bool checked);

private:
    void updateImplicitSize();

    QStringList m_items;
    int m_currentIndex = -1;
};
