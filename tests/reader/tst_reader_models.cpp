// The open book's contents, bookmarks and in-book search over fixture books made here.

#include "ebook.h"
#include "ebookbookmarksmodel.h"
#include "ebookpagerenderer.h"
#include "ebooksearchmodel.h"
#include "ebooktocmodel.h"
#include "fixturebooks.h"
#include "readertestenv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using BM = EBookBookmarksModel;

// Tests the contents, search and bookmark models of an opened EBook against fixture books written
// in initTestCase: a six-chapter EPUB with nested non-Latin titles, a forty-chapter EPUB with a
// planted word, a six-page PDF with a four-entry outline and a two-page PDF without one. Bookmarks
// travel as flat maps keyed bookmark_<location>_<field>, next to the reader's
// lastPosition_position and lastPosition_timestamp. The bookmark tests feed maps through reload
// and read them back with modifiedBookmarksMap and serviceBookmarksMap, checking the length and
// size bounds and which edits stay unsaved. searchToEnd drives a search through the event loop to
// its end, and secs writes epoch seconds as the decimal strings the maps hold.
QString secs(qint64 s)
{
    return QString::number(s);
}

// The map as the book's library record holds it, in bytes. The record is read back only up to
// 1 MiB; what a map may bring stays well below.
qsizetype storedSize(const QVariantMap &map)
{
    // Compact JSON of the map, counted in UTF-8 bytes.
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact).size();
}
// A quarter of the 1 MiB read-back limit.
constexpr qsizetype kWellBelowRecordLimit = 256 * 1024;

// Runs the search to its end: the slices follow each other through the event loop.
int searchToEnd(EBook &book, const QString &text, int *slices = nullptr)
{
    auto *model = book.searchModel();
    // The model resets once per slice, so counting resets counts the slices that ran.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    model->search(text);
    // Gives -1 when the search is still running at the end of the wait.
    if (!QTest::qWaitFor([model] { return !model->isSearching(); }, EventWaitMs))
        return -1;
    if (slices)
        *slices = int(resets.count());
    return model->rowCount();
}

} // namespace

class TestReaderModels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nestedContents();
    void pdfContents();
    void chapterLookups();
    void searchFindsEveryPlantedWord();
    void searchSignalsAndRepeats();
    void searchPdfAndStop();
    void reloadEdgeCases();
    void addChangeDelete();
    void pageNumbersCountFromOne_data();
    void pageNumbersCountFromOne();
    void bookmarkTextsAreBounded_data();
    void bookmarkTextsAreBounded();
    void wholeBookmarkMapIsBounded();
    void shorterNotesGoInOverTheBound();
    void serviceMapKeepsWhatTheBoundsLeaveOut();
    void textFormKeepsLineFeeds_data();
    void textFormKeepsLineFeeds();
    void bookmarkSurvivesFontChangeAndReopen();
    void lastReadPosition_data();
    void lastReadPosition();
    void readOnCountsFromWhereTheBookOpened();
    void editsStayUnsavedUntilASaveTakesThem();
    void closeEmptiesModels();

private:
    QString m_dir;
    QString m_nested, m_long, m_pdf, m_flat;
    QStringList m_plantedChapters;
    QTemporaryDir m_tmp;
};

void TestReaderModels::initTestCase()
{
    startReaderTestEnvironment();
    // Without a valid temporary folder no fixture can be written.
    QVERIFY(m_tmp.isValid());
    m_dir = m_tmp.path();
    QString error;

    // Three levels of contents, titles and text outside Latin script.
    QList<fixtures::EpubChapter> nested = fixtures::sampleChapters(6, 4);
    // Titles in Cyrillic, CJK and Greek script, so the contents model must carry text outside
    // Latin script.
    const QStringList titles = { QString::fromUtf8("Глава первая"), QString::fromUtf8("第一節"),
        QString::fromUtf8("Ψ-τμήμα"), QString::fromUtf8("第二節"), "Part Two", "Appendix" };
    // With depths 0, 1, 2, 1, 0, 1, rows 0, 1 and 4 are followed by a deeper row, so they are the
    // ones expected to have children.
    const QList<int> depths = { 0, 1, 2, 1, 0, 1 };
    for (int i = 0; i < nested.size(); ++i) {
        nested[i].title = titles[i];
        nested[i].depth = depths[i];
    }
    // Chapter index 2 is the only one with the Cyrillic word and the ideograph.
    nested[2].paragraphs << QString::fromUtf8("Здесь живёт слово дракон и 龍 тоже.");
    m_nested = m_dir + "/nested.epub";
    QVERIFY2(fixtures::writeEpub(m_nested, "Nested", nested, &error), qPrintable(error));

    // A long book with a planted word in some chapters, one of them twice.
    QList<fixtures::EpubChapter> chapters = fixtures::sampleChapters(40, 10);
    // Each chosen chapter gets one lowercase hit in its paragraph 5, and its title goes into the
    // list of expected hits.
    for (int c : { 0, 7, 19, 33, 39 }) {
        chapters[c].paragraphs[5] += " zebra crossing.";
        m_plantedChapters << chapters[c].title;
    }
    // Chapter 19 gets two more hits, one of them capitalised. Its title goes in twice more at
    // index 3, so the list reads chapters 0, 7, 19, 19, 19, 33 and 39, one entry per hit in book
    // order.
    chapters[19].paragraphs[9] += " Zebra and zebra.";
    m_plantedChapters.insert(3, 2, chapters[19].title);
    m_long = m_dir + "/long.epub";
    QVERIFY2(fixtures::writeEpub(m_long, "Long", chapters, &error), qPrintable(error));

    QList<fixtures::PdfPage> pages = fixtures::samplePages(6);
    // Page indexes 2 and 5 hold the word.
    pages[2].text = "Page 3 holds zebra";
    pages[5].text = "Page 6 zebra";
    m_pdf = m_dir + "/outline.pdf";
    // Each outline entry gives a title, a page counted from 0 and a depth, as pdfContents reads
    // them back; two entries share page 1.
    QVERIFY2(fixtures::writePdf(m_pdf, "Outline", pages,
                 { { "Start", 0, 0 }, { "Inner", 1, 1 }, { "Same page", 1, 1 }, { "End", 4, 0 } },
                 &error),
        qPrintable(error));
    m_flat = m_dir + "/flat.pdf";
    QVERIFY2(fixtures::writePdf(m_flat, "Flat", fixtures::samplePages(2), {}, &error),
        qPrintable(error));
}

