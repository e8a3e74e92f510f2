/*
 * Pins the exact signal signatures that each service wrapper class declares, by walking its
 * meta-object. For each class, signalTexts takes only the methods declared in that class itself,
 * fails on any that is not a signal, compares their signatures in declaration order with the row,
 * and requires no own properties. userCreationResults pins the names and values of WSUserMgmt's
 * single own enumerator.
 */
#include "wscatalogueservices.h"
#include "wslibraryservices.h"
#include "wsloanservices.h"
#include "wsuserservices.h"

#include <QMetaMethod>
#include <QTest>

// Receivers connect to the wrappers' Done signals by their texts, so a misspelt or reordered
// signal fails silently at run time. These are the texts, in meta-object order.
class TestServiceWrapperSignals : public QObject
{
    Q_OBJECT
private slots:
    void signalTexts_data();
    void signalTexts();
    void userCreationResults();
};

void TestServiceWrapperSignals::signalTexts_data()
{
    QTest::addColumn<const QMetaObject *>("meta");
    // The trailing underscore avoids the Qt keyword macro signals.
    QTest::addColumn<QStringList>("signals_");

    // The row tag must be the class name; signalTexts compares it with meta->className(), so a row
    // paired with the wrong meta-object fails.
    QTest::newRow("WSKorvaneMgmt")
        << &WSKorvaneMgmt::staticMetaObject
        << QStringList { "getCompanyDone(bool,WSTCompany)", "getNatureDone(bool,WSTNature)" };
    QTest::newRow("WSLibraryMgmt")
        << &WSLibraryMgmt::staticMetaObject
        << QStringList { "getLibraryByIDDone(bool,WSTLibrary)",
               "getLibraryBranchesByStateDone(bool,QList<WSTLibraryBranch>)",
               "getStatesDone(bool,QList<WSTState>)", "getLibraryDone(bool,WSTLibrary)" };
    // Not every name ends in "Done"; the list keeps each as declared, e.g. this "...Result" and
    // "removeDocumentFromReservations(bool)" below, so receivers must use these exact texts.
    QTest::newRow("WSAuthNimbo") << &WSAuthNimbo::staticMetaObject
                                 << QStringList {
                                        "authenticatePatronResult(bool,WSTPatronAuthResult)"
                                    };
    QTest::newRow("WSAuth") << &WSAuth::staticMetaObject
                            << QStringList { "authenticateDone(bool,WSTAuthResult)",
                                   "authenticateAsUserDone(bool,WSTAuthResult)",
                                   "authenticateWithExternalCredentialsDone(bool,WSTAuthResult)",
                                   "deAuthenticateDone(bool)" };
    // Signatures keep the qualification and the "&" exactly as moc records them, so a receiver
    // slot text must match them, e.g. "changeUserEmailDone(bool,WSTEmailChangeResult&)".
    QTest::newRow("WSUserMgmt")
        << &WSUserMgmt::staticMetaObject
        << QStringList { "createUserWithAffiliateDone(bool,WSUserMgmt::WSTUserCreationResult)",
               "createUserWithSettingsDone(bool,WSUserMgmt::WSTUserCreationResult)",
               "deleteUserAccountDone(bool)", "getUserDone(bool,WSTUser)",
               "getUserSettingDone(bool,QVariantMap&)",
               "changeUserEmailDone(bool,WSTEmailChangeResult&)",
               "requestEmailVerificationDone(bool)",
               "requestUserEmailVerificationDone(bool,WSTEmailChangeResult&)",
               "requestUserEmailVerificationWithExternalCredentialsDone(bool,"
               "WSTEmailChangeResult&)",
               "changeUserSettingsDone(bool)",
               "changeUserSettingsWithValidationDone(bool,WSTUserSettingsChangeResult&)",
               "getUserNatureDone(bool,WSTUserNature)",
               "getUserNaturesDone(bool,QList<WSTUserNature>)" };
    QTest::newRow("WSMessagingMgmt")
        << &WSMessagingMgmt::staticMetaObject
        << QStringList { "getMessagesDone(bool,QList<WSTMessage>)", "markMessageReadDone(bool)",
               "markMessageArchivedDone(bool)" };
    QTest::newRow("WSDocMgmtNimbo")
        << &WSDocMgmtNimbo::staticMetaObject
        << QStringList { "getWishListDone(bool,QList<WSTWishListEntry>)",
               "addDocumentToWishListDone(bool,WSTWishListEntry)",
               "removeDocumentFromWishListDone(bool)" };
    QTest::newRow("WSDocLoaningMgmt")
        << &WSDocLoaningMgmt::staticMetaObject
        << QStringList { "getLoanHistoryDone(bool,WSTDocumentLoanHistory)",
               "deleteLoanHistoryDone(bool)", "loanDocumentDone(bool,WSTDocumentLoanRecord)",
               "getLoanedDocumentsDone(bool,QList<WSTDocumentLoanRecord>)",
               "returnLoanedDocumentDone(bool)",
               "getDocumentsInHoldQueueDone(bool,QList<WSTDocumentHoldQueueEntry>)",
               "getReservedDocumentsDone(bool,QList<WSTDocumentReservation>)",
               "removeDocumentFromReservations(bool)",
               "addDocumentToHoldQueueDone(bool,WSTDocumentHoldQueueEntry)",
               "removeDocumentFromHoldQueueDone(bool)" };
    QTest::newRow("WSDocMgmt")
        << &WSDocMgmt::staticMetaObject
        << QStringList { "getDocumentDone(bool,WSTDocument)",
               "getDocumentsDone(bool,QList<WSTDocument>)",
               "changeDocumentUserPropertiesDone(bool)",
               "getDocumentsInContentCategoryBySearchSourceDone(bool,QList<WSTDocument>)",
               "getDocumentsInContentPresentationDone(bool,QList<WSTDocument>)",
               "getDocumentsRelatedToDocumentDone(bool,QList<WSTDocument>)" };
    QTest::newRow("WSFeaturedContentMgmt")
        << &WSFeaturedContentMgmt::staticMetaObject
        << QStringList { "getActiveContentPresentationsDone(bool,QList<WSTContentPresentation>)",
               "getContentPresentationDocumentsDone(bool,QList<WSTDocument>)" };
    QTest::newRow("WSContentCategoryMgmt")
        << &WSContentCategoryMgmt::staticMetaObject
        << QStringList { "getCatalogContentCategoryRootsBySearchSourceDone(bool,QList<"
                         "WSTContentCategory>)",
               "getChildrenBySearchSourceDone(bool,QList<WSTContentCategory>)" };
    QTest::newRow("WSSearchDocument")
        << &WSSearchDocument::staticMetaObject
        << QStringList { "createBlockingSearchDone(bool,WSTSearchDocumentResultList)",
               "getResultsBySearchIDDone(bool,WSTSearchDocumentResultList)" };
    QTest::newRow("WSDiscussionMgmt")
        << &WSDiscussionMgmt::staticMetaObject << QStringList { "postVoteForDocumentDone(bool)" };
}

