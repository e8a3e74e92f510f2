/*
 * Lists every occurrence of a text in the parent EBook, searching in timed slices. search() resets
 * the state and runs the first slice. Each slice calls findText from m_next until half a second
 * has passed, then arms m_timer for a short pause, and timerEvent() runs the next slice, which
 * adds to the hits so far. Every hit is stored as bookmark strings with its chapter and an escaped
 * snippet, and its range is highlighted. announce() resets the model after every slice.
 */
#include "ebooksearchmodel.h"

#include "dpqt.h"
#include "ebook.h"
#include "screen.h"

#include <QElapsedTimer>
#include <QTimerEvent>

namespace {
// Every highlight this model adds or removes uses this one kind.
constexpr int kHighlightKind = 1;
// Checked only after each hit, so one slow findText call can make a slice run longer.
constexpr int kSliceMs = 500;
constexpr int kPauseMs = 200;
} // namespace

EBookSearchModel::EBookSearchModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

EBook *EBookSearchModel::book() const
{
    return qobject_cast<EBook *>(parent());
}

int EBookSearchModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_hits.size());
}

QVariant EBookSearchModel::data(const QModelIndex &index, int role) const
{
    if (index.row() < 0 || index.row() >= m_hits.size())
        return QVariant();
    const Hit &hit = m_hits.at(index.row());
    switch (role) {
    case ChapterRole:
        return hit.chapter;
    case SnippetRole:
        return hit.snippet;
    case LocationRole:
        return hit.location;
    case FromRole:
        return hit.from;
    case ToRole:
        return hit.to;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> EBookSearchModel::roleNames() const
{
    return {
        { ChapterRole, "srChapter" },
        { SnippetRole, "srSnippet" },
        { LocationRole, "srLocation" },
        { FromRole, "srFrom" },
        { ToRole, "srTo" },
    };
}

QObject *EBookSearchModel::eBook() const
{
    return parent();
}

QString EBookSearchModel::searchText() const
{
    return m_text;
}

int EBookSearchModel::searchResultCount() const
{
    return int(m_hits.size());
}

bool EBookSearchModel::isSearching() const
{
    // The timer runs only during the pause between slices, so this is false while a slice runs and
    // after the last one.
    return m_timer.isActive();
}

void EBookSearchModel::search(const QString &text)
{
    EBook *bk = book();
    // The same text returns early, even after stopSearch(), so a stopped search is not resumed
    // this way.
    if (text == m_text || !bk || !bk->document() || !bk->kitRenderer()) {
        // A closed book still drops what an earlier search left behind.
        if (text.isEmpty() && !m_text.isEmpty() && bk && !bk->document()) {
            m_timer.stop();
            m_next = nullptr;
            m_text.clear();
            announce({});
        }
        return;
    }
    m_timer.stop();
    // A new text always searches from the start of the book, with the old highlights gone first.
    m_next = bk->document()->getBeginning();
    bk->kitRenderer()->removeAllHighlights(kHighlightKind);
    m_text = text;
    if (!text.isEmpty())
        runSlice(true);
    else
        announce({});
}

void EBookSearchModel::clearSearch()
{
    search(QString());
}

void EBookSearchModel::stopSearch()
{
    // The hits found so far stay listed, and m_next is left where it was.
    m_timer.stop();
}

void EBookSearchModel::removeAllEBookHighlights()
{
    EBook *bk = book();
    if (bk && bk->document() && bk->kitRenderer())
        bk->kitRenderer()->removeAllHighlights(kHighlightKind);
}

void EBookSearchModel::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId())
        return QAbstractListModel::timerEvent(event);
    // A QBasicTimer repeats, so it is stopped here; runSlice() arms it again only if more remains.
    m_timer.stop();
    runSlice();
}

void EBookSearchModel::announce(QList<Hit> hits)
{
    beginResetModel();
    m_hits = std::move(hits);
    endResetModel();
    // All three signals fire after every slice, whether or not the text or the count changed.
    emit searchTextChanged();
    emit searchResultCountChanged();
    emit updateRequest();
}

void EBookSearchModel::runSlice(bool fresh)
{
    EBook *bk = book();
    dpdoc::Document *document = bk ? bk->document() : nullptr;
    dpdoc::Renderer *renderer = bk ? bk->kitRenderer() : nullptr;
    if (!document || !renderer)
        return;
    // The reader's position is restored after the slice, so the page shown stays the same.
    const dp::ref<dpdoc::Location> here = renderer->getCurrentLocation();
    // A continuing slice copies m_hits and appends to the copy.
    QList<Hit> hits = fresh ? QList<Hit>() : m_hits;
    if (!m_text.isEmpty()) {
        const Screen::WaitCursor wait;
        dp::ref<dpdoc::Location> start = m_next ? m_next : document->getBeginning();
        const dp::ref<dpdoc::Location> end = document->getEnd();
        const dp::String pattern = qStringToDpString(m_text);
        // The escaped text is replaced inside the escaped snippet: searching "R&D" turns "R&amp;D"
        // into "<b>R&amp;D</b>".
        const QString bold = QStringLiteral("<b>%1</b>").arg(m_text.toHtmlEscaped());
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            dpdoc::Range found;
            if (!start || !document->findText(start.get(), end.get(), 0, pattern, &found)
                || !found.beginning || !found.end)
                break;
            // A hit that does not move the start on would find itself for ever.
            if (found.end->compare(start.get()) <= 0)
                break;
            start = found.end;
            // m_next is kept so the next slice resumes right after this hit.
            m_next = found.end;
            Hit hit;
            hit.from = dpStringToQString(found.beginning->getBookmark());
            hit.to = dpStringToQString(found.end->getBookmark());
            hit.location = hit.from;
            hit.chapter = bk->chapterAt(hit.from);
            // The snippet is shown as rich text: its own text must not become markup.
            hit.snippet = bk->snippetAt(hit.from).toHtmlEscaped().replace(
                m_text.toHtmlEscaped(), bold, Qt::CaseSensitive);
            renderer->addHighlight(kHighlightKind, found.beginning.get(), found.end.get());
            hits.append(hit);
            if (clock.elapsed() >= kSliceMs) {
                // The timer is armed only when time runs out after a hit; if the loop ends without
                // a hit, the search is over.
                m_timer.start(kPauseMs, this);
                break;
            }
        }
    }
    if (here)
        renderer->navigateToLocation(here.get());
    announce(std::move(hits));
}