void TestReaderModels::nestedContents()
{
    EBook book;
    QVERIFY(book.load(m_nested));
    auto *toc = book.tocModel();
    QCOMPARE(toc, book.toc());
    // Every entry is a top-level row of one column, with its depth carried in a role.
    QCOMPARE(toc->rowCount(), 6);
    QCOMPARE(toc->columnCount(), 1);
    const QList<int> depths = { 0, 1, 2, 1, 0, 1 };
    const QList<bool> parents = { true, true, false, false, true, false };
    // Each row carries its depth, whether it has children, an EPUB location and a valid position.
    for (int i = 0; i < 6; ++i) {
        const QModelIndex index = toc->index(i, 0);
        QCOMPARE(index.data(EBookTOCModel::IndentationRole).toInt(), depths[i]);
        QCOMPARE(index.data(EBookTOCModel::HasChildrenRole).toBool(), parents[i]);
        QVERIFY(index.data(EBookTOCModel::LocationRole).toString().startsWith("m1:e:"));
        QVERIFY(index.data(EBookTOCModel::PositionRole).isValid());
    }
    QCOMPARE(toc->index(1, 0).data().toString(), QString::fromUtf8("第一節"));
    QCOMPARE(toc->index(2, 0).data().toString(), QString::fromUtf8("Ψ-τμήμα"));
    // QML sees the indentation role under the name tocIndentation.
    QCOMPARE(toc->roleNames().value(EBookTOCModel::IndentationRole), QByteArray("tocIndentation"));
    // A rebuild for the same document keeps the rows.
    QSignalSpy resets(toc, &QAbstractItemModel::modelReset);
    toc->rebuild();
    QCOMPARE(resets.count(), 0);
}

void TestReaderModels::pdfContents()
{
    EBook book;
    QVERIFY(book.load(m_pdf));
    auto *toc = book.tocModel();
    // Four outline entries, the second one nested a level under the first.
    QCOMPARE(toc->rowCount(), 4);
    QCOMPARE(toc->index(1, 0).data(EBookTOCModel::IndentationRole).toInt(), 1);
    QCOMPARE(toc->index(0, 0).data(EBookTOCModel::HasChildrenRole).toBool(), true);
    QCOMPARE(toc->index(1, 0).data(EBookTOCModel::LocationRole).toString(), QString("m1:p:1"));
    // The position role gives the page index as a number, 4 for the End entry.
    QCOMPARE(toc->index(3, 0).data(EBookTOCModel::PositionRole).toDouble(), 4.0);

    EBook flat;
    QVERIFY(flat.load(m_flat));
    // A PDF without an outline has no rows and no chapter for any place.
    QCOMPARE(flat.tocModel()->rowCount(), 0);
    QCOMPARE(flat.chapterAt("m1:p:1"), QString());
}

void TestReaderModels::chapterLookups()
{
    EBook pdf;
    QVERIFY(pdf.load(m_pdf));
    // Two entries on one page: the exact text takes the first row that has it.
    QCOMPARE(pdf.chapterAt("m1:p:1"), QString("Inner"));
    // Page 3 has no entry of its own and takes the last entry before it, the second of the two on
    // page 1.
    QCOMPARE(pdf.chapterAt("m1:p:3"), QString("Same page"));
    // Page 5 falls after End, the last entry, on page 4.
    QCOMPARE(pdf.chapterAt("m1:p:5"), QString("End"));
    QCOMPARE(pdf.chapterAt("m1:p:0"), QString("Start"));
    // A string that is no location gives no chapter.
    QCOMPARE(pdf.chapterAt("not a place"), QString());

    EBook epub;
    QVERIFY(epub.load(m_nested));
    epub.resizePage(300, 400);
    // Places inside chapters 2 and 5 and at the very start map to those chapters' own titles.
    QCOMPARE(epub.chapterAt("m1:e:2:20"), QString::fromUtf8("Ψ-τμήμα"));
    QCOMPARE(epub.chapterAt("m1:e:5:10"), QString("Appendix"));
    QCOMPARE(epub.chapterAt("m1:e:0:0"), QString::fromUtf8("Глава первая"));
}

