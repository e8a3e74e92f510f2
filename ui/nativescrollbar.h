#pragma once

#include "nativewidgetitem.h"

class QScrollBar;

// The system's own vertical scroll bar as a QML item. It can be bound to another scroll bar
// (a text browser's), whose value then follows it both ways.
class NativeScrollBar : public NativeWidgetItem
{
    Q_OBJECT
    Q_PROPERTY(
        QObject *proxyScrollBar READ proxyScrollBar WRITE setProxyScrollBar NOTIFY proxyChanged)
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum NOTIFY minimumChanged)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum NOTIFY maximumChanged)
    Q_PROPERTY(int pageSize READ pageSize WRITE setPageSize NOTIFY pageSizeChanged)
    Q_PROPERTY(int stepSize READ stepSize WRITE setStepSize NOTIFY stepSizeChanged)

public:
    explicit NativeScrollBar(QQuickItem *parent = nullptr);
    ~NativeScrollBar() override;

    // Registers the type in "com.vellox.ui"; the main window does this when it is built.
    static void registerType();

    QObject *proxyScrollBar() const;
    void setProxyScrollBar(QObject *bar);
    int value() const;
    void setValue(int value);
    int minimum() const;
    void setMinimum(int minimum);
    int maximum() const;
    void setMaximum(int maximum);
    int pageSize() const;
    void setPageSize(int pageSize);
    int stepSize() const;
    void setStepSize(int stepSize);

    QScrollBar *scrollBar() const { return m_scrollBar; }

public slots:
    void setRange(int minimum, int maximum);
    void onValueChanged(int value);

signals:
    void proxyChanged();
    void valueChanged();
    void minimumChanged();
    void maximumChanged();
    void pageSizeChanged();
    void stepSizeChanged();
    // The bar moved for any reason but a write of value: the user, or a bound bar.
    void scrollRequest(int v);

protected:
    QSize widgetSize(const QSizeF &itemSize) const override;

private:
    QPointer<QScrollBar> m_proxyScrollBar;
    QScrollBar *m_scrollBar = nullptr;
    bool m_settingValue = false;
};
