#pragma once

// Private to the book and its tests: the book's state and the kit's document client. Not part
// of the reader's interface; nothing but ebook.cpp and the book's tests includes it.

#include "dpdoc.h"

#include <QString>
#include <QStringList>

class EBook;
class EBookBookmarksModel;
class EBookPageRenderer;
class EBookSearchModel;
class EBookTOCModel;

// The book's state and the kit's client interface in one record.
class EBookDocumentClient : public dpdoc::DocumentClient
{
public:
    explicit EBookDocumentClient(EBook *book)
        : book(book)
    { }

    int getInterfaceID() override { return dp::IID_DocumentClient; }
    void *getOptionalInterface(const char *name) override;
    int getInterfaceVersion() override { return 1; }
    dpio::Stream *getResourceStream(const dp::String &url, unsigned int capabilities) override;
    bool canContinueProcessing(int kind) override { return kind != 0; }
    void reportLoadingState(int state) override;
    void reportDocumentError(const dp::String &error) override;
    void reportErrorListChange() override;
    void requestDocumentPassword() override;
    void documentSerialized() override { }

    EBook *book;
    dpdoc::Document *document = nullptr;
    QStringList errorListCache;
    int loadState = -1;
    int format = 0;
    EBookPageRenderer *renderer = nullptr;
    double askedPageWidth = -1.0;
    double askedPageHeight = -1.0;
    double pageWidth = -1.0;
    double pageHeight = -1.0;
    // The URL the open book was read from; the only file the book itself may read.
    QString documentUrl;
    // True while the kit reads the book inside setURL; a close asked for meanwhile waits for
    // the kit to return.
    bool loading = false;
    bool closePending = false;
    // The book's models, its children for the book's whole life.
    EBookTOCModel *toc = nullptr;
    EBookBookmarksModel *bookmarks = nullptr;
    EBookSearchModel *search = nullptr;
};
