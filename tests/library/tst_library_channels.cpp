/*
 * Tests the Channels list model and single Channel models against the fixture's scripted service.
 * Channels come from one presentations call, and each channel pages its documents through a second
 * call whose handler servePages installs. init strips both handlers, faults and recorded requests,
 * so every case sets its own answers before it builds models; the demo library started once in
 * initTestCase stays up for all cases. Cases check row data, request parameters, how many calls go
 * out, the reset and empty signals, and that sort changes, reloads and deletions made mid-request
 * or from a model's own signal leave consistent rows.
 */
#include "cataloguetestsupport.h"
#include "channels.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace cataloguetest;

namespace {

// The fixture's server routes results, handlers, faults and its request log by these method names.
const QString PresentationsMethod
    = QStringLiteral("WSFeaturedContentMgmt.getActiveContentPresentations");
const QString PageMethod = QStringLiteral("WSFeaturedContentMgmt.getContentPresentationDocuments");

// Builds presentation number n. ID, presentationID, displayName and description carry n, so
// presentation(3, 12) gives "id-3", "presentation-3", "Channel 3" and "About 3". Every record has
// affiliate "affiliate" and is active, and size is the document count its channel reports.
QVariantMap presentation(int n, int size)
{
    return QVariantMap { { QStringLiteral("ID"), QStringLiteral("id-%1").arg(n) },
        { QStringLiteral("presentationID"), QStringLiteral("presentation-%1").arg(n) },
        { QStringLiteral("affiliateID"), QStringLiteral("affiliate") },
        { QStringLiteral("displayName"), QStringLiteral("Channel %1").arg(n) },
        { QStringLiteral("description"), QStringLiteral("About %1").arg(n) },
        { QStringLiteral("size"), size }, { QStringLiteral("active"), true },
        { QStringLiteral("creationTime"), 1356998400000.0 } };
}

} // namespace

class TestLibraryChannels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void channelRows();
    void reloadBeforeLoadOnlyLoads();
    void reloadDropsChannels();
    void pages_data();
    void pages();
    void failedPageKeepsRows();
    void sortKeys_data();
    void sortKeys();
    void loadTwiceSendsOnce();
    void sortChangeWhileLoading();
    void sortChangeFromPageSignal();
    void deleteWhileLoading();
    void reloadFromChannelSignal();
    void demoChannelPagedToTheEnd();

private:
    // Answers page requests from a channel of `total` documents named after the sort key.
    void servePages(int total);
    // The default size of 60 matches servePages(60), which most cases install.
    Channel *makeChannel(QObject *parent, int size = 60);

    // Shared by every case; its server keeps handlers until init removes them.
    CatalogueFixture m_fixture;
};

void TestLibraryChannels::initTestCase()
{
    QVERIFY(m_fixture.startWithDemoLibrary());
}

void TestLibraryChannels::init()
{
    // Both handlers are removed, so a case that installs neither gets no scripted answer for these
    // calls.
    m_fixture.server.removeMethod(PresentationsMethod);
    m_fixture.server.removeMethod(PageMethod);
    m_fixture.server.clearFaults();
    m_fixture.server.clearRequests();
}

void TestLibraryChannels::servePages(int total)
{
    // Params 4, 5 and 6 are the first position, the count asked for and the sort key; the Channel
    // code fills them, and pages and sortKeys check them.
    m_fixture.server.setMethodHandler(PageMethod, [total](const StandinRequest &request) {
        const int first = request.params.value(4).toInt();
        const int count = request.params.value(5).toInt();
        const QString key = request.params.value(6).toString();
        // The reply is clamped to what is left. For total 60: first 0, count 26 gives 26; first 25
        // gives 26. For total 25: first 0 gives 25. For total 0 the result is never negative, just
        // 0.
        const int n = std::max(0, std::min(count, total - first));
        // An empty or null key pages under "default", so IDs read "default-25" or, for the rating
        // order, start with "rating-"; later checks rely on this naming.
        return StandinReply::result(
            documentMaps(key.isEmpty() ? QStringLiteral("default") : key, first, n));
    });
}

