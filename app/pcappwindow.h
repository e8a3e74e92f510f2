#pragma once

#include <QPointer>
#include <QQuickWidget>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QWidget>

class DeviceLibraryItem;
class DigitalLibrary;
class QCloseEvent;
class QNetworkReply;
class QUrl;
class QResizeEvent;

// The program's one top-level window. It hosts the QML user interface ("qrc:/QML/AppWindow.qml")
// and is that interface's "ui" object; it watches the application-wide Delete and F5 keys,
// follows the network's reachability and owns the two ends of a run: closing and signing out.
class PCAppWindow : public QWidget
{
    Q_OBJECT

    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(
        QString statusMessage READ statusMessage WRITE setStatusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(
        QString eBookFileName READ eBookFileName WRITE setEBookFileName NOTIFY eBookFileNameChanged)
    Q_PROPERTY(QString eBookID READ eBookID NOTIFY eBookIDChanged)
    Q_PROPERTY(int currentTabIndex READ currentTabIndex NOTIFY currentTabChanged)
    Q_PROPERTY(QString currentTabName READ currentTabName NOTIFY currentTabChanged)
    Q_PROPERTY(bool checkNetworkStatus READ checkNetworkStatus NOTIFY networkStatusChanged)

public:
    explicit PCAppWindow(QWidget *parent = nullptr);
    ~PCAppWindow() override;

    // The window, or null before it is built and after it is gone.
    static PCAppWindow *instance();

    QQuickWidget *view() const;

    // The reader's adaptor: published to QML as "eReaderManager", told to stop its downloads at
    // the close and to remove the program's books at sign-out. Not owned.
    void setEReaderManager(QObject *adaptor);

    QString version() const;
    QString statusMessage() const;
    void setStatusMessage(const QString &message);
    QString eBookFileName() const;
    void setEBookFileName(const QString &fileName);
    QString eBookID() const;
    int currentTabIndex() const;
    QString currentTabName() const;
    bool checkNetworkStatus() const;

    // The messages shown in this run, each once, in the order first shown; the message centre
    // marks them read when it closes.
    QStringList shownMessageIds() const;

    // Deployment settings: the maker's online help site, and the nature whose libraries name
    // their regions provinces rather than states. The help site is the web address of
    // "Help/onlineHelpUrl" in the library's settings when there is one, else the built-in one
    // (which the setter changes).
    static QString onlineHelpUrl();
    static void setOnlineHelpUrl(const QString &url);
    static QString provinceNatureName();
    static void setProvinceNatureName(const QString &natureName);

    // ---- the QML interface ------------------------------------------------------------------
    Q_INVOKABLE bool showMessageCenterDialog(const QString &currentTabName);
    Q_INVOKABLE bool showMessageCenterDialog();
    Q_INVOKABLE void showMessage(const QString &title, const QString &message);
    Q_INVOKABLE bool showBookmarkMessage(const QString &title, const QString &message);
    Q_INVOKABLE void showAboutDialog();
    Q_INVOKABLE void showCountDownDialog();
    Q_INVOKABLE bool showMessageDescriptionDialog(const QString &messageId, const QString &title,
        const QString &description, const QVariantList &properties);
    Q_INVOKABLE bool showAccountProfileDialog();
    Q_INVOKABLE bool showThankYouDialog(const QString &context);
    Q_INVOKABLE bool showThankYouDialog();
    Q_INVOKABLE bool showEnableEmailNotification();
    Q_INVOKABLE void openUrl(const QString &url);
    Q_INVOKABLE QString fileContents(const QString &fileName);
    Q_INVOKABLE void eraseLoginInformationAndRestart();
    Q_INVOKABLE QString contextMenu(const QStringList &options);
    Q_INVOKABLE bool closeAllChildWindows();
    Q_INVOKABLE bool isNetworkAvailable();
    Q_INVOKABLE QString milliSecondsToHHMMSS(const QString &milliseconds);
    Q_INVOKABLE void setCursor(QObject *object, const QString &shape);
    Q_INVOKABLE void requestTab(const QString &tabName);
    Q_INVOKABLE void crashApplication();
    Q_INVOKABLE void clearEBookFileName();
    Q_INVOKABLE void setCurrentTab(int index, const QString &name);

    // ---- opening books and links ------------------------------------------------------------
    Q_INVOKABLE bool openBookForReading(QString bookId);
    Q_INVOKABLE void markBookForReopen(const QString &bookId);
    Q_INVOKABLE void invokeLoadBookmarks(const QString &bookId, QObject *eBookItemObject);
    Q_INVOKABLE void loadBookmarks(
        const QString &bookId, QObject *eBookItem, bool askLastReadPostionQuestion = false);
    Q_INVOKABLE void syncBookmarks(const QString &bookId, QObject *eBookItem);
    Q_INVOKABLE bool openBookForListening(const QString &givenBookId);
    Q_INVOKABLE void showAgeRestrictionErrorDialog(const QString &bookTitle);
    // The detail dialog reloads the bookmarks without moving the reader.
    void setReloadBookmarksOnly(bool only);
    bool askSwitchToLastReadPosition();
    // The library item of the open book, looked up afresh: null when no book is open or its item
    // has left the library.
    DeviceLibraryItem *currentLibraryItem() const;
    // Where the web sign-in may send the card number and PIN: https, or http on the loopback.
    static bool isSafeSignInAddress(const QUrl &url);

    // The reader's dialogs over the open book's item (an EBookItem); true when accepted.
    Q_INVOKABLE bool showAddBookmarkDialog(QObject *eBookItem);
    Q_INVOKABLE bool showEditBookmarkDialog(QObject *eBookItem, int index);
    Q_INVOKABLE bool showSearchEBookDialog(QObject *eBookItem);
    Q_INVOKABLE bool showEBookDetailsDialog(const QString &bookId, QObject *eBookItem);

    // ---- catalogue book dialogs ---------------------------------------------------------------
    // The catalogue book's details, shown without blocking; false (and a message) when offline.
    Q_INVOKABLE bool showBookDetailsDialog(const QString &bookId, const QString &viewType);
    Q_INVOKABLE bool showBookDetailsDialog(const QString &bookId);
    // The patron's vote on a book; true when the dialog ended accepted.
    Q_INVOKABLE bool showRatingDialog(
        const QString &bookId, int ratingCount, int numberOfVotes, int personalVotes);
    // The size line of the details dialogs for a byte count sent as text (ui/filesize.h).
    Q_INVOKABLE QString formatFileSize(const QString &bytes) const;

signals:
    void statusMessageChanged();
    void tabRequested(const QString &tabName);
    void eBookFileNameChanged();
    void eBookIDChanged();
    void closeEBookRequest();
    void currentTabChanged();
    void networkStatusChanged();

public slots:
    void onNetworkAvailable();
    void onNetworkNotAvailable();
    void onPrepareQMLViewRequest(QQuickWidget *qmlView);
    void onApplicationMessageReceived(const QString &message);
    void slotUpdateIsAvailable();
    void onQmlLoadStatusChanged(QQuickWidget::Status status);
    void openLastBook();
    void networkCallFinished();
    void networkCallFinishedToOpenBook();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void setEBookID(const QString &id);
    void fitRootObject();
    void refreshPatronLists();
    static bool textInputHasFocus();
    QUrl webSignInUrl() const;
    void audiobookSignInFailed();
    static void showOfflineMessage();

    struct Private;
    Private *d;
};
