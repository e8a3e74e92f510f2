#pragma once

#include "abstracttask.h"
#include "servicerecords.h"

#include <QPointer>

class EBookDownloader;
class QUrl;

// One queued download of one loan: asks the delivery path for the loan's order document, lets
// this PC's downloader fetch the book into the library folder, shows the progress in the loans
// list and the status text, and tags the new library items with the loan's document id.
class EBookDownloadTask : public AbstractTask
{
    Q_OBJECT

public:
    EBookDownloadTask(const WSTDocument &document, QObject *parent = nullptr);
    ~EBookDownloadTask() override;

    WSTDocument document() const { return m_document; }
    // What the loan's row shows of this download (0 while it does not run).
    int progressRoleValue() const { return m_progressRole; }

    // The delivery request of a loan, on the service's base address.
    static QUrl deliveryUrl(const QString &patronToken, const QString &documentId);

protected slots:
    bool doStart() override;
    bool doCancel() override;

public slots:
    void onDownloadStarted();
    void onDownloadProgress(int percent);
    void onDownloadFinshed(bool success);
    void notifyDone(bool success);

private:
    void setProgressRole(int value);
    void dropDownloader();

    WSTDocument m_document;
    QPointer<EBookDownloader> m_downloader;
    bool m_success = false;
    int m_progressRole = 0;
};
