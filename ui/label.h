#pragma once

#include "nativewidgetitem.h"

#include <QColor>

class QLabel;

// A native text label as a QML item. With externalLinkOpen, web and mail addresses in the text
// become links that open through the program's link opener; a click elsewhere on the label is
// announced as clicked().
class Label : public NativeWidgetItem
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool wordWrap READ wordWrap WRITE setWordWrap NOTIFY wordWrapChanged)
    Q_PROPERTY(qreal fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(bool externalLinkOpen READ externalLinkOpen WRITE setExternalLinkOpen NOTIFY
            externalLinkOpenChanged)
    // The height that the text takes at the label's width (wrapped when wordWrap is set).
    Q_PROPERTY(qreal contentHeight READ contentHeight NOTIFY contentHeightChanged)

public:
    explicit Label(QQuickItem *parent = nullptr);
    ~Label() override;

    // The label text for a given outside text: line feeds become blanks; with links, the text is
    // escaped as HTML and every http, https or mailto address becomes a link to itself.
    static QString convertText(const QString &text, bool withLinks);

    QString text() const;
    void setText(const QString &text);
    QColor color() const;
    void setColor(const QColor &color);
    bool wordWrap() const;
    void setWordWrap(bool wrap);
    qreal fontSize() const;
    void setFontSize(qreal size);
    bool externalLinkOpen() const;
    void setExternalLinkOpen(bool open);
    qreal contentHeight() const { return m_contentHeight; }

    QLabel *label() const { return m_label; }

signals:
    void textChanged();
    void colorChanged();
    void wordWrapChanged();
    void fontSizeChanged();
    void externalLinkOpenChanged();
    void contentHeightChanged();
    // A press and release of the left button in place that opened no link.
    void clicked();

protected:
    void componentComplete() override;
    QSize widgetSize(const QSizeF &itemSize) const override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void applyColor();
    void updateImplicitSize();
    void updateContentHeight();

    QLabel *m_label = nullptr;
    QColor m_color = Qt::black;
    bool m_externalLinkOpen = false;
    QString m_givenText;
    bool m_textLinked = false; // the shown text was converted with links
    qreal m_contentHeight = 0;
    QPointF m_pressPosition;
    bool m_linkOpened = false; // by the press and release under way
};
