/*
 * Wraps a vertical QScrollBar as a QML item whose properties read and write the widget directly.
 * Its width stays at the bar's size hint, while its height follows the item. A bound proxy bar is
 * linked value to value both ways, and its range follows into this bar. Moves that do not come
 * from a write of value are reported through scrollRequest; m_settingValue tells the two apart.
 */
#include "nativescrollbar.h"

#include "dpiscale.h"
#include "uibase.h"

#include <QScrollBar>

NativeScrollBar::NativeScrollBar(QQuickItem *parent)
    : NativeWidgetItem(parent)
    , m_scrollBar(new QScrollBar(Qt::Vertical))
{
    m_scrollBar->setObjectName(QStringLiteral("nativeScrollBar"));
    connect(m_scrollBar, &QScrollBar::valueChanged, this, &NativeScrollBar::onValueChanged);
    // The widget is only painted into the item, so each change needs a repaint.
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this] { update(); });
    connect(m_scrollBar, &QScrollBar::rangeChanged, this, [this] { update(); });
    // The implicit width is in logical pixels: a hint of 17 at scale 1.25 gives 13.6.
    setImplicitWidth(m_scrollBar->sizeHint().width() / DpiScale::current().x);
    setWidget(m_scrollBar);
}

NativeScrollBar::~NativeScrollBar() = default;

void NativeScrollBar::registerType()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    UIBase::registerType<NativeScrollBar>("NativeScrollBar");
}

QSize NativeScrollBar::widgetSize(const QSizeF &itemSize) const
{
    // The width stays at the hint in widget pixels, whatever the item's width.
    return QSize(m_scrollBar->sizeHint().width(), int(itemSize.height() * DpiScale::current().y));
}

QObject *NativeScrollBar::proxyScrollBar() const
{
    return m_proxyScrollBar;
}

void NativeScrollBar::setProxyScrollBar(QObject *object)
{
    auto *bar = qobject_cast<QScrollBar *>(object);
    // A null object or a non-scroll-bar leaves the current binding in place.
    if (!bar || bar == m_proxyScrollBar || bar == m_scrollBar)
        return;
    if (m_proxyScrollBar) {
        // Every connection between the old proxy and this item or its bar is cut, so the old proxy
        // no longer drives it.
        disconnect(m_proxyScrollBar, nullptr, m_scrollBar, nullptr);
        disconnect(m_scrollBar, nullptr, m_proxyScrollBar, nullptr);
        disconnect(m_proxyScrollBar, nullptr, this, nullptr);
    }
    m_proxyScrollBar = bar;
    // QAbstractSlider emits valueChanged only when the value really changes, so the two-way link
    // settles after one round.
    connect(m_scrollBar, &QScrollBar::valueChanged, bar, &QScrollBar::setValue);
    connect(bar, &QScrollBar::valueChanged, m_scrollBar, &QScrollBar::setValue);
    connect(bar, &QScrollBar::rangeChanged, this, &NativeScrollBar::setRange);
    m_scrollBar->setMinimum(bar->minimum());
    m_scrollBar->setMaximum(bar->maximum());
    m_scrollBar->setPageStep(bar->pageStep());
    emit proxyChanged();
}

int NativeScrollBar::value() const
{
    return m_scrollBar->value();
}

void NativeScrollBar::setValue(int value)
{
    // onValueChanged runs synchronously inside setValue; the flag keeps this write from being
    // reported as scrollRequest.
    m_settingValue = true;
    m_scrollBar->setValue(value);
    emit valueChanged();
    m_settingValue = false;
}

int NativeScrollBar::minimum() const
{
    return m_scrollBar->minimum();
}

void NativeScrollBar::setMinimum(int minimum)
{
    m_scrollBar->setMinimum(minimum);
    emit minimumChanged();
}

int NativeScrollBar::maximum() const
{
    return m_scrollBar->maximum();
}

void NativeScrollBar::setMaximum(int maximum)
{
    m_scrollBar->setMaximum(maximum);
    emit maximumChanged();
}

int NativeScrollBar::pageSize() const
{
    return m_scrollBar->pageStep();
}

void NativeScrollBar::setPageSize(int pageSize)
{
    m_scrollBar->setPageStep(pageSize);
    emit pageSizeChanged();
}

int NativeScrollBar::stepSize() const
{
    return m_scrollBar->singleStep();
}

void NativeScrollBar::setStepSize(int stepSize)
{
    m_scrollBar->setSingleStep(stepSize);
    emit stepSizeChanged();
}

void NativeScrollBar::setRange(int minimum, int maximum)
{
    m_scrollBar->setMinimum(minimum);
    emit minimumChanged();
    m_scrollBar->setMaximum(maximum);
    emit maximumChanged();
    // rangeChanged carries only the minimum and maximum, so the page step is copied from the proxy
    // again here.
    if (m_proxyScrollBar)
        m_scrollBar->setPageStep(m_proxyScrollBar->pageStep());
}

void NativeScrollBar::onValueChanged(int value)
{
    if (!m_settingValue)
        emit scrollRequest(value);
}
