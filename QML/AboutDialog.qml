import QtQuick
import com.vellox.ui 1.0

// The program's version and notices, the library's addresses and the licence agreement.
Rectangle {
    id: about
    objectName: "aboutDialog"
    width: 466
    height: 566
    color: "white"

    property int page: 1

    Column {
        id: firstPage
        objectName: "aboutFirstPage"
        visible: about.page === 1
        anchors.fill: parent
        anchors.margins: 10
        spacing: 5

        Image {
            objectName: "appIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 100
            height: 100
            sourceSize.width: 100
            sourceSize.height: 100
            source: "../Images/app_icon_big.png"
        }

        Text {
            objectName: "versionText"
            anchors.horizontalCenter: parent.horizontalCenter
            textFormat: Text.PlainText
            font.pixelSize: normalFontSize
            text: "Version " + ui.version
        }

        Text {
            objectName: "legalNotice"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            font.pixelSize: smallFontSize
            color: "#666666"
            text: qsTr("\u00A9 Vellox. Free software under the GNU Affero General Public License, version 3 or later.")
        }

        Text {
            objectName: "thanksText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            font.pixelSize: normalFontSize
            text: qsTr("Thank you for using the Nimbo(TM) Skyshelf Application.")
        }

        Item { width: 1; height: 5 }

        Button {
            objectName: "fullCatalogButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 350
            height: 40
            visible: digitalLibrary.libraryUrl !== ""
            buttonText: qsTr("Library's Full Catalog")
            onButtonClicked: ui.openUrl(digitalLibrary.libraryUrl)
        }

        Button {
            objectName: "librarySupportButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 350
            height: 40
            visible: digitalLibrary.librarySupportUrl !== ""
            buttonText: qsTr("Library Support")
            // Through the program's one link opener like every other address of the service.
            onButtonClicked: ui.openUrl(digitalLibrary.librarySupportUrl)
        }

        Button {
            objectName: "contactLibraryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 350
            height: 40
            visible: digitalLibrary.librarySupportEMail !== ""
            buttonText: qsTr("Contact Library")
            onButtonClicked: ui.openUrl("mailto:" + digitalLibrary.librarySupportEMail
                                        + "?subject=Nimbo Skyshelf Feedback")
        }

        Button {
            objectName: "onlineHelpButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 350
            height: 40
            buttonText: qsTr("Online Help")
            onButtonClicked: ui.openUrl(onlineHelpUrl)
        }

        Button {
            objectName: "eulaButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 350
            height: 40
            buttonText: qsTr("End User License Agreement")
            onButtonClicked: about.page = 2
        }

        Item { width: 1; height: 5 }

        Image {
            objectName: "documentKitLogo"
            anchors.horizontalCenter: parent.horizontalCenter
            source: "../Images/document_kit_logo.png"
        }
    }

    Item {
        id: secondPage
        objectName: "aboutSecondPage"
        visible: about.page === 2
        anchors.fill: parent
        anchors.margins: 10

        Button {
            id: backButton
            objectName: "backButton"
            anchors.top: parent.top
            anchors.left: parent.left
            width: 80
            height: 34
            buttonText: qsTr("Back")
            onButtonClicked: about.page = 1
        }

        TextBrowserItem {
            id: eula
            objectName: "eulaText"
            anchors.top: backButton.bottom
            anchors.topMargin: 10
            anchors.left: parent.left
            anchors.right: eulaScrollBar.left
            anchors.bottom: parent.bottom
            openUrlsExternally: true
            html: ui.fileContents(":/Content/Eula.html")
        }

        NativeScrollBar {
            id: eulaScrollBar
            objectName: "eulaScrollBar"
            anchors.top: eula.top
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            width: implicitWidth
            proxyScrollBar: eula.verticalScrollBar
        }
    }
}
