#pragma once

// The state behind DigitalLibrary, shared by the files it is written in.

#include "digitallibrary.h"

#include <QDateTime>
#include <QDir>
#include <QSettings>

#include <memory>

struct DigitalLibrary::Private
{
    QDir dataDirectory;
    QSettings *settings = nullptr;
    WSTPatronAuthResult patronAuthResult;
    bool autoSaveLoginLocked = false;
    bool autoSaveLogin = true;
    QString userName;
    QString password;
    WSTLibrary library;
    Channels *channels = nullptr;
    Category *rootCategory = nullptr;
    SearchModel *searchEngine = nullptr;
    MyBooks *myBooks = nullptr;
    QString natureName;
    WSTUser user;
    QString userToken; // the patron token the user record was read with
    QDateTime lastRefresh = QDateTime::currentDateTime();
    std::unique_ptr<PinStore> pinStore;
};