Channel *TestLibraryChannels::makeChannel(QObject *parent, int size)
{
    // The owner parent deletes the channel with it; deleteWhileLoading passes nullptr and deletes
    // the channel itself.
    return new Channel(WSTContentPresentation(presentation(1, size)), nullptr, parent);
}

void TestLibraryChannels::channelRows()
{
    // Presentation 2 has size 0 and is expected to be left out of the rows.
    m_fixture.server.setResult(PresentationsMethod,
        QVariantList { presentation(1, 40), presentation(2, 0), presentation(3, 12) });
    Channels channels;
    QAbstractItemModelTester tester(
        &channels, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(&channels, &QAbstractItemModel::modelReset);
    channels.load();
    // isLoaded is already true when load returns, before the reset that brings the rows.
    QVERIFY(channels.isLoaded());
    QVERIFY(reset.wait(EventWaitMs));

    // The empty presentation gets no row.
    QCOMPARE(channels.count(), 2);
    QCOMPARE(channels.rowCount(), 2);
    // Row 1 holds presentation 3, because the empty presentation 2 was dropped between 1 and 3.
    const QModelIndex second = channels.index(1, 0);
    QCOMPARE(channels.data(second, Qt::DisplayRole).toString(), QStringLiteral("Channel 3"));
    QCOMPARE(channels.data(second, Channels::ChannelIdRole).toString(), QStringLiteral("id-3"));
    QCOMPARE(channels.data(second, Channels::ChannelNameRole).toString(),
        QStringLiteral("presentation-3"));
    QCOMPARE(channels.data(second, Channels::ChannelDescriptionRole).toString(),
        QStringLiteral("About 3"));
    QCOMPARE(channels.data(second, Channels::ChannelSizeRole).toInt(), 12);
    // Role 37 yields no value, and neither does row 2, one past the last row.
    QVERIFY(!channels.data(second, 37).isValid());
    QVERIFY(!channels.data(channels.index(2, 0), Qt::DisplayRole).isValid());
    // Role 36 is exposed to views under this name.
    QCOMPARE(channels.roleNames().value(36), QByteArray("channelSize"));

    // Out-of-range positions on both sides give null rather than failing.
    QVERIFY(channels.at(-1) == nullptr);
    QVERIFY(channels.at(channels.count()) == nullptr);
    auto *channel = qobject_cast<Channel *>(channels.at(0));
    QVERIFY(channel);
    QCOMPARE(channel->title(), QStringLiteral("Channel 1"));
    QCOMPARE(channel->affiliateID(), QStringLiteral("affiliate"));
    QCOMPARE(channel->size(), 40);
    // No page has been fetched yet, so loadedSize is 0 even though size is 40.
    QCOMPARE(channel->loadedSize(), 0);
    QVERIFY(channel->isActive());

    // The request: token, library key, the library's shelves sources.
    const QVariantList params = m_fixture.lastParams(PresentationsMethod);
    QCOMPARE(params.value(0).toString(), DigitalLibrary::instance()->token());
    QCOMPARE(params.value(1).toString(), QStringLiteral("libraryID:1001"));
    QCOMPARE(textsOf(params.value(2)), DigitalLibrary::instance()->shelvesSearchSources());

    // Loaded for good: a second load asks nothing.
    channels.load();
    // Waits until the network has settled so that any stray second request would have been
    // recorded before counting.
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(m_fixture.server.requestsFor(PresentationsMethod).size(), 1);
}

void TestLibraryChannels::reloadBeforeLoadOnlyLoads()
{
    m_fixture.server.setResult(PresentationsMethod, QVariantList { presentation(1, 3) });
    Channels channels;
    QSignalSpy reset(&channels, &QAbstractItemModel::modelReset);
    // A reload with nothing loaded acts as a plain first load: one request and one reset, with
    // nothing dropped first.
    channels.reload();
    QVERIFY(reset.wait(EventWaitMs));
    QCOMPARE(reset.size(), 1);
    QCOMPARE(channels.count(), 1);
    QCOMPARE(m_fixture.server.requestsFor(PresentationsMethod).size(), 1);
}

void TestLibraryChannels::reloadDropsChannels()
{
    m_fixture.server.setResult(PresentationsMethod, QVariantList { presentation(1, 3) });
    Channels channels;
    QAbstractItemModelTester tester(
        &channels, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(&channels, &QAbstractItemModel::modelReset);
    channels.load();
    QVERIFY(reset.wait(EventWaitMs));
    // A QPointer watches the first channel object so the test can see when it is destroyed.
    QPointer<QObject> old = channels.at(0);
    QVERIFY(old);

    m_fixture.server.setResult(
        PresentationsMethod, QVariantList { presentation(5, 3), presentation(6, 4) });
    channels.reload();
    // Reload empties the model at once, before the new answer arrives.
    QCOMPARE(channels.count(), 0);
    // The old channel object is destroyed, not just unlisted; the wait allows for deferred
    // deletion.
    QVERIFY(QTest::qWaitFor([&] { return old.isNull(); }, EventWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return channels.count() == 2; }, EventWaitMs));
    QCOMPARE(qobject_cast<Channel *>(channels.at(1))->title(), QStringLiteral("Channel 6"));
}

void TestLibraryChannels::pages_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("more");
    QTest::addColumn<bool>("empty");

    // Columns: documents on the service, rows expected after the first page, hasLoadMore, and
    // whether channelEmpty fires. "26 entries" has 60 on the service, so the first reply carries
    // 26 documents.
    QTest::newRow("26 entries") << 60 << 25 << true << false;
    QTest::newRow("25 entries") << 25 << 25 << false << false;
    QTest::newRow("no entries") << 0 << 0 << false << true;
}

