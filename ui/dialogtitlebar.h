#pragma once

#include "windowdrag.h"

#include <QRect>
#include <QWidget>

struct DpiScale;

// The painted title bar of the QML dialogs: the window's title in white on black and a "Close"
// box with curved corners. Dragging the bar outside the box moves the window.
class DialogTitleBar : public QWidget
{
    Q_OBJECT
public:
    // Text of the box; it also sizes the box.
    static constexpr const char *closeText = "  Close  ";

    struct Geometry
    {
        QRect textRect;
        QRect closeRect;
        int cornerRadius = 0;
    };
    // Where the title and the box go in a bar of the given size.
    static Geometry geometryFor(const QSize &barSize, const QFont &font, const DpiScale &scale);

    explicit DialogTitleBar(QWidget *parent);
    ~DialogTitleBar() override;

    QString title() const { return m_title; }
    QRect textRect() const { return m_textRect; }
    QRect closeRect() const { return m_closeRect; }
    bool isPressed() const { return m_pressed; }
    bool isDragging() const { return m_drag.isDragging(); }

    bool closeButtonVisible() const { return m_closeButtonVisible; }
    void setCloseButtonVisible(bool visible);

signals:
    void closeButtonClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    QString m_title;
    QRect m_textRect;
    QRect m_closeRect;
    int m_cornerRadius = 0;
    bool m_pressed = false;
    bool m_closeButtonVisible = true;
    WindowDrag m_drag;
};
