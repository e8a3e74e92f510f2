#pragma once

#include "wsbase.h"

// The signed-in user's own data (user record, e-mail address, settings) and the message centre.

class WSUserMgmt : public WSBase
{
    Q_OBJECT
public:
    enum WSTUserCreationResult {
        CAPTCHA_INVALID,
        FAILURE,
        OK,
        PASSWORD_INVALID,
        PASSWORDS_DO_NOT_MATCH,
        USERNAME_CONTAINS_INVALID_CHARACTERS,
        USERNAME_IN_USE,
        USERNAME_STARTS_WITH_INVALID_CHARACTER,
        USERNAME_TOO_LONG,
        USERNAME_TOO_SHORT
    };
    Q_ENUM(WSTUserCreationResult)

    explicit WSUserMgmt(QObject *receiver = nullptr, const char *receiverSlot = nullptr);

    // All blocking. The service expects the password as the hex SHA-1 digest of its Latin-1
    // bytes; neither the password nor the digest is kept or logged.
    WSTEmailChangeResult changeUserEmail(
        const QString &token, const QString &password, const QString &newEmail);
    bool requestEmailVerification(const QString &token);
    WSTUser getUser(const QString &token);
    WSTUserSettingsChangeResult changeUserSettingsWithValidation(
        const QString &token, const QVariantMap &settings);

    // The result code of an e-mail change; the service's version decides where it stands.
    WSTEmailChangeResult emailChangeResultFromCall(const KorvaneCallResult &result) const;

signals:
    void createUserWithAffiliateDone(bool success, WSUserMgmt::WSTUserCreationResult result);
    void createUserWithSettingsDone(bool success, WSUserMgmt::WSTUserCreationResult result);
    void deleteUserAccountDone(bool success);
    void getUserDone(bool success, const WSTUser &user);
    void getUserSettingDone(bool success, QVariantMap &settings);
    void changeUserEmailDone(bool success, WSTEmailChangeResult &result);
    void requestEmailVerificationDone(bool success);
    void requestUserEmailVerificationDone(bool success, WSTEmailChangeResult &result);
    void requestUserEmailVerificationWithExternalCredentialsDone(
        bool success, WSTEmailChangeResult &result);
    void changeUserSettingsDone(bool success);
    void changeUserSettingsWithValidationDone(bool success, WSTUserSettingsChangeResult &result);
    void getUserNatureDone(bool success, const WSTUserNature &nature);
    void getUserNaturesDone(bool success, const QList<WSTUserNature> &natures);

protected:
    void dispatchResult(
        const KorvaneCallResult &result, bool success, const QString &message) override;
};

class WSMessagingMgmt : public WSBase
{
    Q_OBJECT
public:
    explicit WSMessagingMgmt(QObject *receiver = nullptr, const char *receiverSlot = nullptr);

    // Non-blocking; the messages come with getMessagesDone.
    bool getMessages(
        const QString &token, bool firstFlag, bool secondFlag, int firstNumber, int secondNumber);
    // Blocking.
    bool markMessageArchived(const QString &token, const QStringList &messageIds, bool flag);
    bool markMessageRead(const QString &token, const QStringList &messageIds, bool flag);

    static QList<WSTMessage> messagesFromCallResult(const KorvaneCallResult &result);

signals:
    void getMessagesDone(bool success, const QList<WSTMessage> &messageList);
    void markMessageReadDone(bool success);
    void markMessageArchivedDone(bool success);

protected:
    void dispatchResult(
        const KorvaneCallResult &result, bool success, const QString &message) override;
};
