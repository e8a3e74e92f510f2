#pragma once

// The QML item that shows one book: it owns an EBook, opens the file its fileName names, paints
// the current page image and hands hover and key input to the document kit.

#include <QBasicTimer>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>

class EBook;

class EBookItem : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QObject *book READ book NOTIFY bookChanged)
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY fileNameChanged)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    // Follows the open book: a constant would keep the answer of the empty item.
    Q_PROPERTY(bool isPDF READ isPDF NOTIFY fileNameChanged)

public:
    explicit EBookItem(QQuickItem *parent = nullptr);
    ~EBookItem() override;

    QObject *book() const;
    EBook *eBook() const;
    QString fileName() const;
    void setFileName(const QString &fileName);
    QString source() const;
    void setSource(const QString &source);
    bool isPDF() const;

    void paint(QPainter *painter) override;

public slots:
    void repaint();
    void errorListChanged();
    void onCursorRequest(Qt::CursorShape shape);
    void onToolTipRequest(const QString &text);

signals:
    void loadError();
    void bookChanged();
    void fileNameChanged();
    void sourceChanged();
    void error(const QString &errorMessage);
    void zoomInRequest();
    void zoomOutRequest();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void timerEvent(QTimerEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void hoverEnterEvent(QHoverEvent *event) override;
    void hoverMoveEvent(QHoverEvent *event) override;
    void hoverLeaveEvent(QHoverEvent *event) override;

private:
    double scaleFactor() const;
    void handleKey(QKeyEvent *event, int type);
    void handleHover(QHoverEvent *event, int type);

    // Deleted later: a book may be let go from inside one of its own signals.
    QPointer<EBook> m_book;
    QRectF m_geometry;
    QString m_fileName;
    QString m_source;
    QBasicTimer m_resizeTimer;
};

// Registers the reader's QML types under "com.vellox.ebook" 1.0.
void registerEBookQmlTypes();
