#pragma once

// What the fakes of the views' surroundings share.

#include <QAbstractListModel>
#include <QQmlContext>
#include <QVariantMap>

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

// The font sizes that the main window gives every view.
inline void setFontSizes(QQmlContext *context)
{
    const QVariantMap fonts = { { QStringLiteral("tinyFontSize"), 8 },
        { QStringLiteral("smallFontSize"), 11 }, { QStringLiteral("normalFontSize"), 13 },
        { QStringLiteral("largeFontSize"), 15 }, { QStringLiteral("veryLargeFontSize"), 18 },
        { QStringLiteral("massiveFontSize"), 22 } };
    for (auto it = fonts.cbegin(); it != fonts.cend(); ++it)
        context->setContextProperty(it.key(), it.value());
}
