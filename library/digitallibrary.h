#pragma once

#include "blockingactions.h"
#include "pinstore.h"
#include "servicerecords.h"

#include <QDateTime>
#include <QDir>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class Category;
class Channels;
class MyBooks;
class SearchModel;
class QSettings;
struct LendingSlots;
Q_MOC_INCLUDE("mybooks.h")

// The library account of the process: the chosen library and its nature, the signed-in patron,
// the tokens every service call carries, the per-user data folder with "DigitalLibrary.ini", and
// the entry to the catalogue and patron-list models. QML sees it as "digitalLibrary".
class DigitalLibrary : public QObject
{
    Q_OBJECT

    Q_PROPERTY(bool autoSaveLogin READ autoSaveLogin CONSTANT)
    Q_PROPERTY(bool loggedIn READ isSignedIn NOTIFY patronInfoChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY patronInfoChanged)
    Q_PROPERTY(QString authenticatedUserName READ authenticatedUserName NOTIFY patronInfoChanged)
    Q_PROPERTY(QString patronToken READ patronToken NOTIFY patronInfoChanged)
    Q_PROPERTY(QString libraryID READ libraryID NOTIFY libraryInfoChanged)
    Q_PROPERTY(QString libraryToken READ libraryToken NOTIFY libraryInfoChanged)
    Q_PROPERTY(QString token READ token NOTIFY patronInfoChanged)
    Q_PROPERTY(bool hasLogoImage READ hasLogoImage NOTIFY libraryInfoChanged)
    Q_PROPERTY(QString logoImageURL READ logoImageURL NOTIFY libraryInfoChanged)
    Q_PROPERTY(QString libraryUrl READ libraryUrl NOTIFY libraryInfoChanged)
    Q_PROPERTY(QString libraryUrlName READ libraryUrlName NOTIFY libraryInfoChanged)
    Q_PROPERTY(QString librarySupportUrl READ librarySupportUrl NOTIFY libraryInfoChanged)
    Q_PROPERTY(QString librarySupportEMail READ librarySupportEMail NOTIFY libraryInfoChanged)
    Q_PROPERTY(QString id READ libraryID NOTIFY libraryInfoChanged)
    Q_PROPERTY(QString name READ name NOTIFY libraryInfoChanged)
    Q_PROPERTY(QString state READ state NOTIFY libraryInfoChanged)
    Q_PROPERTY(QString city READ city NOTIFY libraryInfoChanged)
    Q_PROPERTY(QString countryCode READ countryCode NOTIFY libraryInfoChanged)
    Q_PROPERTY(QString countryName READ countryName NOTIFY libraryInfoChanged)
    Q_PROPERTY(int maxHeldDocuments READ maxHeldDocuments NOTIFY libraryInfoChanged)
    Q_PROPERTY(int maxHoldReservationTime READ maxHoldReservationTime NOTIFY libraryInfoChanged)
    Q_PROPERTY(int maxLoanTime READ maxLoanTime NOTIFY libraryInfoChanged)
    Q_PROPERTY(int maxReservationTime READ maxHoldReservationTime NOTIFY libraryInfoChanged)
    Q_PROPERTY(int maxLoanedDocuments READ maxLoanedDocuments NOTIFY libraryInfoChanged)
    Q_PROPERTY(QString twitterFeedID READ twitterFeedID NOTIFY libraryInfoChanged)
    Q_PROPERTY(bool requiresPatronPin READ requiresPatronPin NOTIFY libraryInfoChanged)
    Q_PROPERTY(bool requiresPatronPassword READ requiresPatronPin NOTIFY libraryInfoChanged)
    Q_PROPERTY(bool isAllowDocumentSale READ isAllowDocumentSale NOTIFY libraryInfoChanged)
    Q_PROPERTY(
        bool isAllowGlobalCatalogSearch READ isAllowGlobalCatalogSearch NOTIFY libraryInfoChanged)
    Q_PROPERTY(bool isAllowPhysicalDocumentSearch READ isAllowPhysicalDocumentSearch NOTIFY
            libraryInfoChanged)
    Q_PROPERTY(QDateTime creationDate READ creationDate NOTIFY libraryInfoChanged)
    Q_PROPERTY(int creationYear READ creationYear NOTIFY libraryInfoChanged)
    Q_PROPERTY(int numberOfVotes READ numberOfVotes NOTIFY bookRated)
    Q_PROPERTY(int ratingCount READ ratingCount NOTIFY bookRated)
    Q_PROPERTY(QString natureName READ natureName WRITE setNatureName NOTIFY natureNameChanged)
    Q_PROPERTY(bool isEmailVerified READ isEmailVerified NOTIFY userInfoChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY userInfoChanged)
    Q_PROPERTY(bool notificatonStatus READ notificatonStatus NOTIFY userInfoChanged)
    Q_PROPERTY(bool isUserNotified READ isUserNotified NOTIFY userInfoChanged)
    Q_PROPERTY(QString notificationEmail READ notificationEmail NOTIFY userInfoChanged)
    Q_PROPERTY(QObject *channels READ channelsObject CONSTANT)
    Q_PROPERTY(QObject *rootCategory READ rootCategoryObject CONSTANT)
    Q_PROPERTY(QObject *searchEngine READ searchEngineObject CONSTANT)
    Q_PROPERTY(QObject *myBooks READ myBooksObject CONSTANT)

public:
    // The program's one account; built on first use, after the application object carries its
    // "CacheDirectoryName".
    static DigitalLibrary *instance();

