#pragma once

#include "servicerecords.h"

#include <QBasicTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class WSDocMgmt;

// One row's look-up of a full document. The receiver connects to result() right after making
// the query; the aggregator answers it once and then deletes it. A query whose parent goes first
// is simply never answered.
class DocumentQuery : public QObject
{
    Q_OBJECT
public:
    explicit DocumentQuery(const QString &documentId, QObject *parent = nullptr);
    ~DocumentQuery() override;

    QString documentID() const;

signals:
    void result(const WSTDocument &document);
};

// Gathers the document look-ups of all lists and fetches them with one service call, a short
// while after the last one came in, with at most one call under way.
class DocumentQueryAggregator : public QObject
{
    Q_OBJECT
public:
    // Delay between the last registration (or the last answer) and the next call.
    static constexpr int DefaultBatchDelay = 150;

    static DocumentQueryAggregator *instance();
    ~DocumentQueryAggregator() override;

    void registerQuery(DocumentQuery *query);
    void unregisterQuery(DocumentQuery *query);

    bool isBatchInFlight() const { return !m_inFlightQueries.isEmpty(); }
    int waitingIdCount() const { return m_waitingQueries.size(); }

protected:
    void timerEvent(QTimerEvent *event) override;

private slots:
    void onGetDocumentsDone(bool success, const QList<WSTDocument> &documents);
    void onPatronInfoChanged();

private:
    using QueryMap = QMap<QString, QList<QPointer<DocumentQuery>>>;

    DocumentQueryAggregator();
    void sendBatch();
    static QString currentToken();
    void onCallGone(QObject *call);

    QueryMap m_waitingQueries;
    QueryMap m_inFlightQueries;
    QBasicTimer m_batchTimer;
    // The wrapper of the batch in flight; its going without an answer fails the batch.
    QObject *m_call = nullptr;
    // Ids the service answered without the patron's status, with the token they were asked
    // under: asking again under that token would only bring the same answer and make the row ask
    // once more, without end. Forgotten when the patron changes.
    QHash<QString, QString> m_withoutStatus;
    QString m_batchToken;
};
