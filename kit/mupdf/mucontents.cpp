// Contents entries from the engine's outline.

#include "mucontents.h"

#include <algorithm>

namespace mukit {

// Turns the engine's pre-order entries with depths into a tree through a stack of open parents: an
// entry at depth d goes under parents[d]. Depths 0, 1, 1, 0 give A, then B and C under A, then D
// under the root. A failed outline leaves the root with no children.
dp::ref<dpdoc::TOCItem> buildContents(const CorePtr &core)
{
    dp::ref<MuTOCItem> root(new MuTOCItem(core, std::string(), 0, 0));
    root->setRoot();
    core->ensureLayout();
    int count = 0;
    mu_outline_entry *entries = mu_outline(core->doc, &count);
    std::vector<dp::ref<MuTOCItem>> parents { root };
    for (int i = 0; i < count; ++i) {
        const mu_outline_entry &e = entries[i];
        const int chapter = core->fixed ? 0 : e.chapter;
        // Fixed-layout pages are numbered through the whole document.
        const int page = e.page < 0 ? -1
            : core->fixed           ? core->firstPageOf(e.chapter) + e.page
                                    : e.page;
        dp::ref<MuTOCItem> item(new MuTOCItem(core, e.title, chapter, page));
        const std::size_t depth = std::size_t(std::max(0, e.depth));
        if (parents.size() > depth + 1)
            parents.resize(depth + 1);
        parents.back()->add(item);
        parents.push_back(item);
    }
    mu_free_outline(entries, count);
    return root;
}

} // namespace mukit