    // The program uses instance(); tests build accounts of their own.
    DigitalLibrary();
    ~DigitalLibrary() override;

    // Deployment settings: the nature used while nothing else is known, and the firm's key of
    // the company whose natures the sign-in dialog offers.
    static QString defaultNatureId();
    static void setDefaultNatureId(const QString &natureId);
    static QString companyKey();
    static void setCompanyKey(const QString &key);

    // Where the key of the saved PIN may live; read when an account is built.
    static void setPinKeyStorage(PinStore::KeyStorage storage);
    // Seconds that must pass between two accepted refresh() calls.
    static void setRefreshInterval(int seconds);

    QDir dataDirectory() const;
    QSettings *settings() const;
    static int pageSize() { return 25; }
    bool isSignedIn() const;
    QString serviceLocation() const;
    QStringList shelvesSearchSources() const;
    QStringList categoriesSearchSources() const;
    QStringList searchSearchSources() const;
    QStringList vaultSearchSources() const;
    void clearCategoriesFilter();

    void clearLogin();
    bool hasSavedLogin() const;
    QString password() const;
    void setNatureName(const QString &natureName);
    void setAutoSaveLogin(bool autoSave);
    bool requestCompany(const QString &companyKey);
    QList<QPair<QString, QString>> librariesInState(const QString &stateCode);

    WSTPatronAuthResult patronAuthResult() const;
    WSTLibrary library() const;
    WSTUser user() const;

    bool autoSaveLogin() const;
    QString userName() const;
    QString authenticatedUserName() const;
    QString patronToken() const;
    QString libraryID() const;
    QString libraryToken() const;
    QString token() const;
    bool hasLogoImage() const;
    QString logoImageURL() const;
    QString libraryUrl() const;
    QString libraryUrlName() const;
    QString librarySupportUrl() const;
    QString librarySupportEMail() const;
    QString name() const;
    QString state() const;
    QString city() const;
    QString countryCode() const;
    QString countryName() const;
    int maxHeldDocuments() const;
    int maxHoldReservationTime() const;
    int maxLoanTime() const;
    int maxLoanedDocuments() const;
    QString twitterFeedID() const;
    bool requiresPatronPin() const;
    bool isAllowDocumentSale() const;
    bool isAllowGlobalCatalogSearch() const;
    bool isAllowPhysicalDocumentSearch() const;
    QDateTime creationDate() const;
    int creationYear() const;
    int numberOfVotes() const;
    int ratingCount() const;
    QString natureName() const;
    bool isEmailVerified() const;
    QString userEmail() const;
    bool notificatonStatus() const;
    bool isUserNotified() const;
    QString notificationEmail() const;
    // The catalogue models and the patron's lists, each created on first use and owned by the
    // account.
    Channels *channels() const;
    Category *rootCategory() const;
    SearchModel *searchEngine() const;
    MyBooks *myBooks() const;

    Q_INVOKABLE void updateUserInformation();
    Q_INVOKABLE QStringList stateCodes(const QString &countryNature);
    // An array of objects { id, name } for QML, or null for an empty code.
    Q_INVOKABLE QVariant stateLibraries(const QVariant &stateCode);
    Q_INVOKABLE bool login(
        const QString &libraryID, const QString &authenticatedUserName, const QString &password);
    Q_INVOKABLE bool login(const QString &libraryID, const QString &authenticatedUserName);
    Q_INVOKABLE bool login(const QString &libraryID);
    Q_INVOKABLE bool login();
    Q_INVOKABLE bool logout();
    Q_INVOKABLE bool close(bool doDeAuthenicate);
    Q_INVOKABLE bool close();
    Q_INVOKABLE bool connectToLibrary(const QString &nature, const QString &libraryID);
    Q_INVOKABLE bool supportsLoanHistory() const;
    Q_INVOKABLE QString bigCover(const QString &bookId) const;
    Q_INVOKABLE QString mediumCover(const QString &bookId) const;
    Q_INVOKABLE QString smallCover(const QString &bookId) const;
    Q_INVOKABLE QString rightElideClip(const QString &text, int nrCharacters) const;
    // The plain text of a service text that may carry markup, as the book lists show it.
    Q_INVOKABLE QString plainText(const QString &markup) const;
    // The same on one line, for a title bar: no line break, no control character.
    Q_INVOKABLE QString plainTextLine(const QString &markup) const;
    Q_INVOKABLE bool refresh();
    Q_INVOKABLE void refreshMyBooks(const QStringList &except);
    Q_INVOKABLE void refreshMyBooks();

signals:
    void documentModified(const QString &documentMasterID, const WSTDocument &document);
    void reservedListModified();
    void loanedListModified();
    void canLoanMoreBooksChanged();
    void canQueueMoreBooksChanged();
    void bookCheckedOut(const WSTDocument &document);
    void aboutToCheckInBook(const WSTDocument &document, bool &allow, QString &reason);
    void bookCheckedIn(const WSTDocument &document, const QString &previouslyKnowByBookId);
    void patronInfoChanged();
    void libraryInfoChanged();
    void bookRated();
    void userInfoChanged();
    void countryNatureListChanged(const QList<WSTNature> &natures);
    void natureNameChanged();
    void loggedOut();
    void loggedIn();