void TestReaderModels::searchFindsEveryPlantedWord()
{
    EBook book;
    QVERIFY(book.load(m_long));
    book.resizePage(300, 400);
    // The reader is moved to the middle so that the last check shows the search left it there.
    book.setReadingPosition(0.5);
    const QString before = book.location();
    int slices = 0;
    const int found = searchToEnd(book, "zebra", &slices);
    // At least one slice ran, as counted by model resets.
    QVERIFY(slices >= 1);
    auto *model = book.searchModel();
    // Letter case does not matter to the engine: "Zebra" counts too.
    QCOMPARE(found, int(m_plantedChapters.size()));
    QCOMPARE(model->searchResultCount(), found);
    QString previous;
    for (int i = 0; i < found; ++i) {
        const QModelIndex index = model->index(i);
        // Hits come in the order of m_plantedChapters, three of them in chapter 19.
        QCOMPARE(index.data(EBookSearchModel::ChapterRole).toString(), m_plantedChapters[i]);
        const QString from = index.data(EBookSearchModel::FromRole).toString();
        QCOMPARE(index.data(EBookSearchModel::LocationRole).toString(), from);
        // The hit's own location equals its start, and its end lies elsewhere.
        QVERIFY(index.data(EBookSearchModel::ToRole).toString() != from);
        // Every hit once, in book order: the slices cover the book once.
        QVERIFY2(i == 0 || book.readingPositionAt(from) >= book.readingPositionAt(previous),
            qPrintable(from));
        QVERIFY(from != previous);
        previous = from;
        // The hit's page shows it.
        QCOMPARE(book.chapterAt(from), m_plantedChapters[i]);
    }
    // The first hit is the lowercase one in chapter 0, and its snippet bolds the word as it is
    // written there.
    const QString snippet = model->index(0).data(EBookSearchModel::SnippetRole).toString();
    QVERIFY2(snippet.contains("<b>zebra</b>"), qPrintable(snippet));
    QVERIFY(!snippet.contains("<b>Zebra</b>"));
    // Searching does not move the reader.
    QCOMPARE(book.location(), before);

    // A word outside Latin script.
    EBook nested;
    QVERIFY(nested.load(m_nested));
    // The Cyrillic word is found once, in chapter index 2.
    QCOMPARE(searchToEnd(nested, QString::fromUtf8("дракон")), 1);
    QCOMPARE(nested.searchModel()->index(0).data(EBookSearchModel::ChapterRole).toString(),
        QString::fromUtf8("Ψ-τμήμα"));
    // A new text replaces the hits of the one before, and a one-character ideograph is found
    // once, where it stands, with itself in the snippet.
    QCOMPARE(searchToEnd(nested, QString::fromUtf8("龍")), 1);
    const QModelIndex hit = nested.searchModel()->index(0);
    const QString from = hit.data(EBookSearchModel::FromRole).toString();
    const QStringList fromParts = from.split(':');
    // A hit location has four colon-separated parts. Its end differs from its start only by one in
    // the last part, one character further on.
    QCOMPARE(fromParts.size(), 4);
    QCOMPARE(hit.data(EBookSearchModel::ToRole).toString(),
        QStringList({ "m1", "e", "2", QString::number(fromParts[3].toInt() + 1) }).join(':'));
    const QString ideograph = hit.data(EBookSearchModel::SnippetRole).toString();
    // The snippet starts at the bolded ideograph and runs on with the rest of its sentence.
    QVERIFY2(ideograph.startsWith(QString::fromUtf8("<b>龍</b> тоже.")), qPrintable(ideograph));
}

void TestReaderModels::searchSignalsAndRepeats()
{
    EBook book;
    QVERIFY(book.load(m_nested));
    auto *model = book.searchModel();
    QSignalSpy text(model, &EBookSearchModel::searchTextChanged);
    QSignalSpy count(model, &EBookSearchModel::searchResultCountChanged);
    QSignalSpy update(model, &EBookSearchModel::updateRequest);
    // A search with no hits still emits the text, count and update signals once each.
    QCOMPARE(searchToEnd(book, "nowhere-to-be-found"), 0);
    QCOMPARE(text.count(), 1);
    QCOMPARE(count.count(), 1);
    QCOMPARE(update.count(), 1);
    QCOMPARE(model->searchText(), QString("nowhere-to-be-found"));
    // The same text again does nothing.
    model->search("nowhere-to-be-found");
    QCOMPARE(text.count(), 1);
    // A different text starts a new search.
    QVERIFY(searchToEnd(book, "meadow") > 0);
    // clearSearch empties both the rows and the text.
    model->clearSearch();
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->searchText(), QString());
    // The same text searches again after a clear.
    const int again = searchToEnd(book, "meadow");
    QVERIFY(again > 0);
    // Rows outside the list and unknown roles answer nothing.
    QVERIFY(!model->index(0).data(Qt::DisplayRole).isValid());
    // Row number again is one past the last row, so it answers nothing.
    QVERIFY(!model->data(model->index(0).sibling(again, 0), EBookSearchModel::FromRole).isValid());
    // Removing the highlights leaves the hits in the list.
    model->removeAllEBookHighlights();
    QCOMPARE(model->rowCount(), again);
}

void TestReaderModels::searchPdfAndStop()
{
    EBook book;
    QVERIFY(book.load(m_pdf));
    book.resizePage(306, 396);
    // Two hits, on page indexes 2 and 5; the later one takes its chapter from End, the entry on
    // page 4.
    QCOMPARE(searchToEnd(book, "zebra"), 2);
    auto *model = book.searchModel();
    QVERIFY(model->index(0).data(EBookSearchModel::FromRole).toString().startsWith("m1:p:2"));
    QVERIFY(model->index(1).data(EBookSearchModel::FromRole).toString().startsWith("m1:p:5"));
    QCOMPARE(model->index(1).data(EBookSearchModel::ChapterRole).toString(), QString("End"));

    // The highlight shows where the word is: the page darkens or tints under the hit.
    book.setPosition(2);
    book.updateCurrentPage();
    const QImage hit = book.pageImage();
    model->removeAllEBookHighlights();
    book.updateCurrentPage();
    const QImage plain = book.pageImage();
    QCOMPARE(hit.size(), plain.size());
    int changed = 0, changedLow = 0;
    for (int y = 0; y < hit.height(); ++y)
        for (int x = 0; x < hit.width(); ++x)
            if (hit.pixel(x, y) != plain.pixel(x, y)) {
                ++changed;
                // Any pixel that differs below the top quarter counts against the test.
                if (y > hit.height() / 4)
                    ++changedLow;
            }
    QVERIFY(changed > 20);
    QCOMPARE(changedLow, 0); // the word is near the top of the page

    // Stopping a search that has already finished leaves the model idle.
    model->stopSearch();
    QVERIFY(!model->isSearching());
}

