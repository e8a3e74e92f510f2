import QtQuick

// The "Featured" tab: the library's featured channels, and on "Show All" one channel's whole
// list, each a page of the tab's navigation stack.
ViewStack {
    id: channelsTab

    // A channel's number of books on the service (the model's own "size" counts loaded rows).
    function channelSize(channel) {
        return typeof channel.size === "function" ? channel.size() : channel.size
    }

    function showChannel(channelIndex) {
        var channel = digitalLibrary.channels.at(channelIndex)
        if (!channel)
            return
        var page = listPageComponent.createObject(channelsTab, {
            "visible": false,
            "model": channel,
            // As text on one line, like the shelf's title bar.
            "title": digitalLibrary.plainTextLine(channel.title()),
            "totalBooks": channelSize(channel)
        })
        page.backRequested.connect(channelsTab.pop)
        push(page)
    }

    Component {
        id: channelsPageComponent
        ChannelsPage { }
    }

    Component {
        id: listPageComponent
        ChannelBooksListPage { }
    }

    Component.onCompleted: {
        var page = channelsPageComponent.createObject(channelsTab, { "visible": false })
        page.listAllRequest.connect(channelsTab.showChannel)
        push(page)
    }
}
