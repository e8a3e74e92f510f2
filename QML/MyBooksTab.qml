import QtQuick

// The patron's own shelf: the My Books page and the list pages pushed over it.
ViewStack {
    id: myBooksTab
    objectName: "myBooksTab"

    function pushPage(component, name) {
        var page = component.createObject(myBooksTab)
        page.objectName = name
        page.backRequested.connect(myBooksTab.pop)
        push(page)
    }

    function onLoansRequested() {
        pushPage(loansPageComponent, "loanedBooksListViewPage")
    }

    function onHoldsRequested() {
        pushPage(holdsPageComponent, "holdListViewPage")
    }

    function onWishListRequested() {
        if (digitalLibrary.myBooks.wishListDocuments.size === 0) {
            ui.showMessage(qsTr("Information"), qsTr("Wish list is empty."))
            return
        }
        pushPage(wishListPageComponent, "wishListViewPage")
    }

    function onHistoryRequested() {
        if (digitalLibrary.myBooks.historyListDocuments.size === 0) {
            ui.showMessage(qsTr("Information"), qsTr("Reading history is empty."))
            return
        }
        pushPage(historyPageComponent, "historyListViewPage")
    }

    // A new loan shows on the shelf: back from a list page, and this tab to the front.
    function onBookCheckedOut() {
        pop()
        ui.requestTab("MyBooks")
    }

    Component.onCompleted: {
        var page = myBooksPageComponent.createObject(myBooksTab)
        page.loanedBooksListViewRequest.connect(onLoansRequested)
        page.wishedBooksListViewRequest.connect(onWishListRequested)
        page.historyBooksListViewRequest.connect(onHistoryRequested)
        page.heldBooksListViewRequest.connect(onHoldsRequested)
        push(page)
        digitalLibrary.bookCheckedOut.connect(onBookCheckedOut)
    }

    Component.onDestruction: digitalLibrary.bookCheckedOut.disconnect(onBookCheckedOut)

    Component {
        id: myBooksPageComponent
        MyBooksPage { objectName: "myBooksPage" }
    }
    Component {
        id: loansPageComponent
        LoanedBooksListViewPage { }
    }
    Component {
        id: holdsPageComponent
        HoldListViewPage { }
    }
    Component {
        id: wishListPageComponent
        WishListViewPage { }
    }
    Component {
        id: historyPageComponent
        HistoryListViewPage { }
    }
}