void TestReaderModels::reloadEdgeCases()
{
    EBook book;
    QVERIFY(book.load(m_nested));
    book.resizePage(300, 400);
    auto *model = book.bookmarksModel();
    // bookmarksModel and bookmarks return the same model.
    QCOMPARE(model, book.bookmarks());
    QSignalSpy jumped(model, &BM::lastReadLocationChanged);
    QSignalSpy changed(model, &BM::bookmarksMapChanged);
    // A fixed time so that the stored timestamp can be checked after a round trip.
    const qint64 in2015 = QDateTime(QDate(2015, 6, 1), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
    QVariantMap map;
    map["bookmark_a_b_note"] = "x";
    map["bookmark_a_b_timestamp"] = secs(in2015);
    // Every field of gone holds a null. Such entries make no row, but their note comes through as
    // a null in the output map.
    for (const char *f : { "note", "timestamp", "progress", "name", "context" })
        map[QString("bookmark_gone_%1").arg(f)] = QVariant();
    // Keys that make no bookmark: bookmark_name has no location part, other_thing_note lacks the
    // prefix, and zero carries a timestamp that is no number.
    map["bookmark_name"] = "two parts";
    map["other_thing_note"] = "not a bookmark";
    map["bookmark_zero_timestamp"] = "not a number";
    map["lastPosition_position"] = "m1:e:1:5";
    map["lastPosition_timestamp"] = "1";
    // true asks the model to move the reader to the stored last position; the call emits one map
    // change and one jump.
    model->reload(map, true);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(jumped.count(), 1);
    QCOMPARE(model->rowCount(), 1);
    const QModelIndex row = model->index(0);
    // Only a_b makes a row: the location is everything between the prefix and the last underscore.
    QCOMPARE(row.data(BM::LocationRole).toString(), QString("a_b"));
    QCOMPARE(row.data(BM::NoteRole).toString(), QString("x"));
    // A bookmark with a note shows the note as its display text.
    QCOMPARE(row.data(Qt::DisplayRole).toString(), QString("x"));
    QCOMPARE(row.data(BM::TimestampRole).toDateTime().toSecsSinceEpoch(), in2015);
    const QVariantMap out = model->modifiedBookmarksMap();
    QCOMPARE(out.value("bookmark_a_b_timestamp").toString(), secs(in2015));
    QVERIFY(out.contains("bookmark_gone_note"));
    QVERIFY(out.value("bookmark_gone_note").isNull());
    QVERIFY(out.value("bookmark_zero_note").isNull());
    QVERIFY(!out.contains("bookmark_name"));
    QVERIFY(!out.contains("other_thing_note"));
    // The output's last position is the reader's current place, stamped with the current time to
    // within two seconds.
    QCOMPARE(out.value("lastPosition_position").toString(), book.location());
    QVERIFY(
        qAbs(out.value("lastPosition_timestamp").toLongLong() - QDateTime::currentSecsSinceEpoch())
        <= 2);
    // The stored place m1:e:1:5 opened chapter index 1, whose title is now the current chapter.
    QCOMPARE(model->lastReadLocation(), QString("m1:e:1:5"));
    QCOMPARE(book.chapter(), QString::fromUtf8("第一節"));
    // A second jump keeps the first position.
    map["lastPosition_position"] = "m1:e:4:0";
    model->setModifiedBookmarksMap(map);
    QCOMPARE(jumped.count(), 1);
    QCOMPARE(model->lastReadLocation(), QString("m1:e:1:5"));
    // Row 5 is past the single row and UserRole + 40 is no known role, so both answer nothing.
    QVERIFY(!model->index(5).data(BM::NoteRole).isValid());
    QVERIFY(!row.data(Qt::UserRole + 40).isValid());
}

void TestReaderModels::addChangeDelete()
{
    EBook book;
    QVERIFY(book.load(m_pdf));
    book.resizePage(306, 396);
    auto *model = book.bookmarksModel();
    QSignalSpy edited(model, &BM::modelEdited);
    QSignalSpy active(&book, &EBook::activeBookmarkIndexChanged);
    // No bookmark is active before any is made.
    QCOMPARE(book.activeBookmarkIndex(), -1);
    book.setPosition(3);
    // bookmark() marks the current page, and addBookmark adds the same place again without a note:
    // two rows and two edits.
    model->bookmark("first");
    model->addBookmark("m1:p:3", QString());
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(edited.count(), 2);
    // Each add updates the active bookmark, which ends as row 0, on the current page.
    QVERIFY(active.count() >= 2);
    QCOMPARE(book.activeBookmarkIndex(), 0);
    const QModelIndex second = model->index(1);
    QCOMPARE(second.data(BM::ChapterRole).toString(), QString("Same page"));
    QCOMPARE(second.data(BM::SnippetRole).toString(), QString("Page 4"));
    QCOMPARE(second.data(BM::ProgressRole).toInt(), 50); // page 3 of 6
    QCOMPARE(second.data(BM::PositionRole).toInt(), 3);
    // Without a note the display text joins the chapter and the snippet.
    QCOMPARE(second.data(Qt::DisplayRole).toString(), QString("Same page (Page 4)"));
    // Two rows for one place until the next reload.
    model->reload(model->modifiedBookmarksMap(), false);
    QCOMPARE(model->rowCount(), 1);
    QVERIFY(!model->hasNote(0)); // the later add without a note overwrote the keys
    model->changeBookmarkNote(0, "two\nlines");
    QVERIFY(model->hasNote(0));
    QCOMPARE(model->modifiedBookmarksMap().value("bookmark_m1:p:3_note").toString(),
        QString("two\nlines"));
    model->clearBookmarkNote(0);
    QVERIFY(model->modifiedBookmarksMap().value("bookmark_m1:p:3_note").isNull());
    QCOMPARE(model->index(0).data().toString(), QString("Same page (Page 4)"));
    book.setPosition(0);
    // Away from the bookmarked page no bookmark is active.
    QCOMPARE(book.activeBookmarkIndex(), -1);
    // An edit of a bookmark that is not there is refused with a reason, and one made clears it.
    QVERIFY(!model->changeBookmarkNote(7, "nothing"));
    QVERIFY(!model->refusal().isEmpty());
    QVERIFY(!model->deleteWholeBookmark(-1));
    QVERIFY(model->deleteWholeBookmark(0));
    QCOMPARE(model->refusal(), QString());
    QCOMPARE(model->rowCount(), 0);
    // A deletion leaves the bookmark's keys as nulls in the map, and the last position keeps
    // following the reader.
    QVERIFY(model->modifiedBookmarksMap().contains("bookmark_m1:p:3_name"));
    QVERIFY(model->modifiedBookmarksMap().value("bookmark_m1:p:3_name").isNull());
    QCOMPARE(
        model->modifiedBookmarksMap().value("lastPosition_position").toString(), book.location());
    // An empty location is refused and adds no row.
    QVERIFY(!model->addBookmark(QString(), "ignored"));
    QCOMPARE(model->rowCount(), 0);
}

void TestReaderModels::pageNumbersCountFromOne_data()
{
    // Positions count pages from 0, with fractions inside a page. The expected page is the whole
    // part plus one, held to 1 to 6: 0.75 gives 1, 2.0 gives 3 and 5.5 gives 6.
    QTest::addColumn<double>("position");
    QTest::addColumn<int>("page");
    QTest::newRow("first page") << 0.0 << 1;
    QTest::newRow("inside the first page") << 0.75 << 1;
    QTest::newRow("third page") << 2.0 << 3;
    QTest::newRow("last page") << 5.5 << 6;
    // The end, 6.0, and anything beyond it stay on page 6; negative and NaN positions give page 1.
    QTest::newRow("the book's end") << 6.0 << 6;
    QTest::newRow("past the end") << 1e300 << 6;
    QTest::newRow("before the start") << -3.0 << 1;
    QTest::newRow("not a number") << qQNaN() << 1;
}

// Pages as a patron counts them, from the positions that count from 0.
void TestReaderModels::pageNumbersCountFromOne()
{
    QFETCH(double, position);
    QFETCH(int, page);
    EBook book;
    QVERIFY(book.load(m_pdf));
    book.resizePage(306, 396);
    // Six pages make 6.0 the last position.
    QCOMPARE(book.lastPositon(), 6.0);
    QCOMPARE(book.pageNumber(position), page);
}

void TestReaderModels::bookmarkTextsAreBounded_data()
{
    QTest::addColumn<QString>("field"); // the bookmark field that is too long, or its location
    // Each row is named after the field that is made too long.
    for (const char *field : { "note", "name", "context", "location" })
        QTest::newRow(field) << QString(field);
}

// Another copy of the map (the service's above all) may hold anything: what comes in is cut
// to lengths a library record holds, and so are the patron's own notes.
void TestReaderModels::bookmarkTextsAreBounded()
{
    QFETCH(QString, field);
    EBook book;
    QVERIFY(book.load(m_nested));
    book.resizePage(300, 400);
    auto *model = book.bookmarksModel();
    // 1.1 million characters, far over any text bound.
    const QString huge(1100 * 1000, QLatin1Char('n'));
    // In the location row the location itself is 2000 characters long, and every field keeps a
    // short value.
    const QString location = field == "location" ? QString(2000, QLatin1Char('m')) : "m1:e:1:2";
    QVariantMap map;
    for (const char *f : { "note", "name", "context" })
        map[QString("bookmark_%1_%2").arg(location, f)] = field == f ? huge : QString(f);
    // One second bookmark with a short note must survive whatever happens to the first.
    map[QString("bookmark_%1_timestamp").arg(location)] = secs(1500000000);
    map["bookmark_m1:e:2:0_note"] = "kept";
    map["bookmark_m1:e:2:0_timestamp"] = secs(1500000000);
    // The model must warn exactly so, with the count of bookmarks cut or left out; the test fails
    // when the warning does not come.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(field == "location"
                ? "^bookmarks with an overlong location left out: 1$"
                : "^bookmark texts over their length limit, cut: 1$"));
    model->reload(map, false);
    const QVariantMap out = model->modifiedBookmarksMap();
    // The bounded map stays well inside the record size.
    QVERIFY(storedSize(out) < kWellBelowRecordLimit);
    QCOMPARE(out.value("bookmark_m1:e:2:0_note").toString(), QString("kept"));
    if (field == "location") {
        // The overlong location drops that bookmark, and only the short one stays.
        QCOMPARE(model->rowCount(), 1);
        return;
    }
    QCOMPARE(model->rowCount(), 2);
    const QString cut = out.value(QString("bookmark_%1_%2").arg(location, field)).toString();
    // The cut text is a prefix of the original, at least 500 characters long and shorter than it.
    QVERIFY(cut.size() >= 500);
    QVERIFY(huge.startsWith(cut));
    QVERIFY(cut.size() < huge.size());

    // The patron's own notes are held to the same length.
    model->reload({}, false);
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression("^bookmark texts over their length limit, cut: 1$"));
    model->addBookmark("m1:e:3:0", huge);
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression("^bookmark texts over their length limit, cut: 1$"));
    // A note change with an even longer text is cut the same way, and the map stays well within
    // bounds.
    model->changeBookmarkNote(0, huge + "x");
    QCOMPARE(model->rowCount(), 1);
    QVERIFY(huge.startsWith(model->index(0).data(BM::NoteRole).toString()));
    QVERIFY(storedSize(model->modifiedBookmarksMap()) < kWellBelowRecordLimit);
}

