import QtQuick

// The "Browse" tab: the category tree, one page of tiles per level, and a book list page for a
// category's books.
ViewStack {
    id: categoriesTab

    Component {
        id: categoryPageComponent
        CategoriesPage3 { }
    }

    Component {
        id: booksPageComponent
        CategoryBooksListPage { }
    }

    function pushCategoryPage(category) {
        var page = categoryPageComponent.createObject(categoriesTab, { "visible": false })
        push(page)
        page.model = category
        page.backRequested.connect(categoriesTab.pop)
        page.listAllRequest.connect(function() {
            var top = categoriesTab.currentItem()
            if (top && top.model)
                categoriesTab.pushBooksPage(top.model)
        })
        page.listAllInSubCategoryRequest.connect(function(index) {
            var top = categoriesTab.currentItem()
            if (top && top.model)
                categoriesTab.pushBooksPage(top.model.subCategoryAt(index))
        })
        page.showSubCategoriesRequest.connect(function(index) {
            var top = categoriesTab.currentItem()
            var sub = top && top.model ? top.model.subCategoryAt(index) : null
            if (sub)
                categoriesTab.pushCategoryPage(sub)
        })
        return page
    }

    function pushBooksPage(category) {
        if (!category)
            return
        var page = booksPageComponent.createObject(categoriesTab, {
            "visible": false,
            "model": category.books,
            "title": category.title,
            "totalBooks": category.subtreeSize
        })
        push(page)
        page.backRequested.connect(categoriesTab.pop)
    }

    Component.onCompleted: pushCategoryPage(digitalLibrary.rootCategory)
}
