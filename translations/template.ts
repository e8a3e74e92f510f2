<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>AboutDialog</name>
    <message>
        <source>© Vellox. Free software under the GNU Affero General Public License, version 3 or later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Thank you for using the Nimbo(TM) Skyshelf Application.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Library&apos;s Full Catalog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Library Support</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contact Library</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Online Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End User License Agreement</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AccountProfileDialog</name>
    <message>
        <source>Library Identification</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Email Notification</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AccountProfileIdentification</name>
    <message>
        <source>Library Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Province Code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>State Code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>City</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log Out Account</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AccountProfileNotification</name>
    <message>
        <source>Network Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are currently offline. Please try this feature again when you are online.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter valid Email ID.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Email ID has already been saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send Verification Link Again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes, notify me</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No, don&apos;t notify me</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AddBookmarkDialog</name>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AdvanceSearch</name>
    <message>
        <source>Network Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are currently offline. Please try this feature again when you are online.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AppWindowTabBar</name>
    <message>
        <source>Featured</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MyBooks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>EBook</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BookCopy</name>
    <message>
        <source>A copy is already running.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BookDetailsDialog</name>
    <message>
        <source>Published in: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Book Information.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Return Book</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to return &quot;%1&quot;?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>loading...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are currently offline,
 please check your internet connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audiobook</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>eBook, Digital Edition</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue Listening</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue Reading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ISBN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Publisher</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Published in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Format</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Narrator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Listening Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fetching book information...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Description</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Similar books</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BookListModel</name>
    <message>
        <source>Title</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Author</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rating</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Newest</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BookTransfer</name>
    <message>
        <source>The device has no storage for books.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The book cannot be read: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The book cannot be written to the device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The copy on the device could not be written: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The copy on the device could not be completed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The copy on the device could not be completed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device is write-protected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device was removed during the transfer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device is full: there is not enough free space for this book.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The transfer was stopped.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BookmarkNoteArea</name>
    <message>
        <source>A note can hold at most %1 characters.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CategoriesPage3</name>
    <message>
        <source>Network Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are currently offline. Please try this feature again when you are online.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show All Books</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Category</name>
    <message>
        <source>All Titles</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Available Now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Suggestions for Library</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E-Books and Audiobooks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only E-Books</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only Audiobooks</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CategoryBooksListPage</name>
    <message>
        <source> book(s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load More</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are currently offline. Please try this feature again when you are online.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Channel</name>
    <message>
        <source>Default</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ChannelBooksListPage</name>
    <message>
        <source> book(s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load More</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are currently offline. Please try this feature again when you are online.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CloseEBookTimerDialog</name>
    <message>
        <source>The book will be closed automatically in </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>either because it was returned elsewhere or because its loan duration has expired.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CountDownTimerDialog</name>
    <message>
        <source>Book Expired.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Dialog</name>
    <message>
        <source>NimboSkyshelf</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DigitalLibrary</name>
    <message>
        <source>Unable to Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid id or Password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Library server currently not available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to Logout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The library service could not end your session. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Borrowing Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Returning Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add to wish list error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove from wish list error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add to hold list error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove from hold list error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to Change EmailID.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check your internet connection and try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Email can&apos;t be empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Email is not valid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have no vacant slot in your currently reading list. Wait for your books to automatically return, before being able to borrow new books.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have no vacant slot in your hold list. You will need to remove a book from list before you can add another.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot borrow more books</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Return</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Borrow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Suggest to Library</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove Suggestion</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add To Hold List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove From Hold List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You will need to wait a little longer for your book to become available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This book is currently borrowed by another patron. Add the book to your Hold List and you will be notified when the book becomes available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If you would like to request your library to purchase this book, place book on your suggest to library list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have no vacant slot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldnot borrow the book. The book was already borrowed by another patron.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldnot borrow the book right now. Please try later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Email can&apos;t be change.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>EmailID already in Use.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>EmailID has been lockedout.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password has Expired.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password Mismatches.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EBook</name>
    <message>
        <source>The book could not be opened.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EBookAdaptor</name>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Book &quot;%1&quot; has already been queued for download. You will be able to read the book after the download is complete.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Queued &quot;%1&quot; for download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Book will be closed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transfer To Device Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This book has not yet been downloaded on the local computer. Please wait until the download is complete before transfering the book to the deivce.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot transfer this book to the connected device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Book successfully copied to device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another book is being transferred to the device. Please wait until it is done.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EBookBookmarksList</name>
    <message>
        <source>no bookmarks available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete bookmark note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete whole bookmark</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete bookmark</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to remove the Note ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to remove the Bookmark ?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EBookBookmarksModel</name>
    <message>
        <source>There is no room left in this book&apos;s bookmarks. Delete a bookmark or shorten a note, then save again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This bookmark is no longer there, so it was not changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This place in the book cannot be bookmarked.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EBookDetailsDescription</name>
    <message>
        <source>ISBN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Publisher</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Published in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Format</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Narrator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Listening Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EBookDetailsDialog</name>
    <message>
        <source>Published in: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Book Information.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Table of contents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>loading...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are currently offline,
 please check your internet connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>eBook, Digital Edition</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fetching book information...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Description</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bookmarks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Similar books</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EBookDownloadTask</name>
    <message>
        <source>Could not begin download of &quot;%1&quot; (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Started downloading &quot;%1&quot;...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading &quot;%1&quot; %2 %</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Finished downloading &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not download &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EBookDownloader</name>
    <message>
        <source>The order document could not be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot initialize EBook library on this device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Busy downloading another EBook</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The book could not be stored on this device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network inaccessible at the moment</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The downloaded file is not a complete book.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check your network connection, and then try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The order document is larger than allowed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server redirected to an address that is not allowed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not open &quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot; for reading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The book could not be added to the library.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EBookDownloaderProgressDialog</name>
    <message>
        <source>Downloading </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EBookItem</name>
    <message>
        <source>No local device found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not start fulfilment of content</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EBookSupport</name>
    <message>
        <source>RSMSDK reported a E_EMBED_CANNOT_OPEN error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_EMBED_EMPTY_STREAM error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_IO_CANNOT_CREATE_FILE error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_IO_CANNOT_GET_FILE_SIZE error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_IO_CANNOT_OPEN error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_IO_CANNOT_REMOVE error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_IO_CANNOT_SEEK error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_IO_DATA_URL_SYNTAX error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_IO_DOCUMENT_WRITE error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_IO_NOT_DATA_URL error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_IO_NO_UNIQUE_FILE_PATH error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_IO_READ error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_IO_TEMP_FILE_WRITE error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_IO_UNSUPPORTED_URL error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_IO_WRITE error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_IO_ZIP_INFLATE_BUF_ERROR error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_PDF_INTERNAL_ERROR error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_PDF_STD_SECURITY_PASSWORD error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_PDF_T3_DOC_EXCEPTION error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_PDF_T3_INTERNAL_EXCEPTION error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_PDF_T3_RENDERING_EVENT error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_PDF_UNKNOWN_SECURITY_HANDLER error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_PKG_BAD_REF error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_PKG_ERROR_IN_SUBDOC error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_PKG_IMAGE_TOO_LARGE error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_PKG_INTERNAL_ERROR error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_PKG_MISSING_ATTR error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_PKG_NO_SUBDOCS error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_PKG_NO_SUBDOC_RENDERER error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_PKG_RESOURCE_TOO_LONG error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_PKG_XML_PARSE_ERROR error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_T3R_T3_EXCEPTION error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_ASYNCHRONOUS_ENTITY error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_DOCUMENT_IS_NOT_STANDALONE error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_DUPLICATE_ATTRIBUTE error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_ENTITY_DECLARED_IN_PARAMETER_ENTITY error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_ERROR_IN_PROCESSING_EXTERNAL_ENTITY_REFERENCE error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_ILLEGAL_PARAMETER_ENTITY_REFERENCE error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_INCORRECT_ENCODING_SPECIFIED error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_JUNK_AFTER_DOCUMENT_ELEMENT error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_MISMATCHED_TAG error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_NOT_WELL_FORMED error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_NO_ELEMENT_FOUND error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_OUT_OF_MEMORY error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_PARTIAL_CHARACTER error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_RECURSIVE_ENTITY_REFERENCE error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_REFERENCE_TO_BINARY_ENTITY error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_REFERENCE_TO_EXTERNAL_ENTITY_IN_ATTRIBUTE error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_REFERENCE_TO_INVALID_CHARACTER_NUMBER error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_REQUESTED_FEATURE_REQUIRES_XML_DTD error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_SETTING_CHANGE_AFTER_START error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_SYNTAX_ERROR error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_UNBOUND_PREFIX error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_UNCLOSED_CDATA_SECTION error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_UNCLOSED_TOKEN error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_UNDEFINED_ENTITY error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_UNEXPECTED_DOCTYPE_NAME error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_UNEXPECTED_PARSER_STATE error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_UNKNOWN_ENCODING error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_USER_HANDLER_ERROR error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_XML_XML_DECLARATION_NOT_AT_START_OF_EXTERNAL_ENTITY error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_ZIP_BAD_EOA_LENGTH error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_ZIP_BAD_EOA_SIGNATURE error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_ZIP_BAD_OFFSET error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_ZIP_NOT_ZIP_ARCHIVE error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSMSDK reported a E_ZIP_TOO_FEW_ENTRIES error code!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your changes to &quot;%1&quot; (bookmarks, notes, the place you read to) could not be saved: the book&apos;s library record has no room left for them. They are kept while the program runs and saved as soon as there is room; if the program is closed before then, they may be lost.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your changes to &quot;%1&quot; (bookmarks, notes, the place you read to) could not be saved: another program left the book&apos;s library record with no room for them, or in a form this program cannot read. The record is left as it is, without them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Changes Not Saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your changes to &quot;%1&quot; (bookmarks, notes, the place you read to) could not be saved as the program closed: the book&apos;s library record could not be written. They are lost.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EBookTab</name>
    <message>
        <source>no ebook opened</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EditBookmarkDialog</name>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to remove the Note ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Bookmark</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to remove the Bookmark ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The book has closed, so the bookmark was not changed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EmailRequestDialog</name>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EnableEmailNotificationDialog</name>
    <message>
        <source>Yes, notify me</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No, don&apos;t notify me</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HistoryListDocuments</name>
    <message>
        <source>Returned  </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HistoryListView</name>
    <message>
        <source>Filter by</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Subcategories</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sort by</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are currently offline. Please try this feature again when you are online.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HistoryListViewPage</name>
    <message>
        <source> book(s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are currently offline. Please try this feature again when you are online.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Reading History</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HoldListView</name>
    <message>
        <source> book(s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>filter by</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Subcategories</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sort by</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are currently offline. Please try this feature again when you are online.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HoldListViewItem</name>
    <message>
        <source>Available in </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> day(s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expires in </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HoldListViewPage</name>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hold List</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HorizontalBookListView</name>
    <message>
        <source> book(s)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KorvaneCall</name>
    <message>
        <source>Error Code %1 : %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot issue call!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not make the call, the server did not recognize the call!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network not available at this moment to process this call.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server Exception: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network timeout</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KorvaneInterface</name>
    <message>
        <source>Andorra</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>United Arab Emirates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Afghanistan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Antigua and Barbuda</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Anguilla</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Albania</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Armenia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Netherlands Antilles</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Angola</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Antarctica</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Argentina</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>American Samoa</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Austria</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Australia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Aruba</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Aland Islands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Azerbaijan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bosnia and Herzegovina</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Barbados</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bangladesh</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Belgium</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Burkina Faso</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bulgaria</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bahrain</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Burundi</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Benin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saint Barthélemy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bermuda</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Brunei</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bolivia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Brazil</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bahamas</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bhutan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bouvet Island</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Botswana</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Belarus</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Belize</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Canada</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cocos Islands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Congo - Kinshasa</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Central African Republic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Congo - Brazzaville</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switzerland</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ivory Coast</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cook Islands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cameroon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>China</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Colombia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Costa Rica</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cuba</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cape Verde</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Christmas Island</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cyprus</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Czech Republic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Germany</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Djibouti</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Denmark</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dominica</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dominican Republic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Algeria</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ecuador</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Estonia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Egypt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Western Sahara</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Eritrea</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spain</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ethiopia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Finland</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fiji</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Falkland Islands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Micronesia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Faroe Islands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>France</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gabon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>United Kingdom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Grenada</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Georgia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>French Guiana</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Guernsey</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ghana</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gibraltar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Greenland</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gambia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Guinea</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Guadeloupe</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Equatorial Guinea</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Greece</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>South Georgia and the South Sandwich Islands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Guatemala</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Guam</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Guinea-Bissau</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Guyana</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hong Kong SAR China</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Heard Island and McDonald Islands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Honduras</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Croatia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Haiti</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hungary</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Indonesia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ireland</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Israel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Isle of Man</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>India</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>British Indian Ocean Territory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Iraq</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Iran</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Iceland</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Italy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Jersey</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Jamaica</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Jordan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Japan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kenya</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kyrgyzstan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cambodia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kiribati</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Comoros</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saint Kitts and Nevis</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>North Korea</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>South Korea</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kuwait</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cayman Islands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kazakhstan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Laos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lebanon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saint Lucia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Liechtenstein</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sri Lanka</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Liberia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lesotho</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lithuania</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Luxembourg</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Latvia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Libya</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Morocco</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Monaco</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moldova</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Montenegro</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saint Martin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Madagascar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Marshall Islands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Macedonia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mali</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Myanmar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mongolia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Macau SAR China</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Northern Mariana Islands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Martinique</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mauritania</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Montserrat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Malta</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mauritius</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maldives</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Malawi</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mexico</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Malaysia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mozambique</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Namibia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Caledonia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Niger</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Norfolk Island</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nigeria</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nicaragua</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Netherlands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Norway</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nepal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nauru</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Niue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Zealand</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Oman</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Panama</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peru</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>French Polynesia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Papua New Guinea</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Philippines</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pakistan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Poland</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saint Pierre and Miquelon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pitcairn</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Puerto Rico</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Palestinian Territory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Portugal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Palau</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paraguay</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Qatar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reunion</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Romania</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serbia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Russia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rwanda</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saudi Arabia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Solomon Islands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seychelles</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sudan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sweden</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Singapore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saint Helena</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Slovenia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Svalbard and Jan Mayen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Slovakia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sierra Leone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>San Marino</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Senegal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Somalia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Suriname</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sao Tome and Principe</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>El Salvador</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Syria</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Swaziland</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turks and Caicos Islands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chad</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>French Southern Territories</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Togo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Thailand</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tajikistan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tokelau</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>East Timor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turkmenistan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tunisia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tonga</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turkey</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trinidad and Tobago</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tuvalu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Taiwan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tanzania</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ukraine</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uganda</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>United States Minor Outlying Islands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>United States</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uruguay</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uzbekistan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vatican</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saint Vincent and the Grenadines</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Venezuela</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>British Virgin Islands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>U.S. Virgin Islands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vietnam</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vanuatu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wallis and Futuna</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Samoa</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yemen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mayotte</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>South Africa</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zambia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zimbabwe</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>International</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LibraryBanner</name>
    <message>
        <source>Twitter Feed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ListAllButton</name>
    <message>
        <source>Show All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are currently offline. Please try this feature again when you are online.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoadMoreBox</name>
    <message>
        <source>Load More</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoanedBooksListView</name>
    <message>
        <source> book(s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>filter by</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Subcategories</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sort by</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are currently offline. Please try this feature again when you are online.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoanedBooksListViewItem</name>
    <message>
        <source>Expired</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Day(s) left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expires Today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transfer To Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue Listening</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue Reading</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoanedBooksListViewPage</name>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Currently Reading</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoanedDocuments</name>
    <message>
        <source>Expired Books</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The following book&apos;s loan periods have expired and will automatically be returned to the library.

</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoginDialog</name>
    <message>
        <source>%1 %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please wait, logging in...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is either no network connectivity or the library server is not accessible at the moment. Please try again later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login [%1 %2]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Library</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Library Card ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pin/Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If you don&apos;t have a password, leave this field blank</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-family:&apos;MS Shell Dlg 2&apos;; font-size:8pt;&quot;&gt;&lt;span style=&quot; font-size:10pt;&quot;&gt;By accepting you are agreeing to the following: &lt;a href=&quot;%1&quot;&gt;End User License&lt;/a&gt;, &lt;a href=&quot;%2&quot;&gt;Terms of Use&lt;/a&gt; and &lt;a href=&quot;%3&quot;&gt;Privacy Policy&lt;/a&gt;.&lt;/span&gt;&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I accept the legal terms above</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-- none --</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Insufficient login parameters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select a Country</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select a Province</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select a State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select a Library</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please provide a Library Card ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Legal terms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please accept legal terms, prior to login.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MessageCenterDialogBox</name>
    <message>
        <source>Messages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Twitter Feed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MessageDescriptionDialog</name>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MyBooksButton</name>
    <message>
        <source>Reading History</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MyBooksPage</name>
    <message>
        <source>Network Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are currently offline. Please try this feature again when you are online.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> message, </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> messages, </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> tweets</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Books</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transfer To Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expired</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Day(s) left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expires Today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Currently Reading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>List View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hold List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hold List is Empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Suggestion List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Message Center</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Account Profile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This book can&apos;t be Transfer to device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, looking for your books on it...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MyBooksTab</name>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wish list is empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading history is empty.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NetStream</name>
    <message>
        <source>Network Error: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The content is larger than allowed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server redirected to an address that is not allowed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network timeout error. Please try again when network is available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No error message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection was refused.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remote host unexpectedly closed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remote host was not found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network timeout error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network operation cancelled error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SSL Handshake failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Temporary network failure.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown network error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network proxy refused connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network proxy closed connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network proxy was not found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network proxy timed out.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network proxy authentication required.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown network proxy error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Content access has been disabled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Content operation is not permitted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Content not found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication required!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Content Resend</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown content.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown protocol.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid protocol operation.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Protocol failure.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unspecified error</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NetworkAccessManager</name>
    <message>
        <source>Proceed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Abort</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No error message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection was refused.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remote host unexpectedly closed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remote host was not found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network timeout error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network operation cancelled error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SSL Handshake failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Temporary network failure.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown network error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network proxy refused connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network proxy closed connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network proxy was not found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network proxy timed out.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network proxy authentication required.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown network proxy error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Content access has been disabled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Content operation is not permitted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Content not found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication required!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Content Resend</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown content.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown protocol.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid protocol operation.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Protocol failure.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unspecified error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unspecified warning</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PCAppWindow</name>
    <message>
        <source>%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Message Center</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Twitter Feed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Messages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Skyshelf PC App</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; in your hold list is now available to borrow, you have %2 day(s) to borrow this book before it will expire.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Account Profile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your settings were successfully saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check your inbox and click on the confirmation link to verify your email.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New email registered</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are currently offline. Please try this feature again when you are online.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Logging Out!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are currently offline. If you log out, you will not be able to log in until you are online.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rating</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are currently offline.You cannot access any online content.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update Available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An update for this application is available. It will be automatically installed when you restart the application.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Book has expired</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This book has just expired, try borrowing again in order to be able to read the book</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audiobook</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The library&apos;s web site could not sign you in, so the audiobook cannot be opened. Please try again later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sorry, book is not available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> is not available for your age group.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Bookmark</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Find in book</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit Bookmark</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QMLDialog</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>There is no network available at the moment</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No error message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check your network connection, and then try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network timeout error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network operation cancelled error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SSL Handshake failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Temporary network failure.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown network error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network proxy refused connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network proxy closed connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network proxy was not found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network proxy timed out.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network proxy authentication required.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown network proxy error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Content access has been disabled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Content operation is not permitted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Content not found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication required!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Content Resend</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown content.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown protocol.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid protocol operation.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Protocol failure.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unspecified error</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QueueListDocuments</name>
    <message>
        <source>One or more book(s) are available to borrow.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Following book(s) have expired and removed from hold list :- 
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expired Books</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RatingDialog</name>
    <message>
        <source>Average Rating</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> people rated this.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please Rate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have rated this book!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have successfully rated the book</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SSLErrorsDialog</name>
    <message>
        <source>SSL Warnings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The following SSL warnings were encountered. Do you want to Continue or Abort?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ignore future SSL warnings</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SearchEBookDialog</name>
    <message>
        <source>search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Found </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> results</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Results found</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SearchModel</name>
    <message>
        <source>All Titles</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Available Now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Suggestions for Library</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E-Books and Audiobooks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only E-Books</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only Audiobooks</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SearchPage</name>
    <message>
        <source>Network Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are currently offline. Please try this feature again when you are online.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>searching...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> book(s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load More</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Go to full library catalog</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SimilarBooks</name>
    <message>
        <source>no similar books</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>fetching similar books...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>Program Not Answering</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The program seems to be running already, but it does not answer. Close it, or end it if it hangs, and start the program again. If it runs neither on this computer nor on another one that uses this profile, remove its lock file and start the program again:
%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ThankYouDialog</name>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TransferToDeviceDialog</name>
    <message>
        <source>Please wait, transferring to device...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VerticalBookListView</name>
    <message>
        <source> book(s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sort by</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are currently offline. Please try this feature again when you are online.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sorry, no books were found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You might want to try a different search term.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WishListViewPage</name>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Suggestion List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are currently offline. Please try this feature again when you are online.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Jan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Feb</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apr</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>May</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Jun</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Jul</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Aug</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sep</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Oct</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nov</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dec</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>vellox::UpdateNotifier</name>
    <message>
        <source>An update could not be installed. Please install the latest version of the program yourself.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
