#pragma once

// The state behind PCAppWindow, shared by the files it is written in.

#include "dpiscale.h"
#include "pcappwindow.h"

#include <QPointer>
#include <QString>
#include <QStringList>

struct PCAppWindow::Private
{
    QQuickWidget *view = nullptr;
    QString statusMessage;
    QString eBookFileName;
    QString eBookID;
    QPointer<QObject> eReaderManager;
    bool networkReachable = false;
    int currentTabIndex = -1;
    QString currentTabName;
    // A key press seen by the filter whose action waits for the event loop.
    bool refreshQueued = false;
    bool deleteSeen = false;
    DpiScale scale;
    // Opening books: the open book's document id stands for its library item, which may go away.
    QString listeningBookId;
    QString currentLibraryItemId;
    bool askLastReadPosition = false;
    QString mostRecentlyReadBookId;
    bool reopening = false;
    bool reloadBookmarksOnly = false;
    QStringList shownMessageIds;
};
