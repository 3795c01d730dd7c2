import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenlor.Controllers

// A row verifying or installing. The row's loader binds its name for screen readers.
BusyIndicator {
    property string label
    running: true
    Accessible.name: label
}
