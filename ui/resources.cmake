# The resource tree compiled into the program: QML files load as "qrc:/QML/...", pictures as
# "qrc:/Images/..." (from QML, "../Images/..."). List every file here, paths from the source root.
set(ui_qml_files
    QML/AppWindow.qml
    QML/AppWindowTabBar.qml
    QML/AppWindowTabBarItem.qml
    QML/HourGlass.qml
    QML/LibraryBanner.qml
    QML/TabSeparator.qml
    QML/TabWidget.qml
    QML/TooltipBox.qml
    QML/ViewStack.qml
)
set(ui_image_files
    Images/busy-icon.png
    Images/kiosk_indicator_tweet.png
    Images/kiosk_tabbar_categories.png
    Images/kiosk_tabbar_categories_active.png
    Images/kiosk_tabbar_featured.png
    Images/kiosk_tabbar_featured_active.png
    Images/kiosk_tabbar_mybooks.png
    Images/kiosk_tabbar_mybooks_active.png
    Images/kiosk_tabbar_search.png
    Images/kiosk_tabbar_search_active.png
    Images/network-in-use.png
)
