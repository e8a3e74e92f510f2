// The demo library's state kept between runs: what the patrons changed, written as JSON, and
// taken back only when all of it fits this library.

#include "demolibrary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <climits>
#include <cmath>
#include <limits>

namespace {

// Patron changes and hold queues are written as indented JSON tagged with this format text, and
// taken back only from text carrying the same tag. saveState writes every patron's loans,
// reservations, history, wishes, messages, properties and votes, plus each non-empty hold queue
// under its library id, because library indexes hold only for the current run. restoreState reads
// through StateReader, which checks each value's type and records only the first fault, and checks
// every document, patron and library id against the current data. The result is built in local
// tables that replace m_patrons, m_queues and m_nextMessage only when no fault was recorded, so a
// rejected state leaves the library unchanged. Times go out as JSON numbers and come back only as
// exact whole numbers.
const QString StateFormat = QStringLiteral("nimbo-standin-demo-state-1");

// Reads a saved state, keeping the first fault it meets; later reads then give empty values.
class StateReader
{
public:
    // ok stays true until the first fault; the restore loops test it to stop early.
    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    void fail(const QString &what)
    {
        // Only the first message is kept, so the error names the earliest bad value rather than
        // what followed from it.
        if (m_error.isEmpty())
            m_error = what;
    }

    QJsonObject object(const QJsonValue &value, const QString &where)
    {
        if (!value.isObject())
            fail(QStringLiteral("%1 is not an object").arg(where));
        // The value is converted even after a fault, an empty object for a non-object, so callers
        // can go on without checks and the fault alone decides the outcome.
        return value.toObject();
    }
    QJsonArray array(const QJsonObject &object, const QString &key, const QString &where)
    {
        const QJsonValue value = object.value(key);
        if (!value.isArray())
            fail(QStringLiteral("%1: \"%2\" is not a list").arg(where, key));
        return value.toArray();
    }
    QString string(const QJsonObject &object, const QString &key, const QString &where)
    {
        const QJsonValue value = object.value(key);
        if (!value.isString())
            fail(QStringLiteral("%1: \"%2\" is not a text").arg(where, key));
        return value.toString();
    }
    bool boolean(const QJsonObject &object, const QString &key, const QString &where)
    {
        const QJsonValue value = object.value(key);
        if (!value.isBool())
            fail(QStringLiteral("%1: \"%2\" is not true or false").arg(where, key));
        return value.toBool();
    }
    // A whole number that a double holds exactly (times in milliseconds, counters).
    qint64 integer(const QJsonObject &object, const QString &key, const QString &where)
    {
        // 2^53 is where doubles stop holding every whole number; millisecond times sit far below
        // that, near 1.7e12, while 1.5, 1e20 or text all fail.
        constexpr double Exact = double(1LL << 53);
        const QJsonValue value = object.value(key);
        const double d = value.toDouble();
        if (!value.isDouble() || !std::isfinite(d) || std::trunc(d) != d || std::abs(d) > Exact) {
            fail(QStringLiteral("%1: \"%2\" is not a whole number").arg(where, key));
            return 0;
        }
        return qint64(d);
    }

private:
    QString m_error;
};

} // namespace

