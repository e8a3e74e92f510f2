/*
 * Helpers for tests of the Twitter client. One forces the client's debug logging on. One gathers
 * every logged message while a capture object lives. Two split an OAuth Authorization header into
 * its name and value pairs, so a test can read the signed values.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Turns on the client's debug output, whatever QT_LOGGING_RULES says.
inline void enableTwitterDebug()
{
    // Kept static because a category filter is a plain function pointer: the lambda cannot
    // capture, so it reaches the earlier filter only through this variable.
    static QLoggingCategory::CategoryFilter previous = nullptr;
    previous = QLoggingCategory::installFilter([](QLoggingCategory *category) {
        // Runs the earlier filter first so its decisions stand for every other category, then
        // turns debug on for this one category on top of them.
        if (previous)
            previous(category);
        if (qstrcmp(category->categoryName(), "nimbo.twitter") == 0)
            category->setEnabled(QtDebugMsg, true);
    });
}

// Collects every message written while it lives.
class MessageCapture
{
public:
    MessageCapture()
    {
        s_messages.clear();
        // The handler is a captureless lambda and so cannot reach this object; messages go to the
        // static list, and the earlier handler is kept so the destructor can put it back.
        m_previous
            = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                         const QString &message) { s_messages.append(message); });
    }
    ~MessageCapture() { qInstallMessageHandler(m_previous); }
    QStringList messages() const { return s_messages; }
    int count(const QString &text) const
    {
        int n = 0;
        for (const QString &message : s_messages)
            n += message.contains(text) ? 1 : 0;
        return n;
    }

private:
    static inline QStringList s_messages;
    QtMessageHandler m_previous = nullptr;
};

// The fields of an "OAuth ..." header value, in their order.
inline QList<QPair<QByteArray, QByteArray>> authorizationFields(const QByteArray &header)
{
    QList<QPair<QByteArray, QByteArray>> fields;
    if (!header.startsWith("OAuth "))
        return fields;
    // Splits on bare commas after the six-character prefix, so a space after a comma stays at the
    // front of the next name. Surrounding quotes are stripped from a value: oauth_nonce="abc"
    // gives the pair (oauth_nonce, abc).
    const QList<QByteArray> pieces = header.mid(6).split(',');
    for (const QByteArray &piece : pieces) {
        const qsizetype eq = piece.indexOf('=');
        QByteArray value = piece.mid(eq + 1);
        if (value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        fields.append(qMakePair(piece.left(eq), value));
    }
    return fields;
}

inline QByteArray authorizationField(const QByteArray &header, const QByteArray &name)
{
    const auto fields = authorizationFields(header);
    // Returns the first field with that name; an empty array when none matches or the header does
    // not start with "OAuth ".
    for (const auto &field : fields) {
        if (field.first == name)
            return field.second;
    }
    return QByteArray();
}
