import QtQuick

// The main tab bar: five tabs, the network activity picture, the patron's name and "About".
Rectangle {
    id: tabBar
    width: 1280
    height: 80
    color: "transparent"

    property Item currentTab: featuredTab
    property string currentTabText: currentTab.text
    property string currentTabName: currentTab.tabName
    property alias shadowHeight: shadowBar.height
    property real tabBarItemHeight: 50
    // Set when the server is reported unreachable; the picture shows again with the next change
    // of the running requests.
    property bool hourGlassStopped: false

    function uiTabWindowRequested(tabName) {
        var tabs = [featuredTab, browseTab, searchTab, myBooksTab, eBookTab]
        for (var i = 0; i < tabs.length; ++i) {
            if (tabs[i].tabName === tabName) {
                if (tabs[i].visible)
                    currentTab = tabs[i]
                return
            }
        }
        currentTab = featuredTab
    }

    function stopHourGlass() {
        hourGlassStopped = true
    }

    Rectangle {
        id: background
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: parent.height - shadowBar.height
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#444444" }
            GradientStop { position: 1.0; color: "#333333" }
        }

        Row {
            id: tabRow
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.leftMargin: 45
            height: tabBar.tabBarItemHeight
            spacing: 1

            TabSeparator { shown: !featuredTab.selected }
            AppWindowTabBarItem {
                id: featuredTab
                objectName: "featuredTab"
                tabName: "Featured"
                text: qsTr("Featured")
                height: tabBar.tabBarItemHeight
                selected: tabBar.currentTab === featuredTab
                normalIcon: "../Images/kiosk_tabbar_featured.png"
                selectedIcon: "../Images/kiosk_tabbar_featured_active.png"
                onClicked: tabBar.currentTab = featuredTab
            }
            TabSeparator { shown: !featuredTab.selected && !browseTab.selected }
            AppWindowTabBarItem {
                id: browseTab
                objectName: "browseTab"
                tabName: "Browse"
                text: qsTr("Browse")
                height: tabBar.tabBarItemHeight
                selected: tabBar.currentTab === browseTab
                normalIcon: "../Images/kiosk_tabbar_categories.png"
                selectedIcon: "../Images/kiosk_tabbar_categories_active.png"
                onClicked: tabBar.currentTab = browseTab
            }
            TabSeparator { shown: !browseTab.selected && !searchTab.selected }
            AppWindowTabBarItem {
                id: searchTab
                objectName: "searchTab"
                tabName: "Search"
                text: qsTr("Search")
                height: tabBar.tabBarItemHeight
                selected: tabBar.currentTab === searchTab
                normalIcon: "../Images/kiosk_tabbar_search.png"
                selectedIcon: "../Images/kiosk_tabbar_search_active.png"
                onClicked: tabBar.currentTab = searchTab
            }
            TabSeparator { shown: !searchTab.selected && !myBooksTab.selected }
            AppWindowTabBarItem {
                id: myBooksTab
                objectName: "myBooksTab"
                tabName: "MyBooks"
                text: qsTr("MyBooks")
                height: tabBar.tabBarItemHeight
                selected: tabBar.currentTab === myBooksTab
                normalIcon: "../Images/kiosk_tabbar_mybooks.png"
                selectedIcon: "../Images/kiosk_tabbar_mybooks_active.png"
                onClicked: tabBar.currentTab = myBooksTab
            }
            TabSeparator { shown: !myBooksTab.selected && !eBookTab.selected }
            AppWindowTabBarItem {
                id: eBookTab
                objectName: "eBookTab"
                tabName: "EBook"
                text: qsTr("EBook")
                height: tabBar.tabBarItemHeight
                visible: ui.eBookFileName !== ""
                selected: tabBar.currentTab === eBookTab
                normalIcon: "../Images/kiosk_tabbar_mybooks.png"
                selectedIcon: "../Images/kiosk_tabbar_mybooks_active.png"
                onClicked: tabBar.currentTab = eBookTab
                // The reader tab cannot stay current once it is hidden.
                onVisibleChanged: if (!visible && tabBar.currentTab === eBookTab)
                                      tabBar.currentTab = myBooksTab
            }
            TabSeparator { shown: eBookTab.visible && !eBookTab.selected }

            Item {
                width: 100
                height: tabBar.tabBarItemHeight

                Image {
                    id: networkInUse
                    objectName: "networkActivity"
                    width: 40
                    height: 40
                    anchors.centerIn: parent
                    source: "../Images/network-in-use.png"
                    sourceSize.width: 40
                    sourceSize.height: 40
                    smooth: true
                    visible: network.isNetworkInUse && !tabBar.hourGlassStopped

                    RotationAnimation on rotation {
                        from: 0
                        to: 360
                        duration: 1000
                        loops: Animation.Infinite
                        running: networkInUse.visible
                    }

                    MouseArea {
                        objectName: "networkActivityArea"
                        anchors.fill: parent
                        onClicked: network.cancelAllNetworkOperations()
                    }
                }
            }
        }

        Row {
            id: patronRow
            anchors.right: parent.right
            anchors.rightMargin: 35
            anchors.verticalCenter: tabRow.verticalCenter
            spacing: 20

            Text {
                id: userName
                objectName: "userName"
                // On a narrow window with the reader's tab shown the name is shortened rather
                // than run into the tabs: it may use the empty right part of the network
                // picture's area, but keeps 10 pixels from the turning picture itself.
                readonly property real roomLeft: tabRow.x + tabRow.width
                                                 - (networkInUse.parent.width - networkInUse.width) / 2 + 10
                readonly property real room: background.width - patronRow.anchors.rightMargin
                                             - aboutButton.width - patronRow.spacing - roomLeft
                width: Math.max(0, Math.min(implicitWidth, room))
                elide: Text.ElideRight
                anchors.verticalCenter: parent.verticalCenter
                text: digitalLibrary.authenticatedUserName
                textFormat: Text.PlainText
                font.pixelSize: largeFontSize
                font.bold: true
                color: "white"

                MouseArea {
                    objectName: "userNameArea"
                    anchors.fill: parent
                    onClicked: ui.crashApplication()
                }
            }

            Rectangle {
                id: aboutButton
                objectName: "aboutButton"
                anchors.verticalCenter: parent.verticalCenter
                width: aboutText.implicitWidth + 20
                height: 20
                radius: 3
                border.color: "#999999"
                border.width: 1
                gradient: Gradient {
                    GradientStop { position: 0.0; color: aboutArea.pressed ? "#d3d3d3" : "#f0f0f0" }
                    GradientStop { position: 1.0; color: aboutArea.pressed ? "#f0f0f0" : "#d3d3d3" }
                }

                Text {
                    id: aboutText
                    anchors.centerIn: parent
                    text: "About"
                    font.pixelSize: 12
                    color: "#333333"
                }

                MouseArea {
                    id: aboutArea
                    objectName: "aboutButtonArea"
                    anchors.fill: parent
                    hoverEnabled: true
                    onEntered: ui.setCursor(aboutArea, "PointingHandCursor")
                    onExited: ui.setCursor(aboutArea, "ArrowCursor")
                    onClicked: ui.showAboutDialog()
                }
            }
        }
    }

    Rectangle {
        id: shadowBar
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 15
        gradient: Gradient {
            GradientStop { position: 0.0; color: "white" }
            GradientStop { position: 0.29; color: "white" }
            GradientStop { position: 0.3; color: Qt.rgba(0.25, 0.25, 0.25, 1) }
            GradientStop { position: 1.0; color: Qt.rgba(0.25, 0.25, 0.25, 0) }
        }
    }

    Connections {
        target: ui
        function onTabRequested(tabName) { tabBar.uiTabWindowRequested(tabName) }
    }
    Connections {
        target: network
        function onNetworkNotAvailable() { tabBar.stopHourGlass() }
        function onIsNetworkInUseChanged() { tabBar.hourGlassStopped = false }
    }
}