QByteArray DemoLibrary::saveState() const
{
    // JSON numbers are doubles, so times are written as doubles and read back through
    // StateReader::integer.
    const auto time = [](qint64 msecs) { return double(msecs); };
    QJsonObject patrons;
    for (auto it = m_patrons.cbegin(); it != m_patrons.cend(); ++it) {
        const PatronState &s = *it;
        QJsonArray loans, reservations, history, wishes, messages;
        for (const Loan &l : s.loans) {
            loans.append(QJsonObject { { QStringLiteral("document"), l.documentId },
                { QStringLiteral("loanDate"), time(l.loanDate) },
                { QStringLiteral("dueDate"), time(l.dueDate) } });
        }
        for (const Reservation &r : s.reservations) {
            reservations.append(QJsonObject { { QStringLiteral("document"), r.documentId },
                { QStringLiteral("created"), time(r.created) },
                { QStringLiteral("expires"), time(r.expires) } });
        }
        for (const HistoryEntry &h : s.history) {
            history.append(QJsonObject { { QStringLiteral("document"), h.documentId },
                { QStringLiteral("loanDate"), time(h.loanDate) },
                { QStringLiteral("returnDate"), time(h.returnDate) } });
        }
        for (const WishEntry &w : s.wishes) {
            wishes.append(QJsonObject { { QStringLiteral("document"), w.documentId },
                { QStringLiteral("created"), time(w.created) } });
        }
        for (const Message &m : s.messages) {
            messages.append(QJsonObject { { QStringLiteral("id"), m.id },
                { QStringLiteral("subject"), m.subject }, { QStringLiteral("text"), m.text },
                { QStringLiteral("type"), m.type }, { QStringLiteral("document"), m.documentId },
                { QStringLiteral("expiration"), time(m.expiration) },
                { QStringLiteral("created"), time(m.created) }, { QStringLiteral("read"), m.read },
                { QStringLiteral("archived"), m.archived } });
        }
        QJsonObject properties;
        for (auto p = s.userProperties.cbegin(); p != s.userProperties.cend(); ++p)
            properties.insert(p.key(), QJsonObject::fromVariantMap(p.value()));
        QJsonObject votes;
        for (auto v = s.votes.cbegin(); v != s.votes.cend(); ++v)
            votes.insert(v.key(), v.value());
        patrons.insert(it.key(),
            QJsonObject { { QStringLiteral("email"), s.email },
                { QStringLiteral("emailVerified"), s.emailVerified },
                { QStringLiteral("settings"), QJsonObject::fromVariantMap(s.settings) },
                { QStringLiteral("loans"), loans },
                { QStringLiteral("reservations"), reservations },
                { QStringLiteral("history"), history }, { QStringLiteral("wishes"), wishes },
                { QStringLiteral("messages"), messages },
                { QStringLiteral("userProperties"), properties },
                { QStringLiteral("votes"), votes } });
    }
    // Queues by library id: the index is only this run's.
    // In the same order every time, so that the same state gives the same text.
    QStringList queueKeys = m_queues.keys();
    queueKeys.sort();
    QJsonArray queues;
    for (const QString &key : std::as_const(queueKeys)) {
        // saveState is const, so value() copies the queue out without adding keys; empty queues
        // are skipped and so never come back.
        const QList<HoldEntry> queue = m_queues.value(key);
        if (queue.isEmpty())
            continue;
        // The part before '|' is the library index, turned into the library's id so that a later
        // run can find it again.
        const int library = key.section(QLatin1Char('|'), 0, 0).toInt();
        QJsonArray holds;
        for (const HoldEntry &h : queue) {
            holds.append(QJsonObject { { QStringLiteral("patron"), h.patronKey },
                { QStringLiteral("created"), time(h.created) } });
        }
        queues.append(QJsonObject { { QStringLiteral("library"), m_data.libraries.at(library).id },
            { QStringLiteral("document"), key.section(QLatin1Char('|'), 1) },
            { QStringLiteral("holds"), holds } });
    }
    const QJsonObject state { { QStringLiteral("format"), StateFormat },
        { QStringLiteral("nextMessage"), m_nextMessage }, { QStringLiteral("patrons"), patrons },
        { QStringLiteral("holdQueues"), queues } };
    // Keys of a QJsonObject are written in sorted order, and the queue list is sorted above, so
    // equal states give equal text.
    return QJsonDocument(state).toJson(QJsonDocument::Indented);
}

