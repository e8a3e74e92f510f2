#include "channels.h"

#include "cataloguesupport.h"
#include "wscatalogueservices.h"

Channels::Channels(QObject *parent)
    : QAbstractListModel(parent)
{ }

Channels::~Channels()
{
    Catalogue::dropRequests(this);
}

int Channels::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_channelList.size());
}

QVariant Channels::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() != 0 || index.row() < 0
        || index.row() >= m_channelList.size())
        return QVariant();
    const Channel *channel = m_channelList.at(index.row());
    switch (role) {
    case ChannelTitleRole:
        return channel->title();
    case ChannelIdRole:
        return channel->id();
    case ChannelNameRole:
        return channel->name();
    case ChannelDescriptionRole:
        return channel->description();
    case ChannelSizeRole:
        return channel->size();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> Channels::roleNames() const
{
    return {
        { ChannelTitleRole, "channelTitle" },
        { ChannelIdRole, "channelId" },
        { ChannelNameRole, "channelName" },
        { ChannelDescriptionRole, "channelDescription" },
        { ChannelSizeRole, "channelSize" },
    };
}

QObject *Channels::at(int index) const
{
    if (index < 0 || index >= m_channelList.size())
        return nullptr;
    return m_channelList.at(index);
}

void Channels::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    // clang-format off
    auto *wrapper = new WSFeaturedContentMgmt(
        this, SLOT(onGetActiveContentPresentationsDone(bool,QList<WSTContentPresentation>)));
    // clang-format on
    // Sent to the service: never through the translation function.
    const QString libraryKey = QStringLiteral("libraryID:") + Catalogue::libraryID();
    if (!wrapper->getActiveContentPresentations(
            Catalogue::token(), libraryKey, Catalogue::shelvesSearchSources()))
        delete wrapper; // refused: nothing was sent and nothing will answer
}

void Channels::reload()
{
    if (m_loaded) {
        Catalogue::dropRequests(this);
        const QList<Channel *> channels = m_channelList;
        beginResetModel();
        m_channelList.clear();
        endResetModel();
        for (Channel *channel : channels) {
            channel->clear();
            // Later: the reload may have been asked for from inside one of its signals.
            Catalogue::dropRequests(channel);
            channel->deleteLater();
        }
        m_loaded = false;
    }
    load();
}

void Channels::onGetActiveContentPresentationsDone(
    bool success, const QList<WSTContentPresentation> &cpList)
{
    if (!success)
        return;
    beginResetModel();
    for (const WSTContentPresentation &presentation : cpList) {
        if (presentation.size() != 0)
            m_channelList.append(new Channel(presentation, this));
    }
    endResetModel();
}

Channel::Channel(const WSTContentPresentation &presentation, QObject *parent)
    : BookListModel(parent)
    , m_presentation(presentation)
{
    connect(this, &BookListModel::sortOptionChanged, this, &Channel::onSortOptionChanged);
}

Channel::~Channel()
{
    Catalogue::dropRequests(this);
}

int Channel::loadedSize() const
{
    return rowCount();
}

QStringList Channel::sortOptions() const
{
    QStringList options = BookListModel::sortOptions();
    if (!options.isEmpty())
        options.prepend(tr("Default"));
    return options;
}

QString Channel::sortAttribute(int option) const
{
    if (option == 0)
        return QString();
    return BookListModel::sortAttribute(option - 1);
}

void Channel::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    const QString key = currentSortAttribute();
    const bool descending = isDescendingSortAttribute(key);
    // clang-format off
    auto *wrapper = new WSFeaturedContentMgmt(
        this, SLOT(onGetContentPresentationDocumentsDone(bool, QList<WSTDocument>)));
    // clang-format on
    if (!wrapper->getContentPresentationDocuments(Catalogue::token(), affiliateID(), name(),
            Catalogue::shelvesSearchSources(), m_loadedCount, Catalogue::PageSize + 1, key,
            descending))
        delete wrapper; // refused: nothing was sent and nothing will answer
    setState(1);
}

void Channel::loadMore()
{
    if (!hasLoadMore())
        return;
    m_loaded = false;
    load();
}

void Channel::onGetContentPresentationDocumentsDone(
    bool success, const QList<WSTDocument> &documents)
{
    // A view may change the sort option from a signal of this answer: the request of the new
    // order then owns the model, and the rest of this answer must not touch it.
    const quint64 serial = m_serial;
    const auto overtaken = [this, serial] { return serial != m_serial; };
    if (success) {
        QList<WSTDocument> page = documents;
        const bool more = page.size() > Catalogue::PageSize;
        if (more)
            page.removeLast(); // the 26th only tells that another page exists
        if (hasLoadMore())
            appendDocuments(page);
        else
            addDocuments(page);
        if (overtaken())
            return;
        m_loadedCount = rowCount();
        setHasLoadMore(more);
    } else {
        setHasLoadMore(true); // so that loadMore() can ask for the same page again
    }
    if (overtaken())
        return;
    emit sizeChanged();
    if (overtaken())
        return;
    setState(2);
    if (overtaken())
        return;
    if (documents.isEmpty()) {
        m_loaded = false;
        emit channelEmpty();
    }
}

void Channel::onSortOptionChanged()
{
    ++m_serial;
    // A page of the old order still on its way must not land in the new one.
    Catalogue::dropRequests(this);
    clear();
    m_loadedCount = rowCount();
    m_loaded = false;
    load();
}