// A map with more bookmarks than a record holds keeps the newest; the patron's next bookmark
// is refused rather than pushing an older one out.
void TestReaderModels::wholeBookmarkMapIsBounded()
{
    EBook book;
    QVERIFY(book.load(m_nested));
    book.resizePage(300, 400);
    auto *model = book.bookmarksModel();
    QVariantMap map;
    // 3000 bookmarks with 400-character notes make about 1.2 million characters, far over the
    // bound. Timestamps grow with i, so higher numbers are newer.
    const QString note(400, QLatin1Char('w'));
    for (int i = 0; i < 3000; ++i) {
        // The index is zero-padded to four digits, so 7 gives m1:e:0007:0.
        const QString location = QString("m1:e:%1:0").arg(i, 4, 10, QLatin1Char('0'));
        map[QString("bookmark_%1_note").arg(location)] = note;
        map[QString("bookmark_%1_timestamp").arg(location)] = secs(1500000000 + i);
    }
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("^bookmark map over its size limit, oldest bookmarks left out: \\d+$"));
    model->reload(map, false);
    const QVariantMap out = model->modifiedBookmarksMap();
    QVERIFY(storedSize(out) < kWellBelowRecordLimit);
    // Many rows stay, but not all 3000.
    QVERIFY(model->rowCount() >= 100);
    QVERIFY(model->rowCount() < 3000);
    // The newest bookmark is kept and the oldest left out.
    QCOMPARE(out.value("bookmark_m1:e:2999:0_note").toString(), note);
    QVERIFY(!out.contains("bookmark_m1:e:0000:0_note"));

    // Full: a new bookmark is not added, and nothing is pushed out for it.
    const int rows = model->rowCount();
    QSignalSpy edited(model, &BM::modelEdited);
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression("^bookmark map full, bookmark not added$"));
    // The refused 800-character note leaves refusal() naming the lack of room, emits no edit and
    // leaves the map as it was.
    QVERIFY(!model->addBookmark("m1:e:9999:0", note + note));
    QVERIFY(model->refusal().contains("no room"));
    QCOMPARE(model->rowCount(), rows);
    QCOMPARE(edited.count(), 0);
    QCOMPARE(model->modifiedBookmarksMap(), out);
}