void TestServiceWrapperSignals::signalTexts()
{
    QFETCH(const QMetaObject *, meta);
    QFETCH(QStringList, signals_);

    QCOMPARE(QString::fromLatin1(meta->className()), QString::fromLatin1(QTest::currentDataTag()));
    QStringList own;
    // Indices from methodOffset to methodCount are the class's own methods; those inherited from
    // WSBase and QObject lie below the offset.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() == QMetaMethod::Signal)
            own << QString::fromLatin1(m.methodSignature());
        else
            QFAIL("a wrapper has no slots or invokables of its own");
    }
    QCOMPARE(own, signals_);
    // Equal counts mean that the class declares no properties of its own.
    QCOMPARE(meta->propertyCount(), meta->propertyOffset());
}

void TestServiceWrapperSignals::userCreationResults()
{
    const QMetaObject &meta = WSUserMgmt::staticMetaObject;
    // Exactly one enumerator may be declared in WSUserMgmt itself.
    QCOMPARE(meta.enumeratorCount() - meta.enumeratorOffset(), 1);
    const QMetaEnum e = meta.enumerator(meta.enumeratorOffset());
    QCOMPARE(QByteArray(e.name()), QByteArray("WSTUserCreationResult"));
    const char *names[] = { "CAPTCHA_INVALID", "FAILURE", "OK", "PASSWORD_INVALID",
        "PASSWORDS_DO_NOT_MATCH", "USERNAME_CONTAINS_INVALID_CHARACTERS", "USERNAME_IN_USE",
        "USERNAME_STARTS_WITH_INVALID_CHARACTER", "USERNAME_TOO_LONG", "USERNAME_TOO_SHORT" };
    QCOMPARE(e.keyCount(), 10);
    // Keys come in declaration order, and each value must equal its index, e.g. "OK" is key 2 with
    // value 2.
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(QByteArray(e.key(i)), QByteArray(names[i]));
        QCOMPARE(e.value(i), i);
    }
}

QTEST_GUILESS_MAIN(TestServiceWrapperSignals)
#include "tst_service_wrappersignals.moc"
