/*
 * Lists the library's featured channels and fetches each channel's books. Channels is a flat list
 * model: load() sends one request for the active content presentations, and its answer adds a
 * Channel row for each presentation that holds documents. Each Channel is a ServerPagedBookList
 * that asks the service for one page of its presentation's documents at a time, with "Default"
 * (the server's own order) put before the common sort options. reload() drops pending requests,
 * empties the model, retires the old channels and loads again.
 */
#include "channels.h"

#include "cataloguesupport.h"
#include "digitallibrary.h"
#include "wscatalogueservices.h"

// A null account falls back to the shared account.
Channels::Channels(DigitalLibrary *account, QObject *parent)
    : QAbstractListModel(parent)
    , m_account(account ? account : DigitalLibrary::instance())
{ }

Channels::~Channels()
{
    Catalogue::dropRequests(this);
}

int Channels::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent has no child rows.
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
    // An index out of range gives null rather than failing.
    if (index < 0 || index >= m_channelList.size())
        return nullptr;
    return m_channelList.at(index);
}

void Channels::load()
{
    // m_loaded is set before sending, so a second call while the answer is still pending sends
    // nothing; only reload() clears it.
    if (m_loaded)
        return;
    m_loaded = true;
    // clang-format off
    auto *wrapper = new WSFeaturedContentMgmt(
        this, SLOT(onGetActiveContentPresentationsDone(bool,QList<WSTContentPresentation>)));
    // clang-format on
    // Sent to the service: never through the translation function.
    const QString libraryKey = QStringLiteral("libraryID:") + m_account->libraryID();
    // The answer arrives in onGetActiveContentPresentationsDone.
    if (!wrapper->getActiveContentPresentations(
            m_account->token(), libraryKey, m_account->shelvesSearchSources()))
        delete wrapper; // refused: nothing was sent and nothing will answer
}

void Channels::reload()
{
    if (m_loaded) {
        Catalogue::dropRequests(this);
        // The rows are copied before clearing, because the model reset must end before the
        // channels are cleared and retired.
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
        // Cleared so that the load() below sends a fresh request.
        m_loaded = false;
    }
    load();
}

void Channels::onGetActiveContentPresentationsDone(
    bool success, const QList<WSTContentPresentation> &cpList)
{
    // A failed answer leaves the rows as they were, and m_loaded stays set, so only reload() asks
    // again.
    if (!success)
        return;
    beginResetModel();
    for (const WSTContentPresentation &presentation : cpList) {
        // Empty presentations get no row: sizes 5, 0 and 2 give two rows.
        if (presentation.size() != 0)
            m_channelList.append(new Channel(presentation, m_account, this));
    }
    endResetModel();
}

Channel::Channel(
    const WSTContentPresentation &presentation, DigitalLibrary *account, QObject *parent)
    : ServerPagedBookList(account, parent)
    , m_presentation(presentation)
{ }

Channel::~Channel()
{
    Catalogue::dropRequests(this);
}

int Channel::loadedSize() const
{
    // Rows held now, not size(), which counts the presentation's documents on the server.
    return rowCount();
}

QStringList Channel::sortOptions() const
{
    QStringList options = BookListModel::sortOptions();
    // "Default" is added only when there are common options, so an empty list stays empty.
    if (!options.isEmpty())
        options.prepend(tr("Default"));
    return options;
}

QString Channel::sortAttribute(int option) const
{
    // Option 0 ("Default") gives a null key; any other option shifts down by one. With "Default",
    // "Title", "Author", option 2 reads the common option 1.
    if (option == 0)
        return QString();
    return BookListModel::sortAttribute(option - 1);
}

bool Channel::sendPageRequest(int offset, int count, const QString &sortKey, bool descending)
{
    // clang-format off
    auto *wrapper = new WSFeaturedContentMgmt(
        this, SLOT(onGetContentPresentationDocumentsDone(bool, QList<WSTDocument>)));
    // clang-format on
    if (wrapper->getContentPresentationDocuments(account()->token(), affiliateID(), name(),
            account()->shelvesSearchSources(), offset, count, sortKey, descending))
        return true;
    delete wrapper; // refused: nothing was sent and nothing will answer
    return false;
}

void Channel::onGetContentPresentationDocumentsDone(
    bool success, const QList<WSTDocument> &documents)
{
    // When takePage() gives false, nothing more is done with this answer.
    if (!takePage(success, documents))
        return;
    // A taken page with no documents allows a reload and announces channelEmpty().
    if (documents.isEmpty()) {
        allowReload();
        emit channelEmpty();
    }
}
