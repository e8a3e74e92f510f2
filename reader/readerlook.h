#pragma once

// What the window learns of the books on an e-reader, learnt on a thread of its own: a reader may
// take its time with every request (a volume served by a driver that answers one request at a
// time), and the window never waits for it. The thread also removes what copies cut short left
// there and watches the reader's folder for changes made elsewhere. One look runs at a time; the
// window asks and goes on, and hears the answer when it comes.

#include "booktransfer.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class QThread;
class ReaderLookWorker;

class ReaderLook : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        // The volume's root folder and its document folder (BookTransfer::folders).
        QString root;
        QString folder;
        // What copies cut short left there goes first.
        bool removeLeftovers = false;
        // Its folder is watched from now on (folderChanged()), in place of any other.
        bool watch = true;
        QList<BookTransfer::Book> books;
    };

    explicit ReaderLook(QObject *parent = nullptr);
    // A look held by a reader that does not answer is left to it: its thread goes once the
    // reader has answered, or ends with the process.
    ~ReaderLook() override;

    // Looks as asked once the look under way has answered. A request for the same volume that
    // still waits gives way to this one, and what it asked that this one does not is kept.
    void look(const Request &request);
    // No folder is watched from now on.
    void stopWatching();
    // A look at the volume is under way or waits.
    bool isLooking(const QString &root) const;

    // Looks that a reader held when their owner went (at exit).
    static int looksLeftBehind();

signals:
    // Whether each book asked about is on the volume, by document id.
    void answered(const QString &root, const QHash<QString, bool> &present);
    // The watched folder changed (a book put there or removed elsewhere, or a copy's own files).
    void folderChanged();

private:
    void startNext();
    void onAnswered(const QString &root, const QHash<QString, bool> &present);

    QThread *m_thread = nullptr;
    ReaderLookWorker *m_worker = nullptr;
    QList<Request> m_waiting;
    // The volume of the look under way; empty when none runs.
    QString m_underWay;
};
