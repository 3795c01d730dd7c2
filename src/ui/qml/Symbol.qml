import QtQuick

// One symbol of the bundled set, drawn in a colour at the item's size (sharp at any scale).
Image {
    property string name
    property color color: "black"
    property int size: 16
    width: size
    height: size
    sourceSize.width: size
    sourceSize.height: size
    source: name.length > 0 ? "image://symbol/" + name + "?" + color : ""
    fillMode: Image.PreserveAspectFit
    smooth: true
}