bool DemoLibrary::restoreState(const QByteArray &stateText, QString *error)
{
    StateReader in;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(stateText, &parseError);
    // A parse failure or a non-object leaves doc.object() empty; later reads then fail quietly,
    // since only this first fault is kept.
    if (parseError.error != QJsonParseError::NoError) {
        in.fail(QStringLiteral("not JSON (%1 at byte %2)")
                    .arg(parseError.errorString())
                    .arg(parseError.offset));
    } else if (!doc.isObject()) {
        in.fail(QStringLiteral("the state is not an object"));
    }
    const QJsonObject root = doc.object();
    // The format is compared only when the text parsed, so a JSON error is never hidden by a
    // format message.
    if (in.ok() && root.value(QStringLiteral("format")).toString() != StateFormat)
        in.fail(QStringLiteral("not a state of this demo library (format \"%1\")")
                    .arg(root.value(QStringLiteral("format")).toString()));

    // Reads an entry's "document" id and requires the catalogue to know it; the id check is
    // skipped once a fault is recorded.
    const auto document = [&](const QJsonObject &o, const QString &where) {
        const QString id = in.string(o, QStringLiteral("document"), where);
        if (in.ok() && !m_documentIndex.contains(id))
            in.fail(QStringLiteral("%1: no document with the id \"%2\"").arg(where, id));
        return id;
    };
    // Reads the list under key and hands each element, with a label such as "patron \"p\", loans
    // 2", to read, stopping at the first fault.
    const auto entries
        = [&](const QJsonObject &o, const QString &key, const QString &where, const auto &read) {
              const QJsonArray list = in.array(o, key, where);
              for (qsizetype i = 0; i < list.size() && in.ok(); ++i) {
                  const QString at = QStringLiteral("%1, %2 %3").arg(where, key).arg(i + 1);
                  read(in.object(list.at(i), at), at);
              }
          };

    // Patrons are collected here and only replace m_patrons once the whole state has passed.
    QHash<QString, PatronState> patrons;
    const QJsonObject patronObjects
        = in.object(root.value(QStringLiteral("patrons")), QStringLiteral("\"patrons\""));
    for (auto it = patronObjects.constBegin(); it != patronObjects.constEnd() && in.ok(); ++it) {
        const QString key = it.key();
        const QString where = QStringLiteral("patron \"%1\"").arg(key);
        // Only keys that patron() recognises may carry state; an unknown one ends the patron loop
        // at once.
        if (!patron(key)) {
            in.fail(QStringLiteral("%1 is not a patron of the demo library").arg(where));
            break;
        }
        const QJsonObject o = in.object(it.value(), where);
        PatronState s;
        s.email = in.string(o, QStringLiteral("email"), where);
        s.emailVerified = in.boolean(o, QStringLiteral("emailVerified"), where);
        s.settings
            = in.object(o.value(QStringLiteral("settings")), where + QStringLiteral(", settings"))
                  .toVariantMap();
        entries(o, QStringLiteral("loans"), where, [&](const QJsonObject &e, const QString &at) {
            s.loans << Loan { document(e, at), in.integer(e, QStringLiteral("loanDate"), at),
                in.integer(e, QStringLiteral("dueDate"), at) };
        });
        entries(
            o, QStringLiteral("reservations"), where, [&](const QJsonObject &e, const QString &at) {
                s.reservations << Reservation { document(e, at),
                    in.integer(e, QStringLiteral("created"), at),
                    in.integer(e, QStringLiteral("expires"), at) };
            });
        entries(o, QStringLiteral("history"), where, [&](const QJsonObject &e, const QString &at) {
            s.history << HistoryEntry { document(e, at),
                in.integer(e, QStringLiteral("loanDate"), at),
                in.integer(e, QStringLiteral("returnDate"), at) };
        });
        entries(o, QStringLiteral("wishes"), where, [&](const QJsonObject &e, const QString &at) {
            s.wishes << WishEntry { document(e, at), in.integer(e, QStringLiteral("created"), at) };
        });
        entries(o, QStringLiteral("messages"), where, [&](const QJsonObject &e, const QString &at) {
            Message m;
            m.id = in.string(e, QStringLiteral("id"), at);
            m.subject = in.string(e, QStringLiteral("subject"), at);
            m.text = in.string(e, QStringLiteral("text"), at);
            m.type = in.string(e, QStringLiteral("type"), at);
            m.documentId = in.string(e, QStringLiteral("document"), at);
            // An empty document id is allowed for messages; any other id must be in the catalogue.
            if (in.ok() && !m.documentId.isEmpty() && !m_documentIndex.contains(m.documentId))
                in.fail(QStringLiteral("%1: no document with the id \"%2\"").arg(at, m.documentId));
            m.expiration = in.integer(e, QStringLiteral("expiration"), at);
            m.created = in.integer(e, QStringLiteral("created"), at);
            m.read = in.boolean(e, QStringLiteral("read"), at);
            m.archived = in.boolean(e, QStringLiteral("archived"), at);
            s.messages << m;
        });
        const QString propertiesWhere = where + QStringLiteral(", userProperties");
        const QJsonObject properties
            = in.object(o.value(QStringLiteral("userProperties")), propertiesWhere);
        for (auto p = properties.constBegin(); p != properties.constEnd() && in.ok(); ++p) {
            if (!m_documentIndex.contains(p.key()))
                in.fail(QStringLiteral("%1: no document with the id \"%2\"")
                            .arg(propertiesWhere, p.key()));
            // The map is stored even after a fault, which does no harm since a failed restore
            // discards everything.
            s.userProperties.insert(p.key(), in.object(p.value(), propertiesWhere).toVariantMap());
        }
        const QString votesWhere = where + QStringLiteral(", votes");
        const QJsonObject votes = in.object(o.value(QStringLiteral("votes")), votesWhere);
        for (auto v = votes.constBegin(); v != votes.constEnd() && in.ok(); ++v) {
            // Each vote is a whole number read from the votes object itself, accepted only from 0
            // to 5 stars and only for a known document.
            const qint64 stars = in.integer(votes, v.key(), votesWhere);
            if (!m_documentIndex.contains(v.key()) || stars < 0 || stars > 5)
                in.fail(QStringLiteral("%1: no vote of 0 to 5 stars for a document \"%2\"")
                            .arg(votesWhere, v.key()));
            s.votes.insert(v.key(), int(stars));
        }
        patrons.insert(key, s);
    }

    QHash<QString, QList<HoldEntry>> queues;
    entries(root, QStringLiteral("holdQueues"), QStringLiteral("the state"),
        [&](const QJsonObject &e, const QString &at) {
            const QString libraryId = in.string(e, QStringLiteral("library"), at);
            // libraryIndex gives a negative index for an unknown library id, which is reported as
            // a fault.
            const int library = m_data.libraryIndex(libraryId);
            if (in.ok() && library < 0)
                in.fail(QStringLiteral("%1: no library with the id \"%2\"").arg(at, libraryId));
            const QString id = document(e, at);
            // The key uses this run's library index, in the same "index|documentId" form the
            // lending code builds.
            QList<HoldEntry> &queue = queues[QStringLiteral("%1|%2").arg(library).arg(id)];
            entries(e, QStringLiteral("holds"), at, [&](const QJsonObject &h, const QString &hat) {
                const QString key = in.string(h, QStringLiteral("patron"), hat);
                // A hold must belong to a known patron of the same library that owns the queue.
                if (in.ok() && (libraryOf(key) != library || !patron(key)))
                    in.fail(
                        QStringLiteral("%1: \"%2\" is not a patron of the library").arg(hat, key));
                queue << HoldEntry { key, in.integer(h, QStringLiteral("created"), hat) };
            });
        });
    const qint64 nextMessage
        = in.integer(root, QStringLiteral("nextMessage"), QStringLiteral("the state"));
    // nextMessage must fit in an int and be at least 1.
    if (in.ok() && (nextMessage < 1 || nextMessage > std::numeric_limits<int>::max()))
        in.fail(QStringLiteral("the state: \"nextMessage\" is out of range"));

    if (!in.ok()) {
        if (error)
            *error = in.error();
        return false;
    }
    // Reached only with no fault recorded, so the swap is all or nothing.
    m_patrons = patrons;
    m_queues = queues;
    m_nextMessage = int(nextMessage);
    // New messages never take the id of a kept one.
    for (const PatronState &s : std::as_const(m_patrons)) {
        for (const Message &m : s.messages) {
            bool ok = false;
            // An id "msg-42" read while nextMessage is 10 raises it to 43; the INT_MAX test keeps
            // n + 1 from overflowing.
            const int n = m.id.mid(4).toInt(&ok);
            if (m.id.startsWith(QLatin1String("msg-")) && ok && n >= m_nextMessage && n < INT_MAX)
                m_nextMessage = n + 1;
        }
    }
    return true;
}
