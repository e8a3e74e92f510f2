/*
 * Objects a book list QML view reads from its context, each driven by the test and recording what
 * the view did. The book model's rows come from addBooks and setFiltered, and CountingListModel
 * counts its loads. FakeUi keeps each message and details request, and FakeNetwork lets a test
 * switch reachability. FakeDigitalLibrary answers status texts from BookStatusTexts with fixed
 * lending slots. BookListContext owns one of each and apply installs them under the names the
 * views use, plus the font sizes.
 */
#pragma once

#include "bookstatustexts.h"
#include "viewfakes.h"

#include <QAbstractListModel>
#include <QQmlContext>
#include <QStringList>
#include <QVariantMap>

// What the book list views see of the program around them, in test form.

// A book list with the roles and the calls the views use; counts what the views asked of it.
class FakeBookList : public CountingListModel
{
    Q_OBJECT
    Q_PROPERTY(int state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(bool hasLoadMore READ hasLoadMore WRITE setHasLoadMore NOTIFY hasLoadMoreChanged)
    Q_PROPERTY(QStringList sortOptions READ sortOptions CONSTANT)
    Q_PROPERTY(int sortOption READ sortOption WRITE setSortOption NOTIFY sortOptionChanged)
    Q_PROPERTY(bool sortingEnabled READ sortingEnabled CONSTANT)
    Q_PROPERTY(int totalSize MEMBER m_totalSize)

public:
    // data and roleNames both map by these numbers, so a view asks by name and reaches the same
    // field; a number not listed returns an invalid QVariant. BookTitleRole is 0, the same number
    // as Qt::DisplayRole.
    enum Roles {
        BookTitleRole = 0,
        BookIDRole = 33,
        BookAuthorRole = 34,
        BookPublishedYearRole = 36,
        BookRatingRole = 37,
        BookFormatRole = 42,
        BookStatusRole = 43,
        IsBookFilteredRole = 45,
    };

    // Defaults give every added book format EPUB and year 2011 unless addBooks overrides them;
    // status is whatever addBooks was given.
    struct Book
    {
        QString id;
        QString title;
        QString author;
        QString format = QStringLiteral("EPUB");
        int rating = 0;
        QString year = QStringLiteral("2011");
        QString status;
        bool filtered = false;
    };

    explicit FakeBookList(QObject *parent = nullptr)
        : CountingListModel(parent)
    { }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // A flat list: any valid parent has no children.
        return parent.isValid() ? 0 : int(m_books.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Guards a row past the end, which a view can ask for while rows are being removed.
        if (!index.isValid() || index.row() >= m_books.size())
            return QVariant();
        const Book &book = m_books.at(index.row());
        switch (role) {
        case BookTitleRole:
            return book.title;
        case BookIDRole:
            return book.id;
        case BookAuthorRole:
            return book.author;
        case BookPublishedYearRole:
            return book.year;
        case BookRatingRole:
            return book.rating;
        case BookFormatRole:
            return book.format;
        case BookStatusRole:
            return book.status;
        case IsBookFilteredRole:
            return book.filtered;
        }
        return QVariant();
    }
    QHash<int, QByteArray> roleNames() const override
    {
        return { { BookTitleRole, "bookTitle" }, { BookIDRole, "bookID" },
            { BookAuthorRole, "bookAuthor" }, { BookPublishedYearRole, "bookPublishedYear" },
            { BookRatingRole, "bookRating" }, { BookFormatRole, "bookFormat" },
            { BookStatusRole, "bookStatus" }, { IsBookFilteredRole, "isBookFiltered" } };
    }

    int state() const { return m_state; }
    void setState(int state)
    {
        // Emits only on a real change, so writing the same value again does not re-run the view's
        // bindings.
        if (state == m_state)
            return;
        m_state = state;
        emit stateChanged();
    }
    bool hasLoadMore() const { return m_hasLoadMore; }
    void setHasLoadMore(bool more)
    {
        if (more == m_hasLoadMore)
            return;
        m_hasLoadMore = more;
        emit hasLoadMoreChanged();
    }
    QStringList sortOptions() const
    {
        // sortOption is an index into this list; setSortOption does not check it against the
        // length.
        return { QStringLiteral("Title"), QStringLiteral("Author"), QStringLiteral("Rating"),
            QStringLiteral("Newest") };
    }
    int sortOption() const { return m_sortOption; }
    void setSortOption(int option)
    {
        if (option == m_sortOption)
            return;
        m_sortOption = option;
        emit sortOptionChanged();
    }
    bool sortingEnabled() const { return true; }

    // The books of the channel on the server, and those held now.
    Q_INVOKABLE int size() const { return m_totalSize; }
    // loadedSize and count both give the rows held, while size gives totalSize, which a test
    // writes through the property. So size can differ from the rows shown, as with a server
    // channel that holds more than has been loaded.
    Q_INVOKABLE int loadedSize() const { return int(m_books.size()); }
    Q_INVOKABLE int count() const { return int(m_books.size()); }

    // Appends n books numbered from the current count; every third has no cover on the server,
    // every fourth is an audiobook.
    Q_INVOKABLE void addBooks(int n, const QString &status = QString())
    {
        // n must be at least one, since the insert range runs from first to first + n - 1.
        // Example: with 3 books held, addBooks(2) adds rows 3 and 4. Row 3 gets id "book-3",
        // rating 3 and format MP3 (3 % 4 == 3); row 4 gets "book-4", rating 4 and EPUB. A row 2
        // would have had "nocover-2".
        const int first = int(m_books.size());
        beginInsertRows(QModelIndex(), first, first + n - 1);
        for (int i = first; i < first + n; ++i) {
            Book book;
            book.id = (i % 3 == 2 ? QStringLiteral("nocover-") : QStringLiteral("book-"))
                + QString::number(i);
            book.title = QStringLiteral("A Rather Long Title of Book Number %1").arg(i);
            book.author = QStringLiteral("Author %1").arg(i);
            // Cycles ratings 0 to 5, so one batch of six covers each rating.
            book.rating = i % 6;
            book.format = i % 4 == 3 ? QStringLiteral("MP3") : QStringLiteral("EPUB");
            book.status = status;
            m_books.append(book);
        }
        endInsertRows();
        emit sizeChanged();
    }
    Q_INVOKABLE void clearBooks()
    {
        // Skips the reset on an empty list, so no reset or sizeChanged reaches the view for
        // nothing.
        if (m_books.isEmpty())
            return;
        beginResetModel();
        m_books.clear();
        endResetModel();
        emit sizeChanged();
    }
    Q_INVOKABLE void setFiltered(int row, bool filtered)
    {
        // The row is not range-checked, so the test must pass an existing row. dataChanged covers
        // that one row, so the view re-reads isBookFiltered for it alone.
        m_books[row].filtered = filtered;
        emit dataChanged(index(row), index(row));
    }

signals:
    void stateChanged();
    void sizeChanged();
    void hasLoadMoreChanged();
    void sortOptionChanged();

private:
    QList<Book> m_books;
    int m_state = 0;
    bool m_hasLoadMore = false;
    int m_sortOption = 0;
    int m_totalSize = 0;
};

// The main window's functions that the views call, recorded. The book list views call only
// these three, and their tests read the messages and the books shown apart; the pages of My
// Books call many more and their tests read one list of calls (`FakeWindow` in mybooksfakes.h).
class FakeUi : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList messages MEMBER m_messages NOTIFY recorded)
    Q_PROPERTY(QStringList detailsShown MEMBER m_details NOTIFY recorded)

