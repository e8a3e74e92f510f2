#pragma once

#include <QAbstractListModel>

// A list model that counts the loads the views ask of it.
class CountingListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int loadCalls MEMBER m_loadCalls NOTIFY countsChanged)
    Q_PROPERTY(int loadMoreCalls MEMBER m_loadMoreCalls NOTIFY countsChanged)

public:
    using QAbstractListModel::QAbstractListModel;

public slots:
    void load()
    {
        ++m_loadCalls;
        emit countsChanged();
    }
    void loadMore()
    {
        ++m_loadMoreCalls;
        emit countsChanged();
    }

signals:
    void countsChanged();

private:
    int m_loadCalls = 0;
    int m_loadMoreCalls = 0;
};
