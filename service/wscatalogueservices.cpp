/*
 * Request methods of the five catalogue wrappers, with how each one turns a finished call back
 * into its Done signal. A non-blocking request checks its arguments and that no call is pending,
 * connects its Done signal to the stored receiver slot, issues the call through WSBase and returns
 * true. A blocking request creates the call and waits for it in waitForBlockingCall(), then
 * converts the result itself. dispatchResult() chooses the signal by the method name WSBase
 * recorded for the current call.
 */
#include "wscatalogueservices.h"

namespace {

// Each call gets one of these as its service name, but dispatchResult() branches on the method
// name only, so two wrappers could share a method name without clashing.
const QString DocMgmt = QStringLiteral("WSDocMgmt");
const QString FeaturedContentMgmt = QStringLiteral("WSFeaturedContentMgmt");
const QString ContentCategoryMgmt = QStringLiteral("WSContentCategoryMgmt");
const QString SearchDocument = QStringLiteral("WSSearchDocument");
const QString DiscussionMgmt = QStringLiteral("WSDiscussionMgmt");

} // namespace

// ---- WSDocMgmt ----

WSDocMgmt::WSDocMgmt(QObject *receiver, const char *receiverSlot)
    : WSBase(receiver, receiverSlot)
{ }

// False means nothing was sent and no Done signal will come. The true that follows does not depend
// on what nonBlockingCall() returns; the outcome, failure included, reaches the receiver only
// through getDocumentDone.
bool WSDocMgmt::getDocument(const QString &token, const QString &documentId)
{
    if (token.isEmpty() || documentId.isEmpty() || isCallPending())
        return false;
    // Connected before the call is issued, so the receiver is attached by the time the Done signal
    // can be emitted. If the stored slot's argument text differs from "(bool,WSTDocument)",
    // nothing is connected but the signal is still emitted.
    connectToReceiver("2getDocumentDone(bool,WSTDocument)");
    nonBlockingCall(DocMgmt, QStringLiteral("getDocument"), token, documentId);
    return true;
}

// Returns an empty WSTDocument on bad arguments, on a pending call, on failure and on a result
// that is not an object, so only lastCallSucceeded() tells a failed call from an empty answer.
WSTDocument WSDocMgmt::getDocumentBlocking(const QString &token, const QString &documentId)
{
    if (token.isEmpty() || documentId.isEmpty() || isCallPending())
        return WSTDocument();
    KorvaneCallResult result;
    if (!waitForBlockingCall(
            blockingCall(DocMgmt, QStringLiteral("getDocument"), token, documentId), &result))
        return WSTDocument();
    return recordFromCallResult<WSTDocument>(result);
}

// Blocking despite having no Blocking suffix: the bool is the call's own outcome, not merely
// whether the request was accepted.
bool WSDocMgmt::changeDocumentUserProperties(
    const QString &token, const QString &documentId, bool flag, const QVariantMap &properties)
{
    if (token.isEmpty() || documentId.isEmpty() || isCallPending())
        return false;
    return waitForBlockingCall(blockingCall(DocMgmt, QStringLiteral("changeDocumentUserProperties"),
        token, documentId, flag, properties));
}

// An empty id list is refused here, before any request goes out. The ids travel as a QVariantList
// built by toVariantList().
bool WSDocMgmt::getDocuments(const QString &token, const QStringList &documentIds)
{
    if (token.isEmpty() || documentIds.isEmpty() || isCallPending())
        return false;
    connectToReceiver("2getDocumentsDone(bool,QList<WSTDocument>)");
    nonBlockingCall(DocMgmt, QStringLiteral("getDocuments"), token, toVariantList(documentIds));
    return true;
}

// Only the token is checked, so an empty categoryId or text goes to the service as it is. Nine
// arguments are passed, which fits within the twelve that nonBlockingCall() takes.
bool WSDocMgmt::getDocumentsInContentCategoryBySearchSource(const QString &token,
    const QString &categoryId, bool flag, const QString &text, const QStringList &searchSources,
    const QString &sortAttribute, bool descending, int firstIndex, int count)
{
    if (token.isEmpty() || isCallPending())
        return false;
    connectToReceiver("2getDocumentsInContentCategoryBySearchSourceDone(bool,QList<WSTDocument>)");
    nonBlockingCall(DocMgmt, QStringLiteral("getDocumentsInContentCategoryBySearchSource"), token,
        categoryId, flag, text, toVariantList(searchSources), sortAttribute, descending, firstIndex,
        count);
    return true;
}

