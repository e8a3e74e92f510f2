#pragma once

// The kit's resource files (style sheets, fonts ...) from the resource folder beside the
// program, and "data:" URLs. Nothing outside the resource folder is served.

#include "dpres.h"

#include <QDir>
#include <QString>

class ResourceProvider : public dpres::ResourceProvider
{
public:
    static ResourceProvider *instance();

    // The first existing of "resources", "QtRMSDKResources", "EPUBResources", "EBookResources",
    // "EBookSupportResources" in appDir, else appDir itself.
    explicit ResourceProvider(const QString &appDir);

    int getInterfaceID() override { return dp::IID_ResourceProvider; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dpio::Stream *getResourceStream(const dp::String &url, unsigned int flags) override;

    QDir resourceFolder() const { return m_folder; }

    // The local-file URL of a "res:///" URL, or an empty text when it is too long, not a
    // resource URL or would leave the resource folder.
    QString mapResourceUrl(const QString &url) const;
    // True when a file URL names a file inside the resource folder.
    bool isInsideFolder(const QString &fileUrl) const;

private:
    QDir m_folder;
};
