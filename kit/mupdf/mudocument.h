/*
 * Implements dpdoc::Document on top of a Core that it shares with every location it hands out, so
 * those locations see the core close when the document fails or goes away. Loading moves through
 * setState, which reports each state change to the client. fail records the message in the error
 * list, tells the client, closes the core and then enters LS_ERROR. getBeginning and getEnd return
 * empty until ready(), which needs both an open engine document and LS_COMPLETE. A renderer calls
 * rendererGone when it ends, so the document stops holding a pointer to it.
 */
#pragma once

// dpdoc::Document over the engine layer of mucore.h.

#include "mulocation.h"

namespace mukit {

class MuRenderer;

class MuErrorList final : public dpdoc::ErrorList
{
public:
    int getInterfaceID() override { return 0; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    int count() override { return int(items.size()); }
    dp::String item(int index) override
    {
        // A negative or too large index yields an empty string rather than failing.
        return index >= 0 && index < int(items.size()) ? items[std::size_t(index)] : dp::String();
    }
    std::vector<dp::String> items;
};

class MuDocument final : public dpdoc::Document
{
public:
    MuDocument(dpdoc::DocumentClient *client, const std::string &mime)
        : m_client(client)
        , m_mime(mime)
        , m_core(std::make_shared<Core>())
    { }

    void release() override { delete this; }
    void setURL(const dp::String &url) override;
    dp::String getMetadata(const dp::String &name, int index) override;
    dp::ref<dpdoc::TOCItem> getTOCRoot() override;
    dp::ref<dpdoc::Location> getBeginning() override
    {
        if (!ready())
            return {};
        return makeLocation(m_core, 0, 0);
    }
    dp::ref<dpdoc::Location> getEnd() override
    {
        if (!ready())
            return {};
        // Fixed layout ends one past the last page at character 0. Reflowable ends at the last
        // chapter's full text length, with the page set to pagesIn(last), one past its last page.
        // For a 5-page last chapter, getPagePosition then gives firstPageOf(last) + 5.
        if (m_core->fixed)
            return makeLocation(m_core, m_core->totalPages(), 0);
        const int last = m_core->chapters - 1;
        return makeLocation(m_core, last, m_core->chapterLength(last), m_core->pagesIn(last));
    }
    dp::ref<dpdoc::Location> getLocationFromBookmark(const dp::String &bookmark) override;
    bool findText(dpdoc::Location *start, dpdoc::Location *end, int flags,
        const dp::String &pattern, dpdoc::Range *found) override;
    dp::String getText(dpdoc::Location *start, dpdoc::Location *end) override;
    dp::ref<dpdoc::Location> getLocationFromPagePosition(double position) override;
    dpdoc::Renderer *createRenderer(dpdoc::RendererClient *client) override;
    dpdoc::ErrorList *getErrorList() override { return &m_errors; }
    void setDocumentPassword(const dp::String &password) override
    {
        // A password is tried only when the engine asks for one, and m_unlocked keeps the result.
        if (m_core->doc && mu_needs_password(m_core->doc))
            m_unlocked = mu_authenticate(m_core->doc, password.utf8());
    }

    const CorePtr &core() const { return m_core; }
    bool ready() const { return m_core->doc && m_state == dpdoc::LS_COMPLETE; }
    void rendererGone(MuRenderer *r)
    {
        if (m_renderer == r)
            m_renderer = nullptr;
    }

private:
    // The destructor is private, so the object is ended only through release().
    ~MuDocument() override;

    void fail(const std::string &error)
    {
        m_errors.items.push_back(dp::String(error));
        if (m_client) {
            m_client->reportDocumentError(dp::String(error));
            m_client->reportErrorListChange();
        }
        // Closing the core makes every location that still holds it answer neutral values; the
        // client hears of the error before the state becomes LS_ERROR.
        m_core->close();
        setState(dpdoc::LS_ERROR);
    }
    void setState(int state)
    {
        m_state = state;
        if (m_client)
            m_client->reportLoadingState(state);
    }

    dpdoc::DocumentClient *m_client;
    std::string m_mime;
    CorePtr m_core;
    MuErrorList m_errors;
    int m_state = dpdoc::LS_INITIAL;
    bool m_unlocked = false;
    MuRenderer *m_renderer = nullptr;
};

} // namespace mukit