void TestLibraryChannels::pages()
{
    QFETCH(int, total);
    QFETCH(int, rows);
    QFETCH(bool, more);
    QFETCH(bool, empty);

    servePages(total);
    QObject owner;
    // The channel's size equals the total served, so the channel's own count and the service
    // agree.
    Channel *channel = makeChannel(&owner, total);
    QAbstractItemModelTester tester(
        channel, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy state(channel, &BookListModel::stateChanged);
    QSignalSpy channelEmpty(channel, &Channel::channelEmpty);
    channel->load();
    // State changes to 1 during load itself and reaches 2 only when the reply has been handled.
    QCOMPARE(channel->state(), 1);
    QVERIFY(QTest::qWaitFor([&] { return channel->state() == 2; }, EventWaitMs));

    // Worked through: with 60 on the service the reply has 26 documents, 25 rows are kept, and
    // more is true; with 25 the reply has 25, all are kept, and more is false; with 0 the reply is
    // empty and channelEmpty fires once.
    QCOMPARE(channel->rowCount(), rows);
    QCOMPARE(channel->loadedSize(), rows);
    QCOMPARE(channel->hasLoadMore(), more);
    QCOMPARE(channelEmpty.size(), empty ? 1 : 0);

    QVariantList params = m_fixture.lastParams(PageMethod);
    QCOMPARE(params.value(0).toString(), DigitalLibrary::instance()->token());
    QCOMPARE(params.value(1).toString(), QStringLiteral("affiliate"));
    QCOMPARE(params.value(2).toString(), QStringLiteral("presentation-1"));
    QCOMPARE(params.value(4).toInt(), 0);
    // The count asked for is 26, one more than the 25 rows a page keeps, which is how the 60 case
    // knows more remains.
    QCOMPARE(params.value(5).toInt(), 26);

    // After documents came the guard holds; after none the next load asks again.
    channel->load();
    // An empty channel is not treated as loaded, so a second load sends a second request and runs
    // back to state 2.
    if (empty) {
        QVERIFY(m_fixture.waitForRequests(PageMethod, 2));
        QVERIFY(QTest::qWaitFor([&] { return channel->state() == 2; }, EventWaitMs));
    } else {
        QVERIFY(waitForSettledNetwork());
    }
    QCOMPARE(m_fixture.server.requestsFor(PageMethod).size(), empty ? 2 : 1);

    m_fixture.server.clearRequests();
    // loadMore only sends a request when hasLoadMore was true; otherwise nothing goes out.
    channel->loadMore();
    if (!more) {
        QVERIFY(waitForSettledNetwork());
        QCOMPARE(m_fixture.server.requestsFor(PageMethod).size(), 0);
        return;
    }
    QSignalSpy reset(channel, &QAbstractItemModel::modelReset);
    QSignalSpy changed(channel, &QAbstractItemModel::dataChanged);
    QVERIFY(m_fixture.waitForRequests(PageMethod, 1));
    params = m_fixture.lastParams(PageMethod);
    // The second page starts at the 25 rows kept, not at the 26 fetched, and asks again for 26.
    QCOMPARE(params.value(4).toInt(), 25);
    QCOMPARE(params.value(5).toInt(), 26);
    QVERIFY(QTest::qWaitFor([&] { return channel->rowCount() == 50; }, EventWaitMs));
    // 60 documents still exceed the 50 now loaded, so more remains.
    QVERIFY(channel->hasLoadMore());
    // A later page is appended with a soft reset, never a full one.
    QCOMPARE(reset.size(), 0);
    // Appended rows are announced through dataChanged rather than a reset.
    QVERIFY(!changed.isEmpty());
    // Row 25 is the first document of the second page, in the default order.
    QCOMPARE(channel->documents().at(25).documentID(), QStringLiteral("default-25"));
}

void TestLibraryChannels::failedPageKeepsRows()
{
    servePages(60);
    QObject owner;
    Channel *channel = makeChannel(&owner);
    channel->load();
    QVERIFY(QTest::qWaitFor([&] { return channel->rowCount() == 25; }, EventWaitMs));

    // Replaces the page handler with an HTTP 500 error for every later page request.
    m_fixture.server.setError(PageMethod, 500, QStringLiteral("broken"));
    QSignalSpy channelEmpty(channel, &Channel::channelEmpty);
    channel->loadMore();
    // A failed page is reported through channelEmpty, the same signal an empty reply uses.
    QVERIFY(channelEmpty.wait(EventWaitMs));
    QCOMPARE(channel->rowCount(), 25);
    QVERIFY(channel->hasLoadMore());
    // The failure leaves the first page, the load-more flag and state 2 as they were.
    QCOMPARE(channel->state(), 2);

    // The same page again, now answered.
    servePages(60);
    channel->loadMore();
    QVERIFY(QTest::qWaitFor([&] { return channel->rowCount() == 50; }, EventWaitMs));
    // The retry asks for the same page at offset 25, so nothing is skipped after the failure.
    QCOMPARE(m_fixture.lastParams(PageMethod).value(4).toInt(), 25);
}

void TestLibraryChannels::sortKeys_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("descending");

    // Columns: sort option index, the key sent as param 6, and the descending flag sent as param
    // 7. Option 0 has a null key; options 3 and 4 sort descending.
    QTest::newRow("Default") << 0 << QString() << false;
    QTest::newRow("Title") << 1 << documentAttributeGuid(AttrTitle) << false;
    QTest::newRow("Author") << 2 << documentAttributeGuid(AttrAuthor) << false;
    QTest::newRow("Rating") << 3 << QStringLiteral("rating") << true;
    QTest::newRow("Newest") << 4 << documentAttributeGuid(AttrYear) << true;
}

