#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>

// The process-wide object of the service layer: registers the record types with the meta-type
// system, converts string lists into argument lists, translates country codes and aborts every
// pending service call on request and at exit.
class KorvaneInterface : public QObject
{
    Q_OBJECT

public:
    // Created on first use; destroyed when the application object goes.
    static KorvaneInterface *instance();

    // Each text as a QVariant holding that text, in order.
    QVariantList toVariantList(const QStringList &list) const;

    // The English name of a country code, in the user's language; "Unknown" for a code that is
    // not in the table. Case does not matter; blanks do.
    QString countryName(const QString &code) const;

    // Aborts the call of every live service wrapper (the main window does so when it closes).
    void abortAllCalls();

private:
    KorvaneInterface();
    ~KorvaneInterface() override;

    static void destroyInstance();
};
