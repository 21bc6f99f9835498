pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Theme

// The background of a bar lying over a page painted with GradientBackground: the surface
// colour, then the page's gradient as seen from the bar, a little translucent.
GradientBackground {
    id: root
    property color color: Theme.surface

    Accessible.ignored: true
    opacity: Theme.dark ? 0.93 : 0.95
    baseColor: root.color
}