void TestLibraryChannels::sortKeys()
{
    QFETCH(int, option);
    QFETCH(QString, key);
    QFETCH(bool, descending);

    servePages(60);
    QObject owner;
    Channel *channel = makeChannel(&owner);
    // Five options, in the order of the rows below; option 0 is listed as "Default".
    QCOMPARE(channel->sortOptions().size(), 5);
    QCOMPARE(channel->sortOptions().first(), QStringLiteral("Default"));
    QCOMPARE(channel->sortAttribute(option), key);

    channel->load();
    QVERIFY(QTest::qWaitFor([&] { return channel->rowCount() == 25; }, EventWaitMs));
    // Option 0 is the order the first load already used, so its request is the one checked; any
    // other option sends a fresh request.
    if (option != 0) {
        m_fixture.server.clearRequests();
        channel->setSortOption(option);
        QVERIFY(m_fixture.waitForRequests(PageMethod, 1));
    }
    const QVariantList params = m_fixture.lastParams(PageMethod);
    // A null key is not sent as text: it goes as JSON null.
    QCOMPARE(params.value(6).toString(), key);
    QCOMPARE(params.value(6).isNull(), key.isNull());
    // Rating and newest go descending; the rest go ascending.
    QCOMPARE(params.value(7).toBool(), descending);
    // The new order starts from the first page.
    QCOMPARE(params.value(4).toInt(), 0);
    // Under the new key the reply is again 26 documents, of which 25 are kept.
    QVERIFY(QTest::qWaitFor(
        [&] { return channel->state() == 2 && channel->rowCount() == 25; }, EventWaitMs));
}

