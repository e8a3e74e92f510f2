// The demo library's catalogue: documents filtered to what the caller may see, sorted and paged;
// categories, channels and searches; a patron's own properties of a document, and votes.

#include "demolibrary.h"
#include "demolibrary_p.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace demo;

// ---- catalogue filtering, sorting, paging ----------------------------------------------------

QList<int> DemoLibrary::filtered(
    const Caller &caller, const QVariant &sourcesValue, const QList<int> &docs)
{
    // Sources name both a media type and where a document may come from. If none of stock,
    // can-loan and shop is given, stock is assumed, so an empty list keeps the documents the
    // caller's library holds.
    const QStringList sources = texts(sourcesValue);
    bool stock = sources.contains(QLatin1String(source::LibraryStock));
    const bool canLoan = sources.contains(QLatin1String(source::CanLoan));
    const bool shop = sources.contains(QLatin1String(source::Shop));
    if (!stock && !canLoan && !shop)
        stock = true;
    QList<int> out;
    for (int i : docs) {
        const Document &d = m_data.documents.at(i);
        if (!typeMatches(sources, d))
            continue;
        // A caller without a library, or a request that includes the shop, keeps every document
        // whose type matches.
        if (caller.library < 0 || shop) {
            out << i;
            continue;
        }
        const int copies = copiesOf(caller.library, d.id);
        if (stock && copies > 0) {
            out << i;
            continue;
        }
        // Can-loan needs a free copy now and an empty queue. For example, 3 copies with 2 loans
        // and 1 active reservation leave 0 free copies, so the document is dropped.
        if (canLoan && copies > 0
            && copies - loansOf(caller.library, d.id) - activeReservationsOf(caller.library, d.id)
                > 0
            && queueAt(caller.library, d.id).isEmpty()) {
            out << i;
        }
    }
    return out;
}

void DemoLibrary::sortDocuments(QList<int> &docs, const QString &sortKey, bool descending)
{
    const auto &documents = m_data.documents;
    // All keys are compared as text. Title and author are lower-cased first, and stars are
    // compared as number strings, so "10" would sort before "9". An unknown sort key leaves the
    // order unchanged.
    std::function<QString(const Document &)> key;
    if (sortKey == QLatin1String(attr::Title))
        key = [](const Document &d) { return d.title.toLower(); };
    else if (sortKey == QLatin1String(attr::Author))
        key = [](const Document &d) { return d.author.toLower(); };
    else if (sortKey == QLatin1String(attr::Year))
        key = [](const Document &d) { return d.year; };
    else if (sortKey == QLatin1String("rating"))
        key = [](const Document &d) { return QString::number(d.stars); };
    if (!key)
        return;
    // The sort is stable, and descending only swaps the operands, so ties keep their incoming
    // order either way.
    std::stable_sort(docs.begin(), docs.end(), [&](int a, int b) {
        const QString ka = key(documents.at(a));
        const QString kb = key(documents.at(b));
        return descending ? kb < ka : ka < kb;
    });
}

QVariantList DemoLibrary::page(const Caller &caller, const QList<int> &docs, int first, int count)
{
    QVariantList out;
    // A negative first is treated as 0, and a first past the end gives an empty page.
    first = std::max(first, 0);
    const int end = pageEnd(docs.size(), first, count);
    for (int i = first; i < end; ++i)
        out << documentMap(caller, docs.at(i));
    return out;
}

QStringList DemoLibrary::subtree(const QString &categoryId) const
{
    QStringList ids { categoryId };
    // The loop indexes ids instead of iterating it because children are appended while it runs.
    // This collects the whole subtree breadth-first, starting with the category itself.
    for (int i = 0; i < ids.size(); ++i) {
        for (const Category &c : m_data.categories) {
            if (c.parentId == ids.at(i))
                ids << c.id;
        }
    }
    return ids;
}

