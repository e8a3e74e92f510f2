#pragma once

#include "wsbase.h"

#include <QDateTime>

// The patron's own lists and the actions on them: loans, returns, holds, reservations, the loan
// history (WSDocLoaningMgmt) and the wish list (WSDocMgmtNimbo).

class WSDocMgmtNimbo : public WSBase
{
    Q_OBJECT
public:
    explicit WSDocMgmtNimbo(QObject *receiver = nullptr, const char *receiverSlot = nullptr);

    bool getWishList(const QString &token, const QStringList &searchSources);
    WSTWishListEntry addDocumentToWishList(const QString &token, const QString &documentId);
    bool removeDocumentFromWishList(const QString &token, const QString &documentId);

signals:
    void getWishListDone(bool success, const QList<WSTWishListEntry> &wishList);
    void addDocumentToWishListDone(bool success, const WSTWishListEntry &entry);
    void removeDocumentFromWishListDone(bool success);

protected:
    void dispatchResult(
        const KorvaneCallResult &result, bool success, const QString &message) override;
};

class WSDocLoaningMgmt : public WSBase
{
    Q_OBJECT
public:
    explicit WSDocLoaningMgmt(QObject *receiver = nullptr, const char *receiverSlot = nullptr);

    // Non-blocking. An invalid start means the beginning of time, an invalid end the moment of
    // the request.
    bool getLoanHistory(const QString &token, const QStringList &searchSources,
        const QDateTime &from, const QDateTime &to, int firstIndex, int count);
    bool deleteLoanHistory(const QString &token);
    bool getLoanedDocuments(const QString &token, const QStringList &searchSources);
    bool getDocumentsInHoldQueue(const QString &token, const QStringList &searchSources);
    // The caller connects getReservedDocumentsDone itself: the signal text handed to the
    // receiver connection does not match the holds model's slot.
    bool getReservedDocuments(const QString &token, const QStringList &searchSources);

    // Blocking.
    WSTDocumentLoanRecord loanDocument(const QString &token, const QString &documentId);
    bool returnLoanedDocument(const QString &token, const QString &documentId);
    bool removeDocumentFromReservations(const QString &token, const QString &documentId);
    WSTDocumentHoldQueueEntry addDocumentToHoldQueue(
        const QString &token, const QString &documentId);
    bool removeDocumentFromHoldQueue(const QString &token, const QString &documentId);

    // The time bounds as the request carries them.
    static QVariantMap lowerTimeBound(const QDateTime &from);
    static QVariantMap upperTimeBound(const QDateTime &to);

signals:
    void getLoanHistoryDone(bool success, const WSTDocumentLoanHistory &loanHistory);
    void deleteLoanHistoryDone(bool success);
    void loanDocumentDone(bool success, const WSTDocumentLoanRecord &loan);
    void getLoanedDocumentsDone(bool success, const QList<WSTDocumentLoanRecord> &loans);
    void returnLoanedDocumentDone(bool success);
    void getDocumentsInHoldQueueDone(
        bool success, const QList<WSTDocumentHoldQueueEntry> &holdQueue);
    void getReservedDocumentsDone(
        bool success, const QList<WSTDocumentReservation> &reservedDocuments);
    void removeDocumentFromReservations(bool success);
    void addDocumentToHoldQueueDone(bool success, const WSTDocumentHoldQueueEntry &entry);
    void removeDocumentFromHoldQueueDone(bool success);

protected:
    void dispatchResult(
        const KorvaneCallResult &result, bool success, const QString &message) override;

private:
    bool listRequest(const QString &method, const char *doneSignal, const QString &token,
        const QStringList &searchSources);
    bool flagRequest(const QString &method, const QString &token, const QString &documentId);
};