    // ---- Book actions, status texts, e-mail, rating and message actions --------------------
    // (digitallibrary_actions.cpp)
public:
    Q_INVOKABLE void againRequestEmailVerification();
    Q_INVOKABLE bool isValidEmail(const QString &eMail) const;
    Q_INVOKABLE QString buttonTextForStatus(const QString &status);
    Q_INVOKABLE QString buttonTypeForStatus(const QString &status);
    Q_INVOKABLE QString bookStatusDescription(const QString &status);
    Q_INVOKABLE QString bookStatusFooterText(const QString &status);
    Q_INVOKABLE bool checkout(const QString &bookId);
    Q_INVOKABLE bool checkin(const QString &bookId, const QString &viewType);
    Q_INVOKABLE bool checkin(const QString &bookId);
    Q_INVOKABLE bool wish(const QString &bookId, const QString &viewType);
    Q_INVOKABLE bool wish(const QString &bookId);
    Q_INVOKABLE bool unwish(const QString &bookId, const QString &viewType);
    Q_INVOKABLE bool unwish(const QString &bookId);
    Q_INVOKABLE bool hold(const QString &bookId, const QString &viewType);
    Q_INVOKABLE bool hold(const QString &bookId);
    Q_INVOKABLE bool unhold(const QString &bookId, const QString &viewType);
    Q_INVOKABLE bool unhold(const QString &bookId);
    Q_INVOKABLE void deleteReadingHistory();
    Q_INVOKABLE bool patronBookRating(const QString &bookId, int ratingCount);
    Q_INVOKABLE bool markMessagesRead(const QString &messageId);
    Q_INVOKABLE bool markMessagesArchived(const QString &messageId);
    Q_INVOKABLE bool setEmailNofiticationStatus(bool notifyStatus, const QString &email);

    // The title of a document as the service reports it; empty when the call fails.
    QString bookTitle(const QString &bookId);
    // The return of a loan. automatic marks the returns of expired loans, whose repeated
    // failures show one message until a return succeeds.
    bool returnBook(const QString &bookId, bool reload, const QString &viewType, bool automatic);
    // The free loan and hold slots as the patron's lists count them now.
    LendingSlots lendingSlots();

private:
    // Hands the loans list's automatic returns to returnBook(); called once, when the lists
    // are created.
    void connectBookActions(MyBooks *lists);
    bool canActOn(const QString &bookId) const;
    WSTDocument readDocumentAgain(const QString &documentId);
    void announceDocument(const WSTDocument &document);
    void reloadPatronListsExcept(const QString &viewType);
    void showActionMessage(const QString &title, const QString &text);
    // What one hold or wish list call brought: the book as the list now holds it, or, where the
    // call only says whether it worked, a note to read the book again.
    struct ListChange
    {
        bool done = false;
        WSTDocument document;
        bool readAgain = false;
        QString error;
    };
    // Runs one hold or wish list change under its guard: the refusal box under errorTitle, or
    // the book's new state announced and the patron's lists but viewType read again.
    bool changeBookList(const char *action, const QString &bookId, const QString &viewType,
        const QString &errorTitle, const std::function<ListChange(const QString &id)> &change);

    struct BookActionState
    {
        bool returnErrorShown = false; // a failed return has shown its message
        int numberOfVotes = 0; // of the last rated book
        int ratingCount = 0; // stars of the last rated book
        int lastEmailChangeResult = -1;
    };
    BookActionState m_bookActions;
    // The book and message actions waiting for the service.
    BlockingActions m_blockingActions;
    // ---- end of book actions ---------------------------------------------------------------

public slots:
    void onGetCompanyDone(bool success, const WSTCompany &company);

private:
    QObject *channelsObject() const;
    QObject *rootCategoryObject() const;
    QObject *searchEngineObject() const;
    QObject *myBooksObject() const;
    // Deletes the models, and with them the requests they still have on their way.
    void releaseModels();
    struct Private;

    void writeSavedLogin(const QString &libraryId, const QString &userName, const QString &pin);
    void showLoginMessage(const QString &text);

    std::unique_ptr<Private> d;
};
