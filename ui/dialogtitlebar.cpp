/*
 * Lays out and paints the QML dialogs' title bar and turns its mouse input into either a Close
 * click or a window drag. geometryFor works out the title and box rectangles from the bar size and
 * the font. relayout stores them on resize and whenever the box is shown or hidden. A left press
 * inside a visible box arms m_pressed, and a release inside it emits closeButtonClicked; any other
 * press goes to WindowDrag. The title is copied from the top-level window and refreshed by an
 * event filter on title changes.
 */
#include "dialogtitlebar.h"

#include "dpiscale.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

DialogTitleBar::Geometry DialogTitleBar::geometryFor(
    const QSize &barSize, const QFont &font, const DpiScale &scale)
{
    const int margin = DpiScale::scaled(scale.x, 5);
    const QFontMetrics metrics(font);

    Geometry geometry;
    QRect box = metrics.boundingRect(QString::fromLatin1(closeText));
    box.moveTo(0, 0);
    // The box is the text bounds plus one margin on each side; at factor 1 the margin is 5 px, so
    // a 50 by 15 text becomes a 60 by 25 box.
    box.setSize(box.size() + QSize(2 * margin, 2 * margin));
    const QRect bar(QPoint(0, 0), barSize);
    box.moveCenter(bar.center());
    // The box is centred vertically, then pushed right until one margin is left to the bar's edge;
    // the title runs from the left margin to just before the box, at the box's height.
    box.moveRight(bar.right() - margin);
    geometry.closeRect = box;
    geometry.textRect = QRect(QPoint(margin, box.top()), QPoint(box.left() - 1, box.bottom()));
    geometry.cornerRadius = DpiScale::scaled(scale.x, 3);
    return geometry;
}

DialogTitleBar::DialogTitleBar(QWidget *parent)
    : QWidget(parent)
{
    QFont barFont = QApplication::font();
    if (barFont.pixelSize() > 0)
        barFont.setPixelSize(int(barFont.pixelSize() * DpiScale::current().x));
    setFont(barFont);
    const QFontMetrics metrics(barFont);
    // Ascent plus line height, with a quarter more, leaves room above and below the text.
    setMinimumHeight(int((metrics.ascent() + metrics.height()) * 1.25));
    setCursor(Qt::ArrowCursor);
    // Applies only when the bar already sits inside another top-level window; the title then
    // follows that window's title changes.
    if (QWidget *w = window(); w && w != this) {
        w->installEventFilter(this);
        m_title = w->windowTitle();
    }
}

DialogTitleBar::~DialogTitleBar() = default;

void DialogTitleBar::setCloseButtonVisible(bool visible)
{
    m_closeButtonVisible = visible;
    // A hidden box cannot complete a click that was pressed before it was hidden.
    if (!visible)
        m_pressed = false;
    relayout();
}

void DialogTitleBar::relayout()
{
    const Geometry geometry = geometryFor(size(), font(), DpiScale::current());
    m_closeRect = geometry.closeRect;
    m_textRect = geometry.textRect;
    m_cornerRadius = geometry.cornerRadius;
    update();
}

bool DialogTitleBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowTitleChange && watched == window()) {
        m_title = window()->windowTitle();
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void DialogTitleBar::mousePressEvent(QMouseEvent *event)
{
    if (m_closeButtonVisible && m_closeRect.contains(event->position().toPoint())) {
        if (event->button() == Qt::LeftButton)
            m_pressed = true;
        // A press on the box never starts a drag, whatever the button.
        return;
    }
    if (!m_drag.press(this, event))
        QWidget::mousePressEvent(event);
}

void DialogTitleBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drag.move(this, event))
        QWidget::mouseMoveEvent(event);
}

void DialogTitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    // A release that ends a drag is consumed before the box is checked.
    if (m_drag.release(event))
        return;
    // The press and the release must both fall inside the box, with the left button.
    if (m_pressed && m_closeButtonVisible && event->button() == Qt::LeftButton
        && m_closeRect.contains(event->position().toPoint())) {
        m_pressed = false;
        emit closeButtonClicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void DialogTitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setFont(font());
    painter.setPen(Qt::white);
    const QString shown
        = painter.fontMetrics().elidedText(m_title, Qt::ElideRight, m_textRect.width());
    painter.drawText(m_textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (!m_closeButtonVisible)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(m_closeRect, m_cornerRadius, m_cornerRadius);
    painter.drawText(m_closeRect, Qt::AlignCenter, QString::fromLatin1(closeText));
}

void DialogTitleBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}
