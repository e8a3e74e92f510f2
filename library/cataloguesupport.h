#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Search-source keys: where the service looks, and what kind of book it returns.
namespace SearchSource {
inline constexpr char LibraryStock[] = "com.zandrel.archive.search.sources.local.librarystock";
inline constexpr char CanLoan[] = "com.zandrel.archive.search.sources.local.can_loan";
inline constexpr char Shop[] = "com.zandrel.archive.search.sources.local.shop";
inline constexpr char Ebook[] = "com.zandrel.archive.search.contenttype.ebook";
inline constexpr char Audiobook[] = "com.zandrel.archive.search.contenttype.audiobook";
} // namespace SearchSource

// The labels of the catalogue filters. They are kept, stored and compared in this untranslated
// form; only what the views show is translated, so a change of language can never change what is
// saved in the settings file or sent to the service.
namespace FilterLabel {
inline constexpr char AllTitles[] = "All Titles";
inline constexpr char AvailableNow[] = "Available Now";
inline constexpr char SuggestionsForLibrary[] = "Suggestions for Library";
inline constexpr char EBooksAndAudiobooks[] = "E-Books and Audiobooks";
inline constexpr char OnlyEBooks[] = "Only E-Books";
inline constexpr char OnlyAudiobooks[] = "Only Audiobooks";
} // namespace FilterLabel

// The models hand their reply slots to the service wrappers as SLOT() texts, which the wrappers
// compare with their Done signals character by character: the slot texts are written exactly as
// the signals are, and kept out of clang-format's reach.
namespace Catalogue {

// Rows of one page of the paged catalogue lists; the paged requests ask for one more.
inline constexpr int PageSize = 25;

// The translated text of a label for display, in the given translation context.
QString displayLabel(const char *context, const QString &key);
QStringList displayLabels(const char *context, const QStringList &keys);
// The key of a label given as a key or as its translation in the current language; any other
// text is returned as it is.
QString labelKey(const char *context, const QString &text, const QStringList &keys);

// Detaches every service wrapper that the model parents from it and aborts its call, so that no
// late or aborted answer can reach the model any more. The wrappers are deleted later, never
// while one of them may be emitting its Done signal.
void dropRequests(QObject *model);

} // namespace Catalogue
