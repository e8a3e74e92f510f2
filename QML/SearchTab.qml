import QtQuick

// The "Search" tab: one search page over the account's search model.
ViewStack {
    id: searchTab

    Component {
        id: searchPageComponent
        SearchPage { }
    }

    Component.onCompleted: {
        digitalLibrary.searchEngine.clearSearch()
        push(searchPageComponent.createObject(searchTab, { "visible": false }))
    }
}