public:
    // Accepts and ignores cursor changes, so views may call it freely.
    Q_INVOKABLE void setCursor(QObject *, const QString &) { }
    Q_INVOKABLE void showMessage(const QString &title, const QString &text)
    {
        // Stored as "title|text", e.g. showMessage("Error", "Offline") records "Error|Offline".
        m_messages.append(title + QLatin1Char('|') + text);
        emit recorded();
    }
    Q_INVOKABLE void showBookDetailsDialog(const QString &bookId)
    {
        m_details.append(bookId);
        emit recorded();
    }
    // Emits recorded so that bindings on messages and detailsShown see the emptied lists.
    Q_INVOKABLE void clear()
    {
        m_messages.clear();
        m_details.clear();
        emit recorded();
    }

signals:
    void networkStatusChanged();
    void recorded();

private:
    QStringList m_messages;
    QStringList m_details;
};

// Reachability that a test switches.
class FakeNetwork : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool networkAvailable READ networkAvailable WRITE setNetworkAvailable NOTIFY
            networkAvailableChanged)

public:
    bool networkAvailable() const { return m_available; }
    // Starts reachable. networkNotAvailable follows networkAvailableChanged only on a change to
    // false, so setting false twice sends it once.
    void setNetworkAvailable(bool available)
    {
        if (available == m_available)
            return;
        m_available = available;
        emit networkAvailableChanged();
        if (!available)
            emit networkNotAvailable();
    }

