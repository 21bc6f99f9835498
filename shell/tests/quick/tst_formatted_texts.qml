pragma ComponentBehavior: Bound
import QtQuick
import QtTest
import Quorvane.Shell
import QuorvaneTest

// Texts filled with values follow a language switch like plain ones: the call gives the
// binding no dependency of its own, so it must come from `App.texts`.
TestCase {
    id: test
    name: "FormattedTexts"

    Text { id: formatted; text: App.texts.format("common.versionLabel", { appVersion: "1.0.2" }) }
    Text { id: plain; text: App.texts.texts["common.ok"] ?? "" }

    function cleanup() {
        Fixture.setLanguage("en")
    }

    function test_formatted_text_follows_a_switch() {
        Fixture.setLanguage("en")
        tryCompare(formatted, "text", "Version: 1.0.2")
        const plainBefore = plain.text
        Fixture.setLanguage("tr")
        tryCompare(formatted, "text", "Sürüm: 1.0.2", 2000)
        verify(plain.text !== plainBefore, "the plain text switched as well")
        Fixture.setLanguage("en")
        tryCompare(formatted, "text", "Version: 1.0.2", 2000)
    }
}
