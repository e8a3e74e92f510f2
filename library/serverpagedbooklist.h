#pragma once

#include "booklistmodel.h"

// A book list sorted and paged on the server. Each request asks for one row more than a page:
// the extra row only tells that another page exists and is never shown. A sort change drops
// the rows and the request still out, and starts again from the first page.
class ServerPagedBookList : public BookListModel
{
    Q_OBJECT

public:
    explicit ServerPagedBookList(DigitalLibrary *account = nullptr, QObject *parent = nullptr);

public slots:
    void load() override;
    void loadMore() override;
    void onSortOptionChanged();

protected:
    // Sends the request for count rows from offset in the given order; false when it was
    // refused and nothing will answer.
    virtual bool sendPageRequest(int offset, int count, const QString &sortKey, bool descending)
        = 0;
    // Takes the answer to a page request. False when a sort change made from one of the
    // signals it emitted has overtaken it: the new order then owns the model.
    bool takePage(bool success, const QList<WSTDocument> &documents);
    // Lets the next load() ask again for the same page.
    void allowReload() { m_loaded = false; }

private:
    bool m_loaded = false;
    int m_loadedCount = 0;
    // Counts sort changes, so that an answer knows when it has been overtaken.
    quint64 m_serial = 0;
};
