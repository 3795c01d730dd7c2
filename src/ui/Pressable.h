#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// What every button of the views shares, without Qt Quick Controls: it takes the keyboard on Tab
// and on a click, is pressed by the mouse, Space, Return and Enter (which never reach the row
// behind it), and knows whether the keyboard brought it its focus, which is when the views draw a
// focus ring. The views draw the rest.
class Pressable : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hovered READ isHovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool down READ isDown NOTIFY downChanged)
    Q_PROPERTY(bool visualFocus READ hasVisualFocus NOTIFY visualFocusChanged)

public:
    explicit Pressable(QQuickItem *parent = nullptr);
    bool isHovered() const { return m_hovered; }
    bool isDown() const { return m_down; }
    bool hasVisualFocus() const { return m_visualFocus; }

Q_SIGNALS:
    void clicked();
    void hoveredChanged();
    void downChanged();
    void visualFocusChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void hoverEnterEvent(QHoverEvent *event) override;
    void hoverLeaveEvent(QHoverEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void setHovered(bool hovered);
    void setDown(bool down);
    void setVisualFocus(bool visualFocus);

    bool m_hovered = false;
    bool m_down = false;
    bool m_visualFocus = false;
    // Space pressed on the button: its release clicks.
    bool m_spaceDown = false;
};
