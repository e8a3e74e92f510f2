#pragma once

// One open EPUB or PDF book as the reader's QML sees it: opening and closing through the
// document kit, the kit's document client, the page images of the renderer and the per-book
// settings.

#include "dpdoc.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

class DeviceManager;
class EBookDocumentClient;
class EBookBookmarksModel;
class EBookPageRenderer;
class EBookSearchModel;
class EBookTOCModel;

class EBook : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Format format READ format)
    Q_PROPERTY(LoadState loadState READ loadState NOTIFY loadStateChanged)
    Q_PROPERTY(QString title READ title NOTIFY loadStateChanged)
    Q_PROPERTY(qreal pageWidth READ pageWidth NOTIFY pageWidthChanged)
    Q_PROPERTY(qreal pageHeight READ pageHeight NOTIFY pageHeightChanged)
    Q_PROPERTY(QStringList errorList READ errorList NOTIFY errorListChanged)
    Q_PROPERTY(qreal position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(qreal readingPosition READ readingPosition WRITE setReadingPosition NOTIFY
            readingPositionChanged)
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY locationChanged)
    Q_PROPERTY(QString chapter READ chapter NOTIFY locationChanged)
    Q_PROPERTY(QString snippet READ snippet NOTIFY locationChanged)
    Q_PROPERTY(QObject *toc READ toc CONSTANT)
    Q_PROPERTY(QObject *bookmarks READ bookmarks CONSTANT)
    Q_PROPERTY(QObject *searchEngine READ searchEngine CONSTANT)
    Q_PROPERTY(int activeBookmarkIndex READ activeBookmarkIndex NOTIFY activeBookmarkIndexChanged)
    Q_PROPERTY(QImage pageImage READ pageImage NOTIFY pageImageChanged)
    Q_PROPERTY(QImage previousPageImage READ previousPageImage NOTIFY pageImageChanged)
    Q_PROPERTY(QImage nextPageImage READ nextPageImage NOTIFY pageImageChanged)

public:
    enum LoadState { NoLoadState = -1, Initial = 0, Incomplete = 1, Complete = 2, Error = 3 };
    Q_ENUM(LoadState)
    enum Format { NoFormat = 0, EPUBFormat = 1, PDFFormat = 2 };
    Q_ENUM(Format)

    explicit EBook(QObject *parent = nullptr);
    ~EBook() override;

    Format format() const;
    LoadState loadState() const;
    QString title() const;
    qreal pageWidth() const;
    qreal pageHeight() const;
    QStringList errorList() const;
    qreal position() const;
    void setPosition(qreal position);
    qreal readingPosition() const;
    void setReadingPosition(qreal fraction);
    QString location() const;
    void setLocation(const QString &location);
    QString chapter() const;
    QString snippet() const;
    int activeBookmarkIndex() const;
    QObject *toc() const;
    QObject *bookmarks() const;
    QObject *searchEngine() const;
    EBookTOCModel *tocModel() const;
    EBookBookmarksModel *bookmarksModel() const;
    EBookSearchModel *searchModel() const;
    QImage pageImage() const;
    QImage previousPageImage() const;
    QImage nextPageImage() const;

    Q_INVOKABLE bool load(const QString &fileName);
    Q_INVOKABLE bool close();
    Q_INVOKABLE void resizePage(qreal width, qreal height);
    Q_INVOKABLE bool firstPage();
    Q_INVOKABLE bool lastPage();
    Q_INVOKABLE bool increaseFontSize();
    Q_INVOKABLE bool decreaseFontSize();
    Q_INVOKABLE void setLastReadFontSize(const QString &bookId);
    Q_INVOKABLE void getLastReadFontSize(const QString &bookId);
    Q_INVOKABLE void setLastReadZoomLevel(const QString &bookId, double zoomLevel);
    Q_INVOKABLE double getLastReadZoomLevel(const QString &bookId);
    Q_INVOKABLE double lastPositon() const;
    // The page a patron counts at a page position: the first page is 1 (at position 0), and the
    // book's end lies on its last page. Positions themselves count from 0.
    Q_INVOKABLE int pageNumber(double position) const;
    Q_INVOKABLE double readingPositionAt(const QString &location) const;
    Q_INVOKABLE QString bookmarkStringAt(double position) const;
    Q_INVOKABLE QString chapterAt(const QString &location) const;
    Q_INVOKABLE QString snippetAt(const QString &location) const;
    // Where a bookmark made now goes: the middle of the screen (its start for a PDF).
    Q_INVOKABLE QString currentBookmarkLocation() const;

    dpdoc::Document *document() const;
    dpdoc::Renderer *kitRenderer() const;
    void handleEvent(dpdoc::Event *event);
    void ensurePreviousPageImage();
    void ensureNextPageImage();
    void refitPdfPage();
    EBookPageRenderer *pageRenderer() const;

    // The device list the open sequence consults; the process-wide manager unless set (tests).
    void setDeviceManager(DeviceManager *manager);

    // A per-book value ("vellox-PC") in the book's record of this PC's library: the first item
    // whose "documentID" is the book id. Empty, and not written, when no item carries the id.
    static QString bookValue(const QString &bookId, const QString &key);
    static void setBookValue(const QString &bookId, const QString &key, const QString &value);

public slots:
    bool nextPage();
    bool previousPage();
    void updateCurrentPage();
    void onLastReadPositionChanged();

signals:
    void aboutToClose();
    void pageWidthChanged();
    void pageHeightChanged();
    void documentError(const QString &msg);
    void renderError(const QString &msg);
    void errorListChanged();
    void requestPassword(QString *password);
    void loadStateChanged();
    void positionChanged();
    void locationChanged();
    void pageImageChanged();
    void readingPositionChanged();
    void activeBookmarkIndexChanged();
    void cursorRequest(Qt::CursorShape cursor);
    void toolTipRequest(const QString &toolTip);

private:
    friend class EBookDocumentClient;
    bool loadDocument(const QString &fileName);

    // The book's state and the kit's client interface; private to the book.
    EBookDocumentClient *d;
    DeviceManager *m_deviceManager = nullptr;
};