// The message is ignored, and a failure gives the signal an empty record or list, so receivers
// must read the bool. A successful call whose result is not a list still emits success with an
// empty list, for example for getDocuments.
void WSDocMgmt::dispatchResult(const KorvaneCallResult &result, bool success, const QString &)
{
    const QString method = methodName();
    if (method == QLatin1String("getDocument")) {
        emit getDocumentDone(
            success, success ? recordFromCallResult<WSTDocument>(result) : WSTDocument());
    } else if (method == QLatin1String("getDocuments")) {
        emit getDocumentsDone(success,
            success ? recordListFromCallResult<WSTDocument>(result) : QList<WSTDocument>());
    } else if (method == QLatin1String("changeDocumentUserProperties")) {
        emit changeDocumentUserPropertiesDone(success);
    } else if (method == QLatin1String("getDocumentsInContentCategoryBySearchSource")) {
        emit getDocumentsInContentCategoryBySearchSourceDone(success,
            success ? recordListFromCallResult<WSTDocument>(result) : QList<WSTDocument>());
    }
}

// ---- WSFeaturedContentMgmt ----

WSFeaturedContentMgmt::WSFeaturedContentMgmt(QObject *receiver, const char *receiverSlot)
    : WSBase(receiver, receiverSlot)
{ }

// Unlike in WSDocMgmt, searchSources is sent wrapped as a QStringList variant rather than
// converted with toVariantList().
bool WSFeaturedContentMgmt::getActiveContentPresentations(
    const QString &token, const QString &libraryKey, const QStringList &searchSources)
{
    if (token.isEmpty() || libraryKey.isEmpty() || isCallPending())
        return false;
    connectToReceiver("2getActiveContentPresentationsDone(bool,QList<WSTContentPresentation>)");
    nonBlockingCall(FeaturedContentMgmt, QStringLiteral("getActiveContentPresentations"), token,
        libraryKey, QVariant(searchSources));
    return true;
}

bool WSFeaturedContentMgmt::getContentPresentationDocuments(const QString &token,
    const QString &affiliateId, const QString &presentationId, const QStringList &searchSources,
    int firstIndex, int count, const QString &sortAttribute, bool descending)
{
    // Every string that picks the presentation must be non-empty. The paging and sort arguments
    // are forwarded unchecked.
    if (token.isEmpty() || affiliateId.isEmpty() || presentationId.isEmpty() || isCallPending())
        return false;
    // Written with a blank after the comma, as the channel model's slot is.
    connectToReceiver("2getContentPresentationDocumentsDone(bool, QList<WSTDocument>)");
    nonBlockingCall(FeaturedContentMgmt, QStringLiteral("getContentPresentationDocuments"), token,
        affiliateId, presentationId, QVariant(searchSources), firstIndex, count, sortAttribute,
        descending);
    return true;
}

// Both branches emit an empty list on failure. A presentation list and a document list come from
// the same kind of result, an array of objects.
void WSFeaturedContentMgmt::dispatchResult(
    const KorvaneCallResult &result, bool success, const QString &)
{
    const QString method = methodName();
    if (method == QLatin1String("getActiveContentPresentations")) {
        emit getActiveContentPresentationsDone(success,
            success ? recordListFromCallResult<WSTContentPresentation>(result)
                    : QList<WSTContentPresentation>());
    } else if (method == QLatin1String("getContentPresentationDocuments")) {
        emit getContentPresentationDocumentsDone(success,
            success ? recordListFromCallResult<WSTDocument>(result) : QList<WSTDocument>());
    }
}

// ---- WSContentCategoryMgmt ----

WSContentCategoryMgmt::WSContentCategoryMgmt(QObject *receiver, const char *receiverSlot)
    : WSBase(receiver, receiverSlot)
{ }

// The number is forwarded unchecked, and searchSources travels as a QVariantList.
bool WSContentCategoryMgmt::getCatalogContentCategoryRootsBySearchSource(
    const QString &token, int number, const QStringList &searchSources)
{
    if (token.isEmpty() || isCallPending())
        return false;
    connectToReceiver(
        "2getCatalogContentCategoryRootsBySearchSourceDone(bool,QList<WSTContentCategory>)");
    nonBlockingCall(ContentCategoryMgmt,
        QStringLiteral("getCatalogContentCategoryRootsBySearchSource"), token, number,
        toVariantList(searchSources));
    return true;
}

bool WSContentCategoryMgmt::getChildrenBySearchSource(const QString &token,
    const QString &categoryId, int number, const QStringList &searchSources, int firstNumber,
    int secondNumber)
{
    if (token.isEmpty() || isCallPending())
        return false;
    connectToReceiver("2getChildrenBySearchSourceDone(bool,QList<WSTContentCategory>)");
    nonBlockingCall(ContentCategoryMgmt, QStringLiteral("getChildrenBySearchSource"), token,
        categoryId, number, toVariantList(searchSources), firstNumber, secondNumber);
    return true;
}

