pragma ComponentBehavior: Bound
import QtQuick
import QtTest
import Quorvane.Screens.Transfers

// The uploads panel's progress card comes and goes by a vertical slide of 500 ms: halfway it
// is partly shown and cut at its edge, at the end it takes its full height and the gap below.
Item {
    id: scene
    width: 400
    height: 400

    Component {
        id: revealed
        SizeReveal {
            width: 300
            gap: 12
            Rectangle { implicitHeight: 100; color: "teal" }
        }
    }

    TestCase {
        name: "SizeReveal"
        when: windowShown

        function test_slides_in_and_out_over_500_ms() {
            const reveal = createTemporaryObject(revealed, scene)
            verify(reveal)
            compare(reveal.duration, 500)
            compare(reveal.height, 0)
            verify(!reveal.visible)
            compare(reveal.content.width, 300)

            reveal.shown = true
            wait(250)
            verify(reveal.height > 0 && reveal.height < 112, "halfway: " + reveal.height)
            verify(reveal.clip)
            tryCompare(reveal, "height", 112, 1000)
            verify(!reveal.clip)

            reveal.shown = false
            wait(250)
            verify(reveal.height > 0 && reveal.height < 112, "halfway out: " + reveal.height)
            tryCompare(reveal, "visible", false, 1000)
        }
    }
}
