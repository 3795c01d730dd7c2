/*
 * Turns mouse, hover, key and focus events into three states and one clicked() signal. The
 * handlers change the states through the setters, which signal real changes only. A click comes
 * from a left-button release over the item, from releasing Space, or from pressing Return or
 * Enter. Losing the mouse grab or the focus, or being hidden or disabled, ends a press without a
 * click.
 */
#include "ui/Pressable.h"

Pressable::Pressable(QQuickItem *parent) : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(true);
    setActiveFocusOnTab(true);
}

void Pressable::mousePressEvent(QMouseEvent *event) {
    // A click takes the keyboard, as a push button does, without a focus ring: also when the
    // keyboard had brought it there before.
    forceActiveFocus(Qt::MouseFocusReason);
    // An item that already has the focus gets no new focusInEvent, so the ring is cleared here as
    // well.
    setVisualFocus(false);
    setDown(true);
    event->accept();
}

void Pressable::mouseMoveEvent(QMouseEvent *event) {
    // Dragged off the button, it is no longer pressed; back on it, it is again.
    setDown(contains(event->position()));
    event->accept();
}

void Pressable::mouseReleaseEvent(QMouseEvent *event) {
    // Read before setDown(false), which clears m_down.
    const bool click = m_down && contains(event->position());
    setDown(false);
    event->accept();
    if (click)
        Q_EMIT clicked();
}

void Pressable::mouseUngrabEvent() {
    setDown(false);
}

void Pressable::hoverEnterEvent(QHoverEvent *event) {
    setHovered(true);
    event->accept();
}

void Pressable::hoverLeaveEvent(QHoverEvent *event) {
    setHovered(false);
    event->accept();
}

void Pressable::keyPressEvent(QKeyEvent *event) {
    // Enter on the numeric keypad carries KeypadModifier, so it counts as unmodified.
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (event->key() == Qt::Key_Space && plain) {
        // Repeats of a held Space are accepted but change nothing, so holding it yields one click,
        // on release.
        if (!event->isAutoRepeat()) {
            m_spaceDown = true;
            setDown(true);
        }
        event->accept();
    } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        event->accept();
        Q_EMIT clicked();
    } else {
        event->ignore();
    }
}

void Pressable::keyReleaseEvent(QKeyEvent *event) {
    // m_spaceDown ensures that the press happened here; a Space pressed elsewhere and released on
    // this item does not click.
    if (event->key() == Qt::Key_Space && m_spaceDown && !event->isAutoRepeat()) {
        m_spaceDown = false;
        setDown(false);
        event->accept();
        Q_EMIT clicked();
        return;
    }
    event->ignore();
}

void Pressable::focusInEvent(QFocusEvent *event) {
    QQuickItem::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    setVisualFocus(reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                   reason == Qt::ShortcutFocusReason);
}

void Pressable::focusOutEvent(QFocusEvent *event) {
    QQuickItem::focusOutEvent(event);
    // The release of a held Space will now go to another item, so the press is dropped here.
    m_spaceDown = false;
    setDown(false);
    setVisualFocus(false);
}

void Pressable::itemChange(ItemChange change, const ItemChangeData &value) {
    QQuickItem::itemChange(change, value);
    // A button that is hidden or disabled under the pointer is no longer hovered or pressed.
    if ((change == ItemVisibleHasChanged && !value.boolValue) ||
        (change == ItemEnabledHasChanged && !value.boolValue)) {
        setHovered(false);
        setDown(false);
        m_spaceDown = false;
    }
}

void Pressable::setHovered(bool hovered) {
    if (m_hovered == hovered)
        return;
    // Stored before the signal, so that a handler reading the property sees the new value.
    m_hovered = hovered;
    Q_EMIT hoveredChanged();
}

void Pressable::setDown(bool down) {
    if (m_down == down)
        return;
    m_down = down;
    Q_EMIT downChanged();
}

void Pressable::setVisualFocus(bool visualFocus) {
    if (m_visualFocus == visualFocus)
        return;
    m_visualFocus = visualFocus;
    Q_EMIT visualFocusChanged();
}