// Same request as getChildrenBySearchSource(), but it waits and returns the list: empty on bad
// token, pending call, failure or a result that is not a list.
QList<WSTContentCategory> WSContentCategoryMgmt::getChildrenBySearchSourceBlocking(
    const QString &token, const QString &categoryId, int number, const QStringList &searchSources,
    int firstNumber, int secondNumber)
{
    if (token.isEmpty() || isCallPending())
        return {};
    KorvaneCallResult result;
    if (!waitForBlockingCall(
            blockingCall(ContentCategoryMgmt, QStringLiteral("getChildrenBySearchSource"), token,
                categoryId, number, toVariantList(searchSources), firstNumber, secondNumber),
            &result))
        return {};
    return recordListFromCallResult<WSTContentCategory>(result);
}

void WSContentCategoryMgmt::dispatchResult(
    const KorvaneCallResult &result, bool success, const QString &)
{
    // Built once before branching, since both methods answer with a list of WSTContentCategory.
    const QList<WSTContentCategory> categories = success
        ? recordListFromCallResult<WSTContentCategory>(result)
        : QList<WSTContentCategory>();
    const QString method = methodName();
    if (method == QLatin1String("getCatalogContentCategoryRootsBySearchSource"))
        emit getCatalogContentCategoryRootsBySearchSourceDone(success, categories);
    else if (method == QLatin1String("getChildrenBySearchSource"))
        emit getChildrenBySearchSourceDone(success, categories);
}

// ---- WSSearchDocument ----

WSSearchDocument::WSSearchDocument(QObject *receiver, const char *receiverSlot)
    : WSBase(receiver, receiverSlot)
{ }

// Needs a non-empty search text as well as the token. The two lists go as QStringList variants and
// options comes last, making ten arguments.
bool WSSearchDocument::createBlockingSearch(const QString &token, const QString &searchText,
    const QStringList &searchSources, int firstNumber, int secondNumber,
    const QString &sortAttribute, bool descending, const QStringList &firstList,
    const QStringList &secondList, const QVariantMap &options)
{
    if (token.isEmpty() || searchText.isEmpty() || isCallPending())
        return false;
    connectToReceiver("2createBlockingSearchDone(bool,WSTSearchDocumentResultList)");
    nonBlockingCall(SearchDocument, QStringLiteral("createBlockingSearch"), token, searchText,
        QVariant(searchSources), firstNumber, secondNumber, sortAttribute, descending,
        QVariant(firstList), QVariant(secondList), options);
    return true;
}

// The results for a search come back a page at a time; firstIndex and count choose the page and
// are not checked.
bool WSSearchDocument::getResultsBySearchID(
    const QString &token, const QString &searchId, int firstIndex, int count)
{
    if (token.isEmpty() || searchId.isEmpty() || isCallPending())
        return false;
    connectToReceiver("2getResultsBySearchIDDone(bool,WSTSearchDocumentResultList)");
    nonBlockingCall(
        SearchDocument, QStringLiteral("getResultsBySearchID"), token, searchId, firstIndex, count);
    return true;
}

// Both methods answer with one WSTSearchDocumentResultList record built from an object result. Any
// other result, or a failure, gives an empty one.
void WSSearchDocument::dispatchResult(
    const KorvaneCallResult &result, bool success, const QString &)
{
    const WSTSearchDocumentResultList page = success
        ? recordFromCallResult<WSTSearchDocumentResultList>(result)
        : WSTSearchDocumentResultList();
    const QString method = methodName();
    if (method == QLatin1String("createBlockingSearch"))
        emit createBlockingSearchDone(success, page);
    else if (method == QLatin1String("getResultsBySearchID"))
        emit getResultsBySearchIDDone(success, page);
}

// ---- WSDiscussionMgmt ----

WSDiscussionMgmt::WSDiscussionMgmt(QObject *receiver, const char *receiverSlot)
    : WSBase(receiver, receiverSlot)
{ }

// The documentId is not checked, and the returned bool is the call's outcome.
bool WSDiscussionMgmt::postVoteForDocument(
    const QString &token, const QString &documentId, const QVariantMap &vote)
{
    if (token.isEmpty() || isCallPending())
        return false;
    return waitForBlockingCall(blockingCall(
        DiscussionMgmt, QStringLiteral("postVoteForDocument"), token, documentId, vote));
}

// The result is ignored; only the outcome is reported.
void WSDiscussionMgmt::dispatchResult(const KorvaneCallResult &, bool success, const QString &)
{
    if (methodName() == QLatin1String("postVoteForDocument"))
        emit postVoteForDocumentDone(success);
}
