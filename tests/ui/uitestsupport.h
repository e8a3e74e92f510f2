#pragma once

#include "korvaneaccess.h"
#include "networkaccessmanager.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

// Points the service at a listener on 127.0.0.1, so the network manager that every prepared view
// gets probes only there.
inline void pointServiceAtLoopback(QTcpServer &listener)
{
    listener.listen(QHostAddress::LocalHost, 0);
    KorvaneAccess::instance(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort())));
    NetworkAccessManager::setProbePort(listener.serverPort());
}

// Collects every warning or worse from the moment it is made to its end.
class WarningCollector
{
public:
    WarningCollector()
    {
        s_messages.clear();
        m_previous = qInstallMessageHandler(&WarningCollector::handle);
    }
    ~WarningCollector() { qInstallMessageHandler(m_previous); }

    QStringList messages() const { return s_messages; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            s_messages.append(message);
    }

    inline static QStringList s_messages;
    QtMessageHandler m_previous = nullptr;
};
