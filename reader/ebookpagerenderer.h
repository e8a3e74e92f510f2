#pragma once

// The renderer side of one open book: the kit's renderer, the surface it draws into, and the
// current, previous and next page images.

#include "dpdoc.h"

#include <QBasicTimer>
#include <QImage>
#include <QObject>
#include <QSize>

class EBook;

// Drawing surface lent to the kit: an RGB888 image that the kit fills in its own byte order, so
// the finished image is handed on as it is.
class RenderSurface : public dpdoc::Surface
{
public:
    int getInterfaceID() override { return dp::IID_Surface; }
    void *getOptionalInterface(const char *name) override;
    int getSurfaceKind() override { return 0; }
    int getPixelLayout() override { return dpdoc::PL_RGB; }
    unsigned char *getTransferMap(int) override { return nullptr; }
    unsigned char *getDitheringClipMap(int) override { return nullptr; }
    int getDitheringDepth(int) override { return 0; }
    unsigned char *checkOut(int x, int y, int width, int height, int *stride) override;
    void checkIn(unsigned char *) override { }

    QSize size = QSize(-1, -1);
    QImage image;
};

class EBookPageRenderer : public QObject, public dpdoc::RendererClient
{
public:
    enum RepaintFlag { Previous = 1, Current = 2, Next = 4, DropNeighbours = 8 };

    // Surfaces are bounded so that zooming cannot exhaust memory.
    static constexpr int kMaxSurfaceSide = 8192;
    static constexpr qint64 kMaxSurfacePixels = 32LL * 1024 * 1024;

    explicit EBookPageRenderer(EBook *book);
    ~EBookPageRenderer() override;

    dpdoc::Renderer *kitRenderer() const { return m_renderer; }

    void resize(double width, double height);
    double width() const { return m_width; }
    double height() const { return m_height; }
    void repaint(int flags);
    QImage currentImage() const { return m_current; }
    QImage previousImage() const { return m_previous; }
    QImage nextImage() const { return m_next; }

    bool nextPage();
    bool previousPage();
    bool firstPage();
    bool lastPage();
    void setPosition(double position);
    void setLocation(const QString &bookmark);
    void setReadingPosition(double fraction);
    double position() const;
    QString location() const;
    double readingPosition() const;
    double lastPosition() const;
    double positionOf(const QString &bookmark) const;
    QString bookmarkAt(double position) const;
    QString bookmarkLocation() const;
    bool isOnScreen(const QString &bookmark) const;
    QString snippetAt(const QString &bookmark) const;
    double fontSize() const;
    bool increaseFontSize();
    bool decreaseFontSize();
    bool setFontSize(double size);

    static double clampFontSize(double size);
    static Qt::CursorShape cursorForKind(int kind);

    // dpdoc::RendererClient
    int getInterfaceID() override { return dp::IID_RendererClient; }
    void *getOptionalInterface(const char *name) override;
    int getInterfaceVersion() override { return 1; }
    double getScreenResolution() override;
    void reportContentArea(double, double, double, double) override { }
    void navigateToURL(const dp::String &url) override;
    void reportMouseLocationInfo(const dpdoc::MouseLocationInfo &info) override;
    void requestRepaint(int, int, int, int) override { repaint(Current); }
    void reportAppearanceChange() override { repaint(Current); }
    void reportDocumentSizeChange(int) override { repaint(Current); }
    void reportRendererError(const dp::String &error) override;
    void finishedPainting() override { }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    dpdoc::Document *document() const;
    bool isPdf() const;
    void moveSteps();
    void emitPositionSignals();
    bool stepFontSize(double factor);
    // Where in the text from l to z its first whole word begins, judged with the text from the
    // page position before onwards; the text's length when none does.
    qsizetype firstWordStart(const dp::ref<dpdoc::Location> &l, const dp::ref<dpdoc::Location> &z,
        double before, const QString &text) const;
    void paintInto(QImage *target);

    EBook *m_book;
    RenderSurface m_surface;
    dpdoc::Renderer *m_renderer = nullptr;
    double m_width = -1.0;
    double m_height = -1.0;
    QBasicTimer m_repaintTimer;
    QImage m_current;
    QImage m_previous;
    QImage m_next;
};
