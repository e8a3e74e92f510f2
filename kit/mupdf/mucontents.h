/*
 * Holds the contents tree: buildContents fills MuTOCItems, each keeping its title, chapter, page
 * and children, and getLocation turns the chapter and page into a Location only when asked. Each
 * item reaches the document core through a weak pointer, so a tree that outlives the document
 * answers empty locations rather than holding the core open. Fixed-layout items store a page
 * counted through the whole document under chapter 0.
 */
#pragma once

// The document's contents as a tree of entries.

#include "mulocation.h"

namespace mukit {

class MuTOCItem final : public dpdoc::TOCItem
{
public:
    MuTOCItem(const CorePtr &core, const std::string &title, int chapter, int page)
        : m_core(core)
        , m_title(title)
        , m_chapter(chapter)
        , m_page(page)
    { }

    int getInterfaceID() override { return 0; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dp::String getTitle() override
    {
        // Only the root answers a null title when it has none; other items give their text even
        // when it is empty.
        return m_title.empty() && m_root ? dp::String() : dp::String(m_title);
    }
    dp::ref<dpdoc::Location> getLocation() override
    {
        CorePtr core = m_core.lock();
        if (!core || !core->doc || m_page < 0)
            return {};
        if (core->fixed)
            return makeLocation(core, core->firstPageOf(m_chapter) + m_page, 0);
        if (m_chapter < 0 || m_chapter >= core->chapters)
            return {};
        // For reflowable text, a page past the entries that startsOf gives falls back to the
        // chapter's start.
        const std::vector<int> &s = core->startsOf(m_chapter, m_page);
        if (m_page >= int(s.size()))
            return makeLocation(core, m_chapter, 0);
        return makeLocation(core, m_chapter, s[std::size_t(m_page)], m_page);
    }
    int getChildCount() override { return int(m_children.size()); }
    dp::ref<dpdoc::TOCItem> getChild(int index) override
    {
        if (index < 0 || index >= int(m_children.size()))
            return {};
        return m_children[std::size_t(index)];
    }

    void add(const dp::ref<MuTOCItem> &child) { m_children.push_back(child); }
    void setRoot() { m_root = true; }

private:
    std::weak_ptr<Core> m_core;
    std::string m_title;
    int m_chapter;
    int m_page;
    bool m_root = false;
    std::vector<dp::ref<MuTOCItem>> m_children;
};

// The contents of an open document; the root has no title.
dp::ref<dpdoc::TOCItem> buildContents(const CorePtr &core);

} // namespace mukit
