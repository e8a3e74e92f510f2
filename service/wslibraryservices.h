#pragma once

#include "wsbase.h"

// Finding a library and signing a patron in and out: the platform company and its natures,
// the states and libraries of a nature, one library's record, the patron's sign-in and its end.
// Only WSKorvaneMgmt::getCompany runs non-blocking; every other request waits for its answer.

class WSKorvaneMgmt : public WSBase
{
    Q_OBJECT
public:
    explicit WSKorvaneMgmt(QObject *receiver = nullptr, const char *receiverSlot = nullptr);

    // Non-blocking; false for an empty key. The answer comes as getCompanyDone.
    bool getCompany(const QString &companyKey);

signals:
    void getCompanyDone(bool success, const WSTCompany &company);
    void getNatureDone(bool success, const WSTNature &nature);

protected:
    void dispatchResult(
        const KorvaneCallResult &result, bool success, const QString &message) override;
};

class WSLibraryMgmt : public WSBase
{
    Q_OBJECT
public:
    explicit WSLibraryMgmt(QObject *receiver = nullptr, const char *receiverSlot = nullptr);

    QList<WSTState> getStates(const QString &natureId);
    QList<WSTLibraryBranch> getLibraryBranchesByState(
        const QString &natureId, const QString &stateAbbreviation);
    WSTLibrary getLibraryByID(const QString &natureId, const QString &libraryId);

signals:
    void getLibraryByIDDone(bool success, const WSTLibrary &library);
    void getLibraryBranchesByStateDone(bool success, const QList<WSTLibraryBranch> &branches);
    void getStatesDone(bool success, const QList<WSTState> &states);
    void getLibraryDone(bool success, const WSTLibrary &library);

protected:
    void dispatchResult(
        const KorvaneCallResult &result, bool success, const QString &message) override;
};

class WSAuthNimbo : public WSBase
{
    Q_OBJECT
public:
    explicit WSAuthNimbo(QObject *receiver = nullptr, const char *receiverSlot = nullptr);

    // The PIN goes to the service as typed (null when empty); it is never kept or logged here.
    WSTPatronAuthResult authenticatePatron(const QString &libraryId, const QString &userName,
        const QString &password, const QString &natureId, bool sticky);

    // The sign-in result read from an answer's value.
    static WSTPatronAuthResult patronAuthResultFromValue(const QVariant &value);

signals:
    void authenticatePatronResult(bool success, const WSTPatronAuthResult &result);

protected:
    void dispatchResult(
        const KorvaneCallResult &result, bool success, const QString &message) override;
};

class WSAuth : public WSBase
{
    Q_OBJECT
public:
    explicit WSAuth(QObject *receiver = nullptr, const char *receiverSlot = nullptr);

    bool deAuthenticate(const QString &token);

signals:
    void authenticateDone(bool success, const WSTAuthResult &result);
    void authenticateAsUserDone(bool success, const WSTAuthResult &result);
    void authenticateWithExternalCredentialsDone(bool success, const WSTAuthResult &result);
    void deAuthenticateDone(bool success);

protected:
    void dispatchResult(
        const KorvaneCallResult &result, bool success, const QString &message) override;
};