void TestLibraryChannels::loadTwiceSendsOnce()
{
    servePages(60);
    QObject owner;
    Channel *channel = makeChannel(&owner);
    channel->load();
    // The second load comes while the first request is still out and must not send another.
    channel->load();
    QVERIFY(QTest::qWaitFor([&] { return channel->state() == 2; }, EventWaitMs));
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(m_fixture.server.requestsFor(PageMethod).size(), 1);
}

void TestLibraryChannels::sortChangeWhileLoading()
{
    servePages(60);
    StandinFault slow;
    // Each page reply is held for 300 ms, so the sort change below lands while the first request
    // is still open.
    slow.delayMs = 300;
    m_fixture.server.setFault(PageMethod, slow);

    QObject owner;
    Channel *channel = makeChannel(&owner);
    QSignalSpy reset(channel, &QAbstractItemModel::modelReset);
    QSignalSpy channelEmpty(channel, &Channel::channelEmpty);
    channel->load();
    QVERIFY(m_fixture.waitForRequests(PageMethod, 1));
    // Option 3 is the rating order, whose documents start with "rating-".
    channel->setSortOption(3);
    // The channel goes on waiting for the new order's page and stays in state 1.
    QCOMPARE(channel->state(), 1);
    QVERIFY(QTest::qWaitFor([&] { return channel->state() == 2; }, EventWaitMs));
    // A stray answer of the old order has landed, if it could.
    QVERIFY(waitForSettledNetwork());

    // Only rows of the new order remain: the old order's reply, if it arrived, was dropped.
    QCOMPARE(channel->rowCount(), 25);
    for (const WSTDocument &document : channel->documents())
        QVERIFY2(document.documentID().startsWith(QLatin1String("rating-")),
            qPrintable(document.documentID()));
    QVERIFY(channel->hasLoadMore());
    // The dropped old-order reply is not reported as an empty channel.
    QCOMPARE(channelEmpty.size(), 0);
    // Only the new order's page reset the model; the old reply caused no reset.
    QCOMPARE(reset.size(), 1);
}

void TestLibraryChannels::sortChangeFromPageSignal()
{
    // A view that changes the order while the first page goes in: the page of the new order
    // comes as a first page, and the channel loads until it is there.
    servePages(60);
    QObject owner;
    Channel *channel = makeChannel(&owner);
    QSignalSpy reset(channel, &QAbstractItemModel::modelReset);
    bool switched = false;
    // The handler runs inside the channel's own reset. It skips resets with no rows, such as the
    // one the sort change causes, and uses switched so it changes the order only once, after the
    // first page.
    connect(channel, &QAbstractItemModel::modelReset, channel, [&] {
        if (switched || channel->rowCount() == 0)
            return;
        switched = true;
        channel->setSortOption(3);
    });
    channel->load();
    QVERIFY(QTest::qWaitFor([&] { return switched; }, EventWaitMs));
    // Right after the switch the channel is waiting again and offers no further page until the new
    // first page arrives.
    QCOMPARE(channel->state(), 1);
    QVERIFY(!channel->hasLoadMore());

    QVERIFY(QTest::qWaitFor([&] { return channel->state() == 2; }, EventWaitMs));
    QCOMPARE(channel->rowCount(), 25);
    QVERIFY(channel->documents().first().documentID().startsWith(QLatin1String("rating-")));
    QVERIFY(channel->hasLoadMore());
    // The old order's 25 rows do not count toward loadedSize; only the new first page does.
    QCOMPARE(channel->loadedSize(), 25);
    // First page, reset; the order change, reset; the new first page, reset.
    QCOMPARE(reset.size(), 3);
    channel->loadMore();
    QVERIFY(QTest::qWaitFor([&] { return channel->rowCount() == 50; }, EventWaitMs));
    // Paging goes on in the new order from offset 25.
    QCOMPARE(m_fixture.lastParams(PageMethod).value(4).toInt(), 25);
}

