import QtQuick

Rectangle {
    width: 380
    height: 680
    color: "white"
}
