import QtQuick 2.0
import QtTest
import com.vellox.ui 1.0

Item {
    id: root
    width: 400
    height: 300
    // How long a check waits for its event: far above any normal run (EventWaitMs in C++).
    readonly property int eventWait: 120000

    TextBrowserItem {
        id: browser
        width: 200
        height: 80
        html: "<p>" + new Array(60).join("Row<br>") + "</p>"
    }

    NativeScrollBar {
        id: boundBar
        x: 210
        height: 80
        proxyScrollBar: browser.verticalScrollBar
    }

    NativeScrollBar {
        id: freeBar
        x: 250
        height: 200
        minimum: 0
        maximum: 100
        pageSize: 10
        stepSize: 1
    }

    Label {
        id: label
        y: 220
        externalLinkOpen: true
        text: "Visit https://example.org today"
    }

    MirrorItem {
        id: mirror
        y: 260
        sourceItem: label
    }

    SignalSpy {
        id: requests
        target: freeBar
        signalName: "scrollRequest"
    }

    SignalSpy {
        id: values
        target: freeBar
        signalName: "valueChanged"
    }

    SignalSpy {
        id: boundRequests
        target: boundBar
        signalName: "scrollRequest"
    }

    TestCase {
        name: "Items"
        when: windowShown

        function initTestCase() {
            failOnWarning(/.?/)
        }

        function init() {
            requests.clear()
            values.clear()
            boundRequests.clear()
        }

        function test_contextProperties() {
            compare(attr_Title, "65534960-94f7-4cb8-b473-d2ce34740f44")
            compare(attr_Duration, "ac225e8c-acdd-4979-b4e3-c3cfd22ccf51")
            compare(smallBookCoverWidth, 50)
            compare(bigBookCoverHeight, 224)
            compare(hasHighDpiSupport, true)
            compare(dpiScaleX, 1)
            compare(dpiScaleY, 1)
            verify(network !== null)
        }

        function test_valueWriteIsNoRequest() {
            freeBar.value = 20
            freeBar.value = 20
            compare(values.count, 2)
            compare(requests.count, 0)
            compare(freeBar.value, 20)
        }

        function test_userClickIsRequest() {
            freeBar.value = 0
            mouseClick(freeBar, freeBar.width / 2, freeBar.height - 40) // the trough below the handle
            tryCompare(requests, "count", 1, root.eventWait)
            compare(requests.signalArguments[0][0], 10)
            compare(freeBar.value, 10)
        }

        function test_boundBarFollowsBrowser() {
            verify(browser.verticalScrollBar !== null)
            verify(boundBar.maximum > 0)
            boundBar.value = 15
            compare(boundRequests.count, 0)
            // The browser scrolled by the wheel: its bar moves the bound bar, which reports it.
            mouseWheel(browser, 50, 40, 0, -120)
            tryVerify(function() { return boundRequests.count > 0 }, root.eventWait)
            compare(boundBar.value, boundRequests.signalArguments[boundRequests.count - 1][0])
            verify(boundBar.value > 15)
        }

        function test_labelMakesLinks() {
            compare(label.text,
                    "Visit <a href=\"https://example.org\">https://example.org</a> today")
            label.text = "Write <b>mailto:desk@example.org</b>"
            compare(label.text, "Write &lt;b&gt;mailto:desk@example.org&lt;/b&gt;")
            label.externalLinkOpen = false
            label.text = "a\nb"
            compare(label.text, "a b")
        }

        function test_mirrorTakesSourceSize() {
            compare(mirror.sourceItem, label)
            tryCompare(mirror, "implicitWidth", label.width, root.eventWait)
            compare(mirror.implicitHeight, label.height)
            // A change within the refresh interval still reaches the mirror a moment later.
            label.text = "A much longer text than the one before"
            tryCompare(mirror, "implicitWidth", label.width, root.eventWait)
            label.text = "Short"
            tryCompare(mirror, "implicitWidth", label.width, root.eventWait)
        }
    }
}
