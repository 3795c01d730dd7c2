import QtQuick

// The root of each window: the theme's background, and the controls' colours from the same
// palette as our own drawing, so that a palette given to the application (a dark theme) reaches
// them too; disabled controls keep the application's disabled colours.
Rectangle {
    color: Theme.background
    palette.active.window: Theme.background
    palette.active.windowText: Theme.primary
    palette.active.base: Theme.palette.base
    palette.active.alternateBase: Theme.palette.alternateBase
    palette.active.text: Theme.palette.text
    palette.active.button: Theme.palette.button
    palette.active.buttonText: Theme.palette.buttonText
    palette.active.highlight: Theme.accent
    palette.active.highlightedText: Theme.accentText
    palette.active.placeholderText: Theme.tertiary
    palette.active.toolTipBase: Theme.palette.base
    palette.active.toolTipText: Theme.palette.text
    palette.inactive.window: Theme.background
    palette.inactive.windowText: Theme.primary
    palette.inactive.base: Theme.palette.base
    palette.inactive.alternateBase: Theme.palette.alternateBase
    palette.inactive.text: Theme.palette.text
    palette.inactive.button: Theme.palette.button
    palette.inactive.buttonText: Theme.palette.buttonText
    palette.inactive.highlight: Theme.accent
    palette.inactive.highlightedText: Theme.accentText
    palette.inactive.placeholderText: Theme.tertiary
    palette.inactive.toolTipBase: Theme.palette.base
    palette.inactive.toolTipText: Theme.palette.text
}