// The reader's own place is written after the bookmarks are held to the map's bound, so the map
// may stand a little over it: a note made shorter, or cleared, still goes in; a longer one not.
void TestReaderModels::shorterNotesGoInOverTheBound()
{
    EBook book;
    QVERIFY(book.load(m_nested));
    book.resizePage(300, 400);
    auto *model = book.bookmarksModel();
    // Sums the model's own stored size over every key except the reader's place.
    const auto bookmarkPart = [model] {
        qsizetype size = 0;
        const QVariantMap map = model->modifiedBookmarksMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!it.key().startsWith(QLatin1String("lastPosition_")))
                size += BM::storedSize(it.key(), it.value());
        }
        return size;
    };
    QVariantMap map;
    map["bookmark_m1:e:0:0_note"] = "xy";
    map["bookmark_m1:e:0:0_timestamp"] = secs(1600000000);
    // 27 notes of 7000 characters each, plus the two short bookmarks: 29 rows in all.
    for (int i = 1; i <= 27; ++i) {
        const QString location = QString("m1:e:%1:1").arg(i);
        map[QString("bookmark_%1_note").arg(location)] = QString(7000, QLatin1Char('w'));
        map[QString("bookmark_%1_timestamp").arg(location)] = secs(1600000000);
    }
    // The pad bookmark is sized next so that the bookmarks fill the bound exactly.
    map["bookmark_pad_note"] = "p";
    map["bookmark_pad_timestamp"] = secs(1600000000);
    model->reload(map, false);
    // With the pad at one character the sum is part. A pad of max - part + 1 characters adds max -
    // part, reaching exactly max, as the check after the reload confirms.
    const qsizetype pad = BM::kMaxStoredMapSize - bookmarkPart() + 1;
    // The pad must be longer than one character and still fit a single note's limit.
    QVERIFY2(pad > 1 && pad <= BM::kMaxNoteLength, qPrintable(QString::number(pad)));
    map["bookmark_pad_note"] = QString(pad, QLatin1Char('p'));
    model->reload(map, false);
    QCOMPARE(bookmarkPart(), BM::kMaxStoredMapSize);
    QCOMPARE(model->rowCount(), 29);
    // The reader's place is still written on top of the full bookmarks.
    QVERIFY(!model->modifiedBookmarksMap().value("lastPosition_position").toString().isEmpty());
    int row = -1;
    // Rows may not keep the map's order, so the xy row is looked up by its note.
    for (int i = 0; i < model->rowCount(); ++i) {
        if (model->index(i).data(BM::NoteRole).toString() == "xy")
            row = i;
    }
    QVERIFY(row >= 0);

    // Lengthening xy by one character is refused, while shortening it or clearing it goes in.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^bookmark map full, note not changed$"));
    QVERIFY(!model->changeBookmarkNote(row, "xyz"));
    QVERIFY(model->changeBookmarkNote(row, "x"));
    QCOMPARE(model->index(row).data(BM::NoteRole).toString(), QString("x"));
    QVERIFY(model->clearBookmarkNote(row));
    QVERIFY(!model->hasNote(row));
}

