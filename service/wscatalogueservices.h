/*
 * Declarations of the five catalogue wrappers, each a WSBase subclass tied to one remote service.
 * Each request method either starts a non-blocking call whose outcome arrives through a matching
 * Done signal, or blocks and returns the outcome directly. Every signal carries a success flag
 * first, then the converted record or list, which is empty when the call failed. Each subclass
 * overrides dispatchResult() to map the method name of the finished call to its signal.
 */
#pragma once

#include "wsbase.h"

// The catalogue side of the platform: documents (WSDocMgmt), featured channels
// (WSFeaturedContentMgmt), the category tree (WSContentCategoryMgmt), searches
// (WSSearchDocument) and votes (WSDiscussionMgmt).

class WSDocMgmt : public WSBase
{
    Q_OBJECT
public:
    // A receiver slot is connected only to a Done signal whose argument text matches the slot's,
    // so one slot serves at most one request kind.
    explicit WSDocMgmt(QObject *receiver = nullptr, const char *receiverSlot = nullptr);

    // Non-blocking. Returns false without a token, a documentId, or while a call is pending;
    // otherwise getDocumentDone follows.
    bool getDocument(const QString &token, const QString &documentId);
    // Waits for the answer. An empty WSTDocument stands both for failure and for an empty answer.
    WSTDocument getDocumentBlocking(const QString &token, const QString &documentId);
    // Blocking; the returned bool is the call's outcome.
    bool changeDocumentUserProperties(
        const QString &token, const QString &documentId, bool flag, const QVariantMap &properties);
    // Non-blocking; refuses an empty id list.
    bool getDocuments(const QString &token, const QStringList &documentIds);
    // Non-blocking; only the token must be non-empty.
    bool getDocumentsInContentCategoryBySearchSource(const QString &token,
        const QString &categoryId, bool flag, const QString &text, const QStringList &searchSources,
        const QString &sortAttribute, bool descending, int firstIndex, int count);

signals:
    void getDocumentDone(bool success, const WSTDocument &document);
    void getDocumentsDone(bool success, const QList<WSTDocument> &documents);
    void changeDocumentUserPropertiesDone(bool success);
    void getDocumentsInContentCategoryBySearchSourceDone(
        bool success, const QList<WSTDocument> &documents);
    void getDocumentsInContentPresentationDone(bool success, const QList<WSTDocument> &documents);
    void getDocumentsRelatedToDocumentDone(bool success, const QList<WSTDocument> &documents);

protected:
    void dispatchResult(
        const KorvaneCallResult &result, bool success, const QString &message) override;
};

// Featured channels: their active presentations for a library, and the documents of one
// presentation.
class WSFeaturedContentMgmt : public WSBase
{
    Q_OBJECT
public:
    explicit WSFeaturedContentMgmt(QObject *receiver = nullptr, const char *receiverSlot = nullptr);

    bool getActiveContentPresentations(
        const QString &token, const QString &libraryKey, const QStringList &searchSources);
    bool getContentPresentationDocuments(const QString &token, const QString &affiliateId,
        const QString &presentationId, const QStringList &searchSources, int firstIndex, int count,
        const QString &sortAttribute, bool descending);

signals:
    // The list is empty whenever success is false.
    void getActiveContentPresentationsDone(
        bool success, const QList<WSTContentPresentation> &presentations);
    // Both arguments of this signal must match the receiver's slot text, blank included.
    void getContentPresentationDocumentsDone(bool success, const QList<WSTDocument> &documents);

protected:
    void dispatchResult(
        const KorvaneCallResult &result, bool success, const QString &message) override;
};

// The category tree: the roots of the catalogue and the children of one category, filtered by
// search sources.
class WSContentCategoryMgmt : public WSBase
{
    Q_OBJECT
public:
    explicit WSContentCategoryMgmt(QObject *receiver = nullptr, const char *receiverSlot = nullptr);

    bool getCatalogContentCategoryRootsBySearchSource(
        const QString &token, int number, const QStringList &searchSources);
    bool getChildrenBySearchSource(const QString &token, const QString &categoryId, int number,
        const QStringList &searchSources, int firstNumber, int secondNumber);
    // Blocking form of getChildrenBySearchSource(); returns an empty list on any failure.
    QList<WSTContentCategory> getChildrenBySearchSourceBlocking(const QString &token,
        const QString &categoryId, int number, const QStringList &searchSources, int firstNumber,
        int secondNumber);

signals:
    void getCatalogContentCategoryRootsBySearchSourceDone(
        bool success, const QList<WSTContentCategory> &categories);
    void getChildrenBySearchSourceDone(bool success, const QList<WSTContentCategory> &categories);

protected:
    void dispatchResult(
        const KorvaneCallResult &result, bool success, const QString &message) override;
};

// Searches: one request starts a search, the other fetches further result pages by search id.
class WSSearchDocument : public WSBase
{
    Q_OBJECT
public:
    explicit WSSearchDocument(QObject *receiver = nullptr, const char *receiverSlot = nullptr);

    // Non-blocking, whatever the remote name says.
    bool createBlockingSearch(const QString &token, const QString &searchText,
        const QStringList &searchSources, int firstNumber, int secondNumber,
        const QString &sortAttribute, bool descending, const QStringList &firstList,
        const QStringList &secondList, const QVariantMap &options);
    bool getResultsBySearchID(
        const QString &token, const QString &searchId, int firstIndex, int count);

signals:
    // The results are one record and not a list; it is empty on failure.
    void createBlockingSearchDone(bool success, const WSTSearchDocumentResultList &results);
    void getResultsBySearchIDDone(bool success, const WSTSearchDocumentResultList &results);

protected:
    void dispatchResult(
        const KorvaneCallResult &result, bool success, const QString &message) override;
};

// Votes cast on documents.
class WSDiscussionMgmt : public WSBase
{
    Q_OBJECT
public:
    explicit WSDiscussionMgmt(QObject *receiver = nullptr, const char *receiverSlot = nullptr);

    // Blocking; only the token is required.
    bool postVoteForDocument(
        const QString &token, const QString &documentId, const QVariantMap &vote);

signals:
    // Emitted only from dispatchResult(), and only for postVoteForDocument.
    void postVoteForDocumentDone(bool success);

protected:
    void dispatchResult(
        const KorvaneCallResult &result, bool success, const QString &message) override;
};
