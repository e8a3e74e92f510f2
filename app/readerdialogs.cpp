// The reader's dialogs that the main window opens over the open book: adding and editing a
// bookmark's note, finding a text in the book, and the book's details.

#include "pcappwindow.h"

#include "ebook.h"
#include "ebookbookmarksmodel.h"
#include "ebookitem.h"
#include "filesize.h"
#include "qmldialog.h"

#include <QSize>

namespace {

// More live QML dialogs than this and the details dialog stays shut.
constexpr int maxOpenDialogs = 4;

EBook *openBook(QObject *eBookItem)
{
    auto *item = qobject_cast<EBookItem *>(eBookItem);
    return item ? item->eBook() : nullptr;
}

bool runBookDialog(QWidget *parent, const QString &title, const QString &source, QObject *eBookItem,
    const QVariantMap &properties = {})
{
    QMLDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setDialogSize(QSize(500, 500));
    dialog.setContextProperty(QStringLiteral("eBook"), eBookItem);
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        dialog.setContextProperty(it.key(), it.value());
    dialog.setSource(source);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

bool PCAppWindow::showAddBookmarkDialog(QObject *eBookItem)
{
    if (!openBook(eBookItem))
        return false;
    return runBookDialog(
        this, tr("Add Bookmark"), QStringLiteral("qrc:///QML/AddBookmarkDialog.qml"), eBookItem);
}

bool PCAppWindow::showSearchEBookDialog(QObject *eBookItem)
{
    if (!openBook(eBookItem))
        return false;
    return runBookDialog(
        this, tr("Find in book"), QStringLiteral("qrc:///QML/SearchEBookDialog.qml"), eBookItem);
}

bool PCAppWindow::showEditBookmarkDialog(QObject *eBookItem, int index)
{
    EBook *book = openBook(eBookItem);
    EBookBookmarksModel *bookmarks = book ? book->bookmarksModel() : nullptr;
    if (!bookmarks || index < 0 || index >= bookmarks->rowCount())
        return false;
    const QModelIndex row = bookmarks->index(index);
    const QVariantMap properties {
        { QStringLiteral("bmIndex"), index },
        { QStringLiteral("bmLocation"), row.data(EBookBookmarksModel::LocationRole).toString() },
        { QStringLiteral("bmNote"), row.data(EBookBookmarksModel::NoteRole).toString() },
        { QStringLiteral("bmChapter"), row.data(EBookBookmarksModel::ChapterRole).toString() },
        { QStringLiteral("bmSnippet"), row.data(EBookBookmarksModel::SnippetRole).toString() },
    };
    return runBookDialog(this, tr("Edit Bookmark"),
        QStringLiteral("qrc:///QML/EditBookmarkDialog.qml"), eBookItem, properties);
}

bool PCAppWindow::showEBookDetailsDialog(const QString &bookId, QObject *eBookItem)
{
    if (!openBook(eBookItem) || QMLDialog::openDialogCount() > maxOpenDialogs)
        return false;
    // The dialog lists the bookmarks: take the newer of the local and the service copy first,
    // without moving the reader to the last position. A load that learns nothing keeps what the
    // reader holds.
    setReloadBookmarksOnly(true);
    loadBookmarks(bookId, eBookItem, false);
    QMLDialog dialog(this);
    dialog.setDialogSize(QSize(580, 610));
    dialog.setContextProperty(QStringLiteral("givenBookId"), bookId);
    dialog.setContextProperty(QStringLiteral("eBook"), eBookItem);
    dialog.setSource(QStringLiteral("qrc:///QML/EBookDetailsDialog.qml"));
    return dialog.exec() == QDialog::Accepted;
}