signals:
    void networkAvailableChanged();
    void networkNotAvailable();

private:
    bool m_available = true;
};

// The patron's loans and holds with their counts.
class FakePatronList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canLoanMoreBooks MEMBER canLoanMoreBooks CONSTANT)
    Q_PROPERTY(bool canQueueMoreBooks MEMBER canQueueMoreBooks CONSTANT)
    Q_PROPERTY(int numberOfBooksInLoanedList MEMBER loans NOTIFY numberOfBooksInLoanedListChanged)
    Q_PROPERTY(int numberOfBooksInHoldList MEMBER holds NOTIFY numberOfBooksInHoldListChanged)
    Q_PROPERTY(int numberOfBooksInReservedList MEMBER reservations NOTIFY
            numberOfBooksInReservedListChanged)

public:
    // Plain fields: a test writing them from C++ emits nothing, so it must emit the matching
    // signal itself for a view to update. Writes through QML properties emit the NOTIFY signal
    // automatically.
    bool canLoanMoreBooks = true;
    bool canQueueMoreBooks = true;
    int loans = 0;
    int holds = 0;
    int reservations = 0;

signals:
    void numberOfBooksInLoanedListChanged();
    void numberOfBooksInHoldListChanged();
    void numberOfBooksInReservedListChanged();
};

// Holds both lists by value, so the pointers the properties hand out stay valid for this object's
// life.
class FakeMyBooks : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *loanedDocuments READ loans CONSTANT)
    Q_PROPERTY(QObject *queueListDocuments READ holds CONSTANT)

public:
    QObject *loans() { return &m_loans; }
    QObject *holds() { return &m_holds; }

private:
    FakePatronList m_loans;
    FakePatronList m_holds;
};

// The account's status texts, from the real text table.
class FakeDigitalLibrary : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *myBooks READ myBooks CONSTANT)
    Q_PROPERTY(int maxLoanedDocuments READ maxLoanedDocuments CONSTANT)

public:
    QObject *myBooks() { return &m_myBooks; }
    // Matches the limit in lendingSlots, so what the view reads and what the status texts assume
    // agree.
    int maxLoanedDocuments() const { return 5; }
    Q_INVOKABLE QString buttonTextForStatus(const QString &status)
    {
        return BookStatusTexts::buttonText(status);
    }
    Q_INVOKABLE QString buttonTypeForStatus(const QString &status)
    {
        return BookStatusTexts::buttonType(status, lendingSlots());
    }
    Q_INVOKABLE QString bookStatusFooterText(const QString &status)
    {
        return BookStatusTexts::footer(status, lendingSlots());
    }

private:
    LendingSlots lendingSlots() const
    {
        LendingSlots counts;
        counts.maxLoanedDocuments = 5;
        counts.canLoanMore = true;
        counts.canQueue = true;
        return counts;
    }
    FakeMyBooks m_myBooks;
};

// The context properties that the main window adds to a view, in test form.
struct BookListContext
{
    FakeUi ui;
    FakeNetwork network;
    FakeDigitalLibrary digitalLibrary;

    // The context keeps plain pointers to these members, so this struct must outlive every view
    // created under the context.
    void apply(QQmlContext *context)
    {
        context->setContextProperty(QStringLiteral("ui"), &ui);
        context->setContextProperty(QStringLiteral("network"), &network);
        context->setContextProperty(QStringLiteral("digitalLibrary"), &digitalLibrary);
        setFontSizes(context);
    }
};
