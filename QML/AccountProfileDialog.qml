import QtQuick

// The patron's account: the library signed in to, signing out, and e-mail notices for held
// books.
Rectangle {
    id: profile
    objectName: "accountProfileDialog"
    width: 400
    height: 420
    color: "white"

    TabWidget {
        id: tabs
        objectName: "profileTabs"
        anchors.fill: parent
        anchors.margins: 5
    }

    Component {
        id: identificationTab
        AccountProfileIdentification {}
    }

    Component {
        id: notificationTab
        AccountProfileNotification {}
    }

    Component.onCompleted: {
        tabs.addTab(qsTr("Library Identification"), identificationTab)
        tabs.addTab(qsTr("Email Notification"), notificationTab)
    }
}