QVariantMap DemoLibrary::categoryMap(
    const Caller &caller, const QVariant &sources, int categoryIndex)
{
    const Category &c = m_data.categories.at(categoryIndex);
    const QStringList tree = subtree(c.id);
    const QSet<QString> inTree(tree.cbegin(), tree.cend());
    // direct holds the documents filed in the category itself, and all holds those in its whole
    // subtree. Both are filtered for the caller, so the sizes count only what the caller may see.
    QList<int> direct, all;
    for (int i = 0; i < m_data.documents.size(); ++i) {
        const QString &cat = m_data.documents.at(i).categoryId;
        if (cat == c.id)
            direct << i;
        if (inTree.contains(cat))
            all << i;
    }
    direct = filtered(caller, sources, direct);
    all = filtered(caller, sources, all);
    QStringList ids;
    for (int i : direct)
        ids << m_data.documents.at(i).id;
    return QVariantMap { { QStringLiteral("ID"), c.id }, { QStringLiteral("name"), c.name },
        { QStringLiteral("size"), int(direct.size()) },
        { QStringLiteral("subtreeSize"), int(all.size()) },
        { QStringLiteral("documentsIDs"), ids } };
}

// ---- catalogue -------------------------------------------------------------------------------

DemoLibrary::Outcome DemoLibrary::getDocument(const QVariantList &p)
{
    const Caller c = resolve(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const QString id = text(p, 1);
    // Unknown ids map to -1.
    const int index = m_documentIndex.value(id, -1);
    if (index < 0)
        return unknownDocument(id);
    return { documentMap(c, index) };
}

DemoLibrary::Outcome DemoLibrary::getDocuments(const QVariantList &p)
{
    const Caller c = resolve(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    QVariantList out;
    // Unknown ids are skipped, so the reply can be shorter than the request.
    for (const QString &id : texts(arg(p, 1))) {
        const int index = m_documentIndex.value(id, -1);
        if (index >= 0)
            out << documentMap(c, index);
    }
    return { out };
}

DemoLibrary::Outcome DemoLibrary::changeDocumentUserProperties(const QVariantList &p)
{
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const QString id = text(p, 1);
    if (!m_documentIndex.contains(id))
        return unknownDocument(id);
    const bool merge = flag(p, 2);
    const QVariantMap properties = arg(p, 3).toMap();
    // The entry for the document is created empty on its first change. Without merge, earlier
    // properties are cleared before the new ones are stored.
    QVariantMap &stored = state(c.patronKey).userProperties[id];
    if (!merge)
        stored.clear();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        stored.insert(it.key(), it.value());
    return { true };
}

DemoLibrary::Outcome DemoLibrary::getDocumentsInContentCategoryBySearchSource(const QVariantList &p)
{
    const Caller c = resolve(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const QString categoryId = text(p, 1);
    const bool withSubtree = flag(p, 2);
    // The text is lower-cased and split on single spaces. Every word must appear in the title or
    // the author, and empty text matches every document.
    const QStringList words = text(p, 3).toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // An empty category id searches the whole catalogue.
    if (!categoryId.isEmpty() && m_data.categoryIndex(categoryId) < 0) {
        return Outcome::fail(
            NotFound, QStringLiteral("no category with the id %1").arg(categoryId));
    }
    const QStringList categories = withSubtree ? subtree(categoryId) : QStringList { categoryId };
    QList<int> docs;
    for (int i = 0; i < m_data.documents.size(); ++i) {
        const Document &d = m_data.documents.at(i);
        if (!categoryId.isEmpty() && !categories.contains(d.categoryId))
            continue;
        bool match = true;
        for (const QString &w : words)
            match = match && (d.title.toLower().contains(w) || d.author.toLower().contains(w));
        if (match)
            docs << i;
    }
    // Parameters 4 to 8 are the sources, sort key, descending flag, first and count.
    docs = filtered(c, arg(p, 4), docs);
    sortDocuments(docs, text(p, 5), flag(p, 6));
    return { page(c, docs, number(p, 7, 0), number(p, 8, -1)) };
}

DemoLibrary::Outcome DemoLibrary::getDocumentsRelatedToDocument(const QVariantList &p)
{
    const Caller c = resolve(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const QString id = text(p, 1);
    const int index = m_documentIndex.value(id, -1);
    if (index < 0)
        return unknownDocument(id);
    QList<int> related;
    for (int i = 0; i < m_data.documents.size(); ++i) {
        if (i != index
            && m_data.documents.at(i).categoryId == m_data.documents.at(index).categoryId)
            related << i;
    }
    // No sources are passed, so only the stock the caller's library holds remains.
    related = filtered(c, QVariant(), related);
    const int count = number(p, 3, -1);
    // A negative or missing count gives at most 12 related documents.
    return { page(c, related, 0, count < 0 ? 12 : count) };
}

DemoLibrary::Outcome DemoLibrary::getActiveContentPresentations(const QVariantList &p)
{
    Caller c = resolve(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const QString key = text(p, 1);
    const QString prefix = QStringLiteral("libraryID:");
    // The key has the form "libraryID:<id>", so "libraryID:lib7" looks up the library "lib7".
    const int library = key.startsWith(prefix) ? m_data.libraryIndex(key.mid(prefix.size())) : -1;
    if (library < 0)
        return Outcome::fail(NotFound, QStringLiteral("no library for the key %1").arg(key));
    // The counts are made for the library named in the key, not the caller's own. settleAll runs
    // for that library before the counts are filtered.
    if (c.library != library) {
        c.kind = Caller::Library;
        c.library = library;
        settleAll(library);
    }
    QVariantList out;
    for (const Channel &ch : m_data.channels) {
        QList<int> docs;
        for (const QString &id : ch.documentIds)
            docs << m_documentIndex.value(id);
        out << QVariantMap { { QStringLiteral("ID"), ch.id },
            { QStringLiteral("presentationID"), ch.presentationId },
            { QStringLiteral("affiliateID"), ch.affiliateId },
            { QStringLiteral("displayName"), ch.name },
            { QStringLiteral("description"), ch.description },
            { QStringLiteral("size"), int(filtered(c, arg(p, 2), docs).size()) },
            { QStringLiteral("active"), true }, { QStringLiteral("creationTime"), ch.created } };
    }
    return { out };
}

DemoLibrary::Outcome DemoLibrary::getContentPresentationDocuments(const QVariantList &p)
{
    const Caller c = resolve(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const QString affiliate = text(p, 1);
    const QString presentation = text(p, 2);
    // The first channel matching both the affiliate and the presentation is paged. Parameters 4
    // and 5 are first and count; 6 and 7 are the sort key and the descending flag.
    for (const Channel &ch : m_data.channels) {
        if (ch.affiliateId != affiliate || ch.presentationId != presentation)
            continue;
        QList<int> docs;
        for (const QString &id : ch.documentIds)
            docs << m_documentIndex.value(id);
        docs = filtered(c, arg(p, 3), docs);
        sortDocuments(docs, text(p, 6), flag(p, 7));
        return { page(c, docs, number(p, 4, 0), number(p, 5, -1)) };
    }
    return Outcome::fail(
        NotFound, QStringLiteral("no channel %1 of %2").arg(presentation, affiliate));
}

DemoLibrary::Outcome DemoLibrary::getCategoryRoots(const QVariantList &p)
{
    const Caller c = resolve(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    QVariantList out;
    for (int i = 0; i < m_data.categories.size(); ++i) {
        // Roots are the categories with no parent. Their sources are read from parameter 2.
        if (m_data.categories.at(i).parentId.isEmpty())
            out << categoryMap(c, arg(p, 2), i);
    }
    return { out };
}

DemoLibrary::Outcome DemoLibrary::getCategoryChildren(const QVariantList &p)
{
    const Caller c = resolve(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const QString parent = text(p, 1);
    if (m_data.categoryIndex(parent) < 0)
        return Outcome::fail(NotFound, QStringLiteral("no category with the id %1").arg(parent));
    QVariantList children;
    for (int i = 0; i < m_data.categories.size(); ++i) {
        if (m_data.categories.at(i).parentId == parent)
            children << categoryMap(c, arg(p, 3), i);
    }
    const int first = std::max(number(p, 4, 0), 0);
    const int count = number(p, 5, -1);
    // A count of -1 makes mid return the rest of the list.
    return { children.mid(first, count < 0 ? -1 : count) };
}

DemoLibrary::Outcome DemoLibrary::createBlockingSearch(const QVariantList &p)
{
    const Caller c = resolve(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    // The text is split on runs of whitespace; text with no words is refused.
    const QStringList words = text(p, 1).toLower().split(
        QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return Outcome::fail(BadParameters, QStringLiteral("the search text is empty"));
    // A missing, zero or negative page size becomes 25.
    const int pageSize = number(p, 3, 25) > 0 ? number(p, 3, 25) : 25;
    const int maxResults = number(p, 4, 500);
    QList<int> docs;
    for (int i = 0; i < m_data.documents.size(); ++i) {
        const Document &d = m_data.documents.at(i);
        const int category = m_data.categoryIndex(d.categoryId);
        const QString haystack = QStringList { d.title, d.subtitle, d.author, d.publisher,
            d.narrator, d.isbn, category >= 0 ? m_data.categories.at(category).name : QString() }
                                     .join(QLatin1Char(' '))
                                     .toLower();
        bool match = true;
        for (const QString &w : words)
            match = match && haystack.contains(w);
        if (match)
            docs << i;
    }
    docs = filtered(c, arg(p, 2), docs);
    sortDocuments(docs, text(p, 5), flag(p, 6));
    // The cap applies after sorting, so it keeps the first results of the sorted order; a cap of
    // zero or less keeps all.
    if (maxResults > 0 && docs.size() > maxResults)
        docs = docs.mid(0, maxResults);
    Search search;
    search.token = text(p, 0);
    for (int i : docs)
        search.documentIds << m_data.documents.at(i).id;
    // Search ids count up from the current counter, giving "search-0", "search-1" and so on.
    const QString id = QStringLiteral("search-%1").arg(m_nextSearch++);
    m_searches.insert(id, search);
    QVariantMap result = searchPage(c, search, 0, pageSize);
    result.insert(QStringLiteral("searchID"), id);
    return { result };
}

DemoLibrary::Outcome DemoLibrary::getResultsBySearchID(const QVariantList &p)
{
    const Caller c = resolve(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const QString id = text(p, 1);
    const auto search = m_searches.constFind(id);
    if (search == m_searches.constEnd())
        return Outcome::fail(NotFound, QStringLiteral("no search with the id %1").arg(id));
    // A later page is 25 results unless a count is given.
    QVariantMap result = searchPage(c, *search, number(p, 2, 0), number(p, 3, 25));
    result.insert(QStringLiteral("searchID"), id);
    return { result };
}

QVariantMap DemoLibrary::searchPage(const Caller &, const Search &search, int first, int count)
{
    first = std::max(first, 0);
    const int total = int(search.documentIds.size());
    const int end = pageEnd(total, first, count);
    QVariantList results;
    for (int i = first; i < end; ++i) {
        const QString &id = search.documentIds.at(i);
        results << QVariantMap { { QStringLiteral("documentID"), id },
            { QStringLiteral("sourceSpecificProperties"),
                QVariantMap { { QStringLiteral("udid"), id } } } };
    }
    // With 60 results, first 50 and count 25, the end is 60, so 10 results come back and hasMore
    // is false.
    return QVariantMap { { QStringLiteral("hasMore"), end < total },
        { QStringLiteral("totalNumberOfResults"), total },
        { QStringLiteral("numberOfResults"), int(results.size()) },
        { QStringLiteral("results"), results } };
}

DemoLibrary::Outcome DemoLibrary::postVoteForDocument(const QVariantList &p)
{
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const QString id = text(p, 1);
    if (!m_documentIndex.contains(id))
        return unknownDocument(id);
    bool ok = false;
    // The stars are read as text and then converted, so both 4 and "4" are accepted. A new vote
    // replaces the patron's earlier one for the document.
    const int stars = arg(p, 2).toMap().value(QStringLiteral("stars")).toString().toInt(&ok);
    if (!ok || stars < 0 || stars > 5)
        return Outcome::fail(BadParameters, QStringLiteral("a vote is 0 to 5 stars"));
    state(c.patronKey).votes.insert(id, stars);
    return { true };
}