// What the bounds cut or leave out is kept for the service's copy, which may hold it: another
// computer still finds the whole note there, until the patron changes that bookmark here.
void TestReaderModels::serviceMapKeepsWhatTheBoundsLeaveOut()
{
    EBook book;
    QVERIFY(book.load(m_nested));
    book.resizePage(300, 400);
    auto *model = book.bookmarksModel();
    // Two 20000-character notes exceed the note bound, and a 2000-character location exceeds the
    // location bound.
    const QString huge(20000, QLatin1Char('n'));
    const QString far(2000, QLatin1Char('m'));
    QVariantMap map;
    map["bookmark_m1:e:1:2_note"] = huge;
    map["bookmark_m1:e:1:2_timestamp"] = secs(1500000000);
    map["bookmark_m1:e:2:0_note"] = huge;
    map["bookmark_m1:e:2:0_timestamp"] = secs(1500000000);
    map[QString("bookmark_%1_note").arg(far)] = "far";
    map[QString("bookmark_%1_timestamp").arg(far)] = secs(1500000000);
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression("^bookmark texts over their length limit, cut: 2$"));
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression("^bookmarks with an overlong location left out: 1$"));
    model->reload(map, false);
    // The left-out location leaves two rows, and the first note is cut.
    QCOMPARE(model->rowCount(), 2);
    QVERIFY(model->modifiedBookmarksMap().value("bookmark_m1:e:1:2_note").toString().size()
        < huge.size());

    // The service copy keeps both whole notes and the left-out bookmark.
    QVariantMap service = model->serviceBookmarksMap();
    QCOMPARE(service.value("bookmark_m1:e:1:2_note").toString(), huge);
    QCOMPARE(service.value("bookmark_m1:e:2:0_note").toString(), huge);
    QCOMPARE(service.value(QString("bookmark_%1_note").arg(far)).toString(), QString("far"));

    // The patron's own changes go to the service as made.
    model->changeBookmarkNote(0, "short");
    model->deleteWholeBookmark(1);
    service = model->serviceBookmarksMap();
    // The changed note goes as written, the deleted one as a null, and the left-out bookmark stays
    // as it came.
    QCOMPARE(service.value("bookmark_m1:e:1:2_note").toString(), QString("short"));
    QVERIFY(service.contains("bookmark_m1:e:2:0_note"));
    QVERIFY(service.value("bookmark_m1:e:2:0_note").isNull());
    QCOMPARE(service.value(QString("bookmark_%1_note").arg(far)).toString(), QString("far"));

    // A new map is the whole truth again.
    model->reload({}, false);
    QVERIFY(!model->serviceBookmarksMap().contains(QString("bookmark_%1_note").arg(far)));
}

void TestReaderModels::textFormKeepsLineFeeds_data()
{
    QTest::addColumn<QString>("note");
    // Line feeds, backslashes that look like escapes and a carriage return must all read back as
    // written.
    QTest::newRow("plain") << "a note";
    QTest::newRow("line feeds") << "first\nsecond\n\nfourth";
    QTest::newRow("backslashes") << "C:\\new\\\\x \\n";
    QTest::newRow("carriage return") << "a\r\nb";
}

void TestReaderModels::textFormKeepsLineFeeds()
{
    QFETCH(QString, note);
    EBook book;
    QVERIFY(book.load(m_pdf));
    auto *model = book.bookmarksModel();
    model->addBookmark("m1:p:2", note);
    // The second bookmark must also read back intact after the first, whatever the first note
    // holds.
    model->addBookmark("m1:p:4", "after");
    const QString text = model->bookmarksMapAsString();
    EBook other;
    QVERIFY(other.load(m_pdf));
    // A second book reads the bookmarks from the text form alone.
    other.bookmarksModel()->setBookmarksMapFromString(text);
    QCOMPARE(other.bookmarksModel()->rowCount(), 2);
    QCOMPARE(other.bookmarksModel()->index(0).data(BM::NoteRole).toString(), note);
    QCOMPARE(other.bookmarksModel()->index(1).data(BM::NoteRole).toString(), QString("after"));
}

void TestReaderModels::bookmarkSurvivesFontChangeAndReopen()
{
    QString text;
    QString mark;
    {
        EBook book;
        QVERIFY(book.load(m_long));
        book.resizePage(300, 400);
        // Marks the place at 40% of the book and bookmarks it, which makes it the active row 0.
        book.setReadingPosition(0.4);
        mark = book.currentBookmarkLocation();
        book.bookmarksModel()->bookmark("here");
        QCOMPARE(book.activeBookmarkIndex(), 0);
        // Two font size steps lay the book out again.
        QVERIFY(book.increaseFontSize());
        QVERIFY(book.increaseFontSize());
        // The location is a place in the text: it is on screen again after the relayout.
        book.setLocation(mark);
        QCOMPARE(book.activeBookmarkIndex(), 0);
        // Two pages on, so the stored last position lies after the mark.
        QVERIFY(book.nextPage());
        QVERIFY(book.nextPage());
        text = book.bookmarksModel()->bookmarksMapAsString();
    }
    EBook again;
    QVERIFY(again.load(m_long));
    again.resizePage(300, 400);
    // The old form (no escapes) holds nothing to unescape here and reads the same.
    again.bookmarksModel()->setBookmarksMapFromString(text);
    QCOMPARE(again.bookmarksModel()->rowCount(), 1);
    QCOMPARE(again.bookmarksModel()->index(0).data(BM::LocationRole).toString(), mark);
    // The text also brings a last read location, and the reader now stands past the mark.
    QVERIFY(!again.bookmarksModel()->lastReadLocation().isEmpty());
    QVERIFY(again.readingPositionAt(again.location()) > again.readingPositionAt(mark));
    again.setLocation(mark);
    QCOMPARE(again.activeBookmarkIndex(), 0);
}

void TestReaderModels::lastReadPosition_data()
{
    QTest::addColumn<bool>("pdf");
    QTest::addColumn<double>("fraction");
    QTest::newRow("epub start") << false << 0.0;
    QTest::newRow("epub middle") << false << 0.5;
    QTest::newRow("epub end") << false << 1.0;
    QTest::newRow("pdf start") << true << 0.0;
    QTest::newRow("pdf middle") << true << 0.5;
    QTest::newRow("pdf end") << true << 1.0;
}

void TestReaderModels::lastReadPosition()
{
    QFETCH(bool, pdf);
    QFETCH(double, fraction);
    const QString file = pdf ? m_pdf : m_long;
    QString where;
    QVariantMap map;
    {
        EBook book;
        QVERIFY(book.load(file));
        book.resizePage(300, 400);
        book.setReadingPosition(fraction);
        // At the end, lastPage() also puts the reader on the last page before the place is taken.
        if (fraction == 1.0)
            QVERIFY(book.lastPage());
        where = book.location();
        // The map built while the book is open already holds the current place.
        map = book.bookmarksModel()->modifiedBookmarksMap();
        QCOMPARE(map.value("lastPosition_position").toString(), where);
    }
    EBook book;
    QVERIFY(book.load(file));
    book.resizePage(300, 400);
    QSignalSpy moved(&book, &EBook::locationChanged);
    // A fresh book with the same page size reloads the map with a jump and lands on the same
    // place.
    book.bookmarksModel()->reload(map, true);
    QCOMPARE(book.location(), where);
    // At the start the book is already there, so a move is only required past it.
    if (fraction > 0)
        QVERIFY(moved.count() >= 1);
    QCOMPARE(book.bookmarksModel()->modifiedBookmarksMap().value("lastPosition_position"),
        QVariant(where));
}