void TestLibraryChannels::deleteWhileLoading()
{
    // Models go while their requests are on the network; the aborted answers reach nobody.
    StandinFault stall;
    // Stalled requests get no reply until releaseStalled, so both models are deleted with requests
    // still open.
    stall.kind = StandinFault::Stall;
    m_fixture.server.setFault(PageMethod, stall);
    m_fixture.server.setFault(PresentationsMethod, stall);
    auto *channels = new Channels;
    channels->load();
    auto *channel = makeChannel(nullptr);
    channel->load();
    QVERIFY(m_fixture.waitForRequests(PageMethod, 1));
    QVERIFY(m_fixture.waitForRequests(PresentationsMethod, 1));
    // The channel is deleted before the channels list; neither may receive the replies released
    // afterwards.
    delete channel;
    delete channels;
    m_fixture.server.releaseStalled();
    // Passes only if the released replies reach no deleted model and the network settles.
    QVERIFY(waitForSettledNetwork());
}

void TestLibraryChannels::reloadFromChannelSignal()
{
    // A view may refresh the channels from a channel's own signal.
    m_fixture.server.setResult(PresentationsMethod, QVariantList { presentation(1, 3) });
    // Every page reply is empty, so the channel's first load ends in channelEmpty.
    servePages(0);
    Channels channels;
    channels.load();
    QVERIFY(QTest::qWaitFor([&] { return channels.count() == 1; }, EventWaitMs));
    auto *channel = qobject_cast<Channel *>(channels.at(0));
    QPointer<Channel> guard(channel);
    bool reloaded = false;
    // The slot runs in the context of channels and reloads the list from inside the channel's own
    // signal, which destroys that channel.
    connect(channel, &Channel::channelEmpty, &channels, [&] {
        channels.reload();
        reloaded = true;
    });
    channel->load();
    QVERIFY(QTest::qWaitFor([&] { return reloaded; }, EventWaitMs));
    // The emitting channel is destroyed and the reload brings back one fresh channel.
    QVERIFY(QTest::qWaitFor([&] { return guard.isNull() && channels.count() == 1; }, EventWaitMs));
}

void TestLibraryChannels::demoChannelPagedToTheEnd()
{
    // The demo library's own channels, each paged through to its end.
    Channels channels;
    channels.load();
    QVERIFY(QTest::qWaitFor([&] { return channels.count() > 0; }, EventWaitMs));
    bool sawSeveralPages = false;
    for (int i = 0; i < channels.count(); ++i) {
        auto *channel = qobject_cast<Channel *>(channels.at(i));
        QVERIFY(channel);
        channel->load();
        int pages = 0;
        // Each pass waits for state 2 before checking hasLoadMore; ten pages are the upper bound,
        // so a channel that never ends cannot loop forever.
        do {
            if (pages > 0)
                channel->loadMore();
            ++pages;
            QVERIFY(QTest::qWaitFor([&] { return channel->state() == 2; }, EventWaitMs));
        } while (channel->hasLoadMore() && pages < 10);
        sawSeveralPages = sawSeveralPages || pages > 1;
        // Paging to the end loads exactly the count the presentation announced.
        QCOMPARE(channel->loadedSize(), channel->size());
        QStringList ids;
        for (const WSTDocument &document : channel->documents())
            ids.append(document.documentID());
        // Duplicate IDs are removed before counting, so a page served twice would leave fewer IDs
        // than size.
        ids.removeDuplicates();
        QCOMPARE(ids.size(), channel->size());
    }
    // At least one demo channel must need more than one page, or the paging loop was never
    // exercised.
    QVERIFY(sawSeveralPages);
}

QTEST_MAIN(TestLibraryChannels)
#include "tst_library_channels.moc"
