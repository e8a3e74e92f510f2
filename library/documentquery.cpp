#include "documentquery.h"

#include "digitallibrary.h"
#include "librarylogging.h"
#include "wscatalogueservices.h"

#include <QCoreApplication>
#include <QTimerEvent>
#include <QVariant>

namespace {

DocumentQueryAggregator *theAggregator = nullptr;
// Set once the aggregator has gone at exit; queries that die later find nobody to tell.
bool aggregatorGone = false;

const char DocumentIdProperty[] = "documentID";

} // namespace

DocumentQuery::DocumentQuery(const QString &documentId, QObject *parent)
    : QObject(parent)
{
    setProperty(DocumentIdProperty, documentId);
    if (DocumentQueryAggregator *aggregator = DocumentQueryAggregator::instance())
        aggregator->registerQuery(this);
}

DocumentQuery::~DocumentQuery()
{
    if (theAggregator)
        theAggregator->unregisterQuery(this);
}

QString DocumentQuery::documentID() const
{
    return property(DocumentIdProperty).toString();
}

DocumentQueryAggregator *DocumentQueryAggregator::instance()
{
    if (!theAggregator && !aggregatorGone) {
        theAggregator = new DocumentQueryAggregator;
        qAddPostRoutine([] {
            delete theAggregator;
            theAggregator = nullptr;
            aggregatorGone = true;
        });
    }
    return theAggregator;
}

DocumentQueryAggregator::DocumentQueryAggregator()
{
    connect(DigitalLibrary::instance(), &DigitalLibrary::patronInfoChanged, this,
        &DocumentQueryAggregator::onPatronInfoChanged);
}

DocumentQueryAggregator::~DocumentQueryAggregator()
{
    // Unanswered queries go without an answer. Their destructors must not reach back here.
    theAggregator = nullptr;
    m_batchTimer.stop();
    QList<QPointer<DocumentQuery>> queries;
    for (const QueryMap *map : { &m_waitingQueries, &m_inFlightQueries }) {
        for (const auto &list : *map)
            queries += list;
    }
    m_waitingQueries.clear();
    m_inFlightQueries.clear();
    for (const QPointer<DocumentQuery> &query : std::as_const(queries))
        delete query.data();
}

void DocumentQueryAggregator::registerQuery(DocumentQuery *query)
{
    if (!query)
        return;
    const QString id = query->documentID();
    const auto known = m_withoutStatus.constFind(id);
    if (id.isEmpty() || (known != m_withoutStatus.cend() && *known == currentToken())) {
        // Never answered; the queries already waiting keep their timer running.
        query->deleteLater();
        return;
    }
    m_batchTimer.stop();
    m_waitingQueries[id].append(query);
    m_batchTimer.start(DefaultBatchDelay, this);
}

void DocumentQueryAggregator::unregisterQuery(DocumentQuery *query)
{
    const QString id = query->documentID();
    if (id.isEmpty())
        return;
    // The id stays in its map: it is still fetched, and its answer reaches nobody.
    for (QueryMap *map : { &m_waitingQueries, &m_inFlightQueries }) {
        const auto it = map->find(id);
        if (it != map->end())
            it->removeAll(query);
    }
}

void DocumentQueryAggregator::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_batchTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // While a batch is under way the timer keeps ticking without effect.
    if (!m_inFlightQueries.isEmpty())
        return;
    m_batchTimer.stop();
    if (m_waitingQueries.isEmpty())
        return;
    sendBatch();
}

void DocumentQueryAggregator::sendBatch()
{
    m_inFlightQueries.swap(m_waitingQueries);
    m_waitingQueries.clear();

    m_batchToken = currentToken();
    // QMap keys come in ascending order, each once.
    const QStringList ids = m_inFlightQueries.keys();

    // The wrapper compares the slot's argument text with its signal's as written.
    // clang-format off
    auto *call = new WSDocMgmt(this, SLOT(onGetDocumentsDone(bool,QList<WSTDocument>)));
    // clang-format on
    m_call = call;
    connect(call, &QObject::destroyed, this, &DocumentQueryAggregator::onCallGone);
    if (!call->getDocuments(m_batchToken, ids)) {
        // Refused (no token): a failed batch, or its queries would wait for ever.
        qCDebug(lcLibrary) << "Document look-up refused for" << ids.size() << "ids";
        m_call = nullptr;
        call->deleteLater();
        onGetDocumentsDone(false, QList<WSTDocument>());
    }
}

QString DocumentQueryAggregator::currentToken()
{
    DigitalLibrary *account = DigitalLibrary::instance();
    return account->isSignedIn() ? account->patronToken() : account->libraryToken();
}

void DocumentQueryAggregator::onCallGone(QObject *call)
{
    // A wrapper that went without answering (an abort that sends no Done): fail its batch.
    if (call != m_call)
        return;
    onGetDocumentsDone(false, QList<WSTDocument>());
}

void DocumentQueryAggregator::onGetDocumentsDone(bool success, const QList<WSTDocument> &documents)
{
    Q_UNUSED(success);
    m_call = nullptr;
    // Taken aside: receivers may register new queries while they are answered. The pointers are
    // guarded, because a receiver may delete other queries of this batch (its own list going).
    QueryMap batch;
    batch.swap(m_inFlightQueries);

    // Asked under another token (the patron changed while the answer was on its way): the
    // statuses are someone else's. Every query gets an empty document; its row asks again.
    const bool stale = m_batchToken != currentToken();
    if (stale)
        qCDebug(lcLibrary) << "Document look-up answered for another token; dropped";

    for (const WSTDocument &document : stale ? QList<WSTDocument>() : documents) {
        const QString id = document.documentID();
        const auto it = batch.find(id);
        if (it == batch.end())
            continue;
        const QList<QPointer<DocumentQuery>> queries = it.value();
        batch.erase(it);
        if (document.bookStatus().isEmpty())
            m_withoutStatus.insert(id, m_batchToken);
        for (const QPointer<DocumentQuery> &query : queries) {
            if (!query)
                continue;
            emit query->result(document);
            delete query.data();
        }
    }

    const WSTDocument empty;
    for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
        for (const QPointer<DocumentQuery> &query : it.value()) {
            if (!query)
                continue;
            emit query->result(empty);
            delete query.data();
        }
    }

    if (!m_waitingQueries.isEmpty())
        m_batchTimer.start(DefaultBatchDelay, this);
}

void DocumentQueryAggregator::onPatronInfoChanged()
{
    m_withoutStatus.clear();
}