// Until a load has brought the stored bookmarks, the model tells whether the patron has read on
// from where the book opened or where a reload moved the reader, from the first page turn on; a
// new layout keeps the place on the screen and is no reading on.
void TestReaderModels::readOnCountsFromWhereTheBookOpened()
{
    EBook book;
    QVERIFY(book.load(m_long));
    BM *marks = book.bookmarksModel();
    QVERIFY(!marks->hasReadOnBeforeLoad());
    QVERIFY(book.nextPage());
    // One page turn from the opening place is reading on; turning back to it is not.
    QVERIFY(marks->hasReadOnBeforeLoad());
    QVERIFY(book.previousPage());
    QVERIFY(!marks->hasReadOnBeforeLoad());

    // A reload moves the reader to the stored place: from there on.
    book.setReadingPosition(0.5);
    const QVariantMap stored = marks->modifiedBookmarksMap();
    // Back to the first page, the reload then jumps to the stored middle.
    QVERIFY(book.firstPage());
    marks->reload(stored, true);
    QCOMPARE(book.location(), stored.value("lastPosition_position").toString());
    QVERIFY(!marks->hasReadOnBeforeLoad());

    const QString before = book.location();
    QSignalSpy laidOut(&book, &EBook::locationChanged);
    // A resize and a font change lay the book out again without reading on, and the place stays
    // where it was.
    book.resizePage(300, 400);
    QTRY_VERIFY(laidOut.count() > 0);
    QVERIFY(book.increaseFontSize());
    QCOMPARE(book.location(), before);
    QVERIFY(!marks->hasReadOnBeforeLoad());
    // The next page turn counts as reading on again.
    QVERIFY(book.nextPage());
    QVERIFY(marks->hasReadOnBeforeLoad());
}

// Edits stay unsaved until a save has taken them along, loaded or not; an edit made again while
// a save is on its way stays unsaved after it; a closed book forgets them.
void TestReaderModels::editsStayUnsavedUntilASaveTakesThem()
{
    EBook book;
    QVERIFY(book.load(m_long));
    BM *marks = book.bookmarksModel();
    // An edit made before the load stays unsaved once the model is loaded.
    marks->addBookmark("m1:e:0:20", "before the load");
    marks->setLoaded(true);
    QCOMPARE(marks->unsavedLocations(), QStringList { "m1:e:0:20" });

    // The edits a save takes along, keyed by location.
    const QHash<QString, quint64> sent = marks->unsavedEdits();
    marks->changeBookmarkNote(0, "changed while the save is under way");
    marks->addBookmark("m1:e:0:40", "added meanwhile");
    // markSaved clears only what matches what was sent. m1:e:0:20 changed again and m1:e:0:40 is
    // new, so both stay unsaved.
    marks->markSaved(sent);
    QCOMPARE(marks->unsavedLocations(), QStringList({ "m1:e:0:20", "m1:e:0:40" }));
    // Marking all current edits saved leaves nothing unsaved.
    marks->markSaved(marks->unsavedEdits());
    QVERIFY(!marks->hasUnsavedEdits());

    // Deleting row 1, the later bookmark, makes its location unsaved again.
    marks->deleteWholeBookmark(1);
    QCOMPARE(marks->unsavedLocations(), QStringList { "m1:e:0:40" });
    // markUnsaved adds a location directly, without any edit.
    marks->markUnsaved({ "m1:e:0:60" });
    QCOMPARE(marks->unsavedLocations(), QStringList({ "m1:e:0:40", "m1:e:0:60" }));
    // Laid over an empty map, the unsaved edits carry the deletion as a null note.
    QCOMPARE(marks->withUnsavedEditsOver({}).value("bookmark_m1:e:0:40_note"), QVariant());
    QVERIFY(marks->withUnsavedEditsOver({}).contains("bookmark_m1:e:0:40_note"));
    // Closing the book forgets the unsaved edits.
    book.close();
    QVERIFY(!marks->hasUnsavedEdits());
}

void TestReaderModels::closeEmptiesModels()
{
    EBook book;
    QVERIFY(book.load(m_pdf));
    book.resizePage(306, 396);
    book.bookmarksModel()->addBookmark("m1:p:1", "n");
    // Fills every model first, so the close has something to empty.
    QCOMPARE(searchToEnd(book, "zebra"), 2);
    QVERIFY(book.tocModel()->rowCount() > 0);
    // Closing empties all three models and the search text.
    QVERIFY(book.close());
    QCOMPARE(book.tocModel()->rowCount(), 0);
    QCOMPARE(book.bookmarksModel()->rowCount(), 0);
    QCOMPARE(book.searchModel()->rowCount(), 0);
    QCOMPARE(book.searchModel()->searchText(), QString());
    const QVariantMap map = book.bookmarksModel()->modifiedBookmarksMap();
    // Only the pair for the reader's place is left in the map.
    QCOMPARE(map.keys(), QStringList({ "lastPosition_position", "lastPosition_timestamp" }));
    QCOMPARE(book.activeBookmarkIndex(), -1);
    // Without a book every search operation does nothing.
    book.searchModel()->search("zebra");
    QCOMPARE(book.searchModel()->searchText(), QString());
    // With no book loaded, bookmarking the current place adds nothing.
    book.bookmarksModel()->bookmark("none");
    QCOMPARE(book.bookmarksModel()->rowCount(), 0);
}

QTEST_MAIN(TestReaderModels)
#include "tst_reader_models.moc"
