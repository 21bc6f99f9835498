/*
 * Checks the settings rules as plain functions, without Qt objects or a running core. Most tests
 * walk a table of inputs and expected results, and each check prints its input so that a failing
 * row can be told from the others. The folder test is the one that touches the disk, since links
 * can only be resolved against real folders. The last two tests cover the text of the diagnostics
 * report.
 */
#include "screens/settings/settings_rules.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace qv::screens {
namespace {

namespace fs = std::filesystem;

TEST(SettingsRules, HistoryDepthIsClampedAndOnlyDigitsCount) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> depth;
  };
  // 5 is raised to 10 and 5000 lowered to 1000, while "-5" gives none instead of the minimum,
  // because the minus sign is not a digit. The long row of nines does not fit 64 bits and still
  // ends at 1000. Leading zeros do not matter: "0010" is 10.
  for (const Case& c :
       {Case{"5", 10}, Case{"5000", 1000}, Case{"250", 250}, Case{"", std::nullopt},
        Case{"  ", std::nullopt}, Case{"-5", std::nullopt}, Case{"1e3", std::nullopt},
        Case{"99999999999999999999999", 1000}, Case{"0010", 10}}) {
    EXPECT_EQ(historyDepthFromText(c.text), c.depth) << "\"" << c.text << "\"";
  }
}

TEST(SettingsRules, DeviceNameAppliesOnlyWhenItChangesOrTheServerIsStopped) {
  struct Case {
    std::string entered;
    bool serverRunning;
    std::optional<std::string> applied;
  };
  // The current name is "Desk" in every row. "  Desk  " equals it once the blanks are dropped, so
  // a running server has nothing to apply, while a stopped one takes even the unchanged name.
  // Blanks alone give none in either state.
  for (const Case& c : {Case{"", true, std::nullopt}, Case{"   ", false, std::nullopt},
                        Case{"Desk", true, std::nullopt}, Case{"  Desk  ", true, std::nullopt},
                        Case{"Desk", false, "Desk"}, Case{"  Studio  ", true, "Studio"}}) {
    EXPECT_EQ(deviceNameToApply(c.entered, "Desk", c.serverRunning), c.applied)
        << "\"" << c.entered << "\" running " << c.serverRunning;
  }
}

TEST(SettingsRules, ThemeRowCyclesLightSystemDarkAndAnUnknownModeGoesToLight) {
  EXPECT_EQ(nextThemeMode(ThemeMode::light), ThemeMode::system);
  EXPECT_EQ(nextThemeMode(ThemeMode::system), ThemeMode::dark);
  EXPECT_EQ(nextThemeMode(ThemeMode::dark), ThemeMode::light);
  // The cast reaches the fallback for a mode outside the cycle.
  EXPECT_EQ(nextThemeMode(static_cast<ThemeMode>(7)), ThemeMode::light);
}

TEST(SettingsRules, NetworkFormParsesPortsAndMulticastText) {
  struct Case {
    std::string port;
    std::string multicast;
    std::int64_t wantPort;
    std::string wantGroup;
    std::optional<std::int64_t> wantMulticastPort;
  };
  for (const Case& c : {
           Case{"53317", "224.0.0.192", 53317, "224.0.0.192", std::nullopt},
           Case{" 8080 ", "224.0.0.192:5000", 8080, "224.0.0.192", 5000},
           Case{"0", "239.1.1.1:x", 41288, "239.1.1.1", std::nullopt},
           Case{"70000", "239.1.1.1:70000", 41288, "239.1.1.1", std::nullopt},
           Case{"abc", "239.1.1.1:0", 41288, "239.1.1.1", std::nullopt},
           Case{"", "239.1.1.1:5000:9", 41288, "239.1.1.1", 5000},
           Case{"99999999999999999999", "224.0.0.1:65535", 41288, "224.0.0.1", 65535},
       }) {
    const auto parsed = parseNetworkForm({.portText = c.port, .multicastText = c.multicast});
    // Stops the test here, since std::get below would throw on the other alternative.
    ASSERT_TRUE(std::holds_alternative<NetworkValues>(parsed)) << c.port << " " << c.multicast;
    const auto& v = std::get<NetworkValues>(parsed);
    EXPECT_EQ(v.port, c.wantPort) << c.port;
    EXPECT_EQ(v.multicastGroup, c.wantGroup) << c.multicast;
    EXPECT_EQ(v.multicastPort, c.wantMulticastPort) << c.multicast;
  }
}

TEST(SettingsRules, NetworkFormRefusesABadGroupOrRange) {
  struct Case {
    std::string multicast;
    std::string range;
    std::optional<NetworkFormError> error;
    std::optional<std::string> storedRange;
  };
  using E = NetworkFormError;
  for (const Case& c : {
           Case{"224.0.0.192", "192.168.1.10-50", std::nullopt, "192.168.1.10-50"},
           Case{"224.0.0.192", " 192.168.1.10-192.168.1.50 ", std::nullopt,
                "192.168.1.10-192.168.1.50"},
           Case{"224.0.0.192", "", std::nullopt, std::nullopt},
           Case{"224.0.0.192", "192.168.1.50-10", E::invalidRange, std::nullopt},
           Case{"224.0.0.192", "192.168.1-50", E::invalidRange, std::nullopt},
           Case{"192.168.0.1", "", E::invalidMulticastGroup, std::nullopt},
           Case{"240.0.0.1", "", E::invalidMulticastGroup, std::nullopt},
           Case{"223.255.255.255", "", E::invalidMulticastGroup, std::nullopt},
           Case{":5000", "", E::invalidMulticastGroup, std::nullopt},
           Case{"multicast", "", E::invalidMulticastGroup, std::nullopt},
           Case{"239.255.255.255", "", std::nullopt, std::nullopt},
       }) {
    // The scan switch is turned off because its default is true; only then does the check below
    // show that the form's value is carried over.
    const auto parsed = parseNetworkForm({.portText = "41288",
                                          .multicastText = c.multicast,
                                          .rangeText = c.range,
                                          .fullNetScan = false});
    if (c.error) {
      ASSERT_TRUE(std::holds_alternative<NetworkFormError>(parsed))
          << c.multicast << " " << c.range;
      EXPECT_EQ(std::get<NetworkFormError>(parsed), *c.error) << c.multicast << " " << c.range;
    } else {
      ASSERT_TRUE(std::holds_alternative<NetworkValues>(parsed)) << c.multicast << " " << c.range;
      EXPECT_EQ(std::get<NetworkValues>(parsed).scanIpRange, c.storedRange) << c.range;
      EXPECT_FALSE(std::get<NetworkValues>(parsed).fullNetScan);
    }
  }
}

TEST(SettingsRules, MulticastTextShowsThePortOnlyWhenSet) {
  SettingsState s;
  // Fresh settings hold a group but no multicast port.
  EXPECT_EQ(multicastText(s), "224.0.0.192");
  s.multicastPort = 5000;
  EXPECT_EQ(multicastText(s), "224.0.0.192:5000");
}

// The data folder and everything in it are refused, a parent of it is not; links and ".."
// do not get around it.
TEST(SettingsRules, TheDataFolderAndItsInsideAreRecognised) {
  // The process id keeps test programs running at the same time out of each other's folders.
  const fs::path base = fs::temp_directory_path() / ("qv_data_" + std::to_string(::getpid()));
  // Leftovers of an earlier run would make the creation of the link below fail.
  fs::remove_all(base);
  const fs::path data = base / "share" / "Quorvane";
  fs::create_directories(data / "inner");
  fs::create_directories(base / "Quorvane2");
  fs::create_directory_symlink(data, base / "link");
  struct Case {
    fs::path folder;
    bool inside;
  };
  // "x" is never created, so ".." has to be resolved even where part of the path does not exist.
  // "Quorvane-other" begins with the data folder's whole path as text, so a plain prefix
  // comparison would wrongly take it as inside.
  for (const Case& c :
       {Case{data, true}, Case{data / "inner", true}, Case{data.string() + "/", true},
        Case{base / "share" / "x" / ".." / "Quorvane", true}, Case{base / "link" / "inner", true},
        Case{base / "share", false}, Case{base, false}, Case{base / "Quorvane2", false},
        Case{base / "share" / "Quorvane-other", false}}) {
    EXPECT_EQ(isInsideDataFolder(c.folder, data), c.inside) << c.folder;
  }
  // The checks above do not end the test when they fail, so the folders are removed either way.
  // The link itself is removed, not followed.
  fs::remove_all(base);
}

TEST(SettingsRules, ExportedFileIsTheShownLanguageWhenNoneIsStored) {
  using i18n::AppLocale;
  EXPECT_EQ(exportFileName(exportedLocale(std::nullopt, AppLocale::en)), "Quorvane (en).json");
  EXPECT_EQ(exportFileName(exportedLocale(std::nullopt, AppLocale::de)), "Quorvane (de).json");
  // A stored language wins over the one shown.
  EXPECT_EQ(exportFileName(exportedLocale(AppLocale::en, AppLocale::de)), "Quorvane (en).json");
  EXPECT_EQ(exportFileName(exportedLocale(AppLocale::zhHans, AppLocale::en)),
            "Quorvane (zh-Hans).json");
  EXPECT_EQ(languageAssetPath("zh-Hans"), "assets/i18n/zh-Hans.json");
}

}  // namespace
}  // namespace qv::screens

namespace qv::screens {
namespace {

// A folder whose name holds the text that separated the list from the next field once.
TEST(SettingsRules, SettingsSummaryIsBuiltFromTheValues) {
  SettingsState s;
  SharedRoot tricky;
  tricky.id = "r1";
  // Both the name and the path imitate the start of the next field.
  tricky.displayName = "x, gridView: y";
  tricky.localPath = "/srv/x, gridView: y";
  s.sharedRoots = {tricky};
  // The device name imitates a field too, and comes before the real list.
  s.deviceName = "sharedRoots: Desk";
  s.gridView = true;
  const std::string summary = settingsSummary(s);
  EXPECT_EQ(summary.front(), '{');
  EXPECT_EQ(summary.back(), '}');
  EXPECT_NE(summary.find("deviceName: sharedRoots: Desk, port: 41288"), std::string::npos);
  // The real gridView value must follow the closing bracket of the whole list; cutting the text at
  // the first ", gridView: " would end inside the folder's name.
  EXPECT_NE(summary.find("sharedRoots: [" + qvOwnText(tricky) + "], gridView: true, "),
            std::string::npos)
      << summary;
}

TEST(SettingsRules, ReportJoinsLabelledBlocksAndLogLinesShowTheTime) {
  EXPECT_EQ(diagnosticsReport({{"Device name", "Desk"}, {"IP", "-"}, {"Port", "41288"}}),
            "Device name\nDesk\n\nIP\n-\n\nPort\n41288");
  // The prefix keeps the padded hours, minutes and seconds, and drops the date and the 250
  // milliseconds.
  const auto at = DateTime::parse("2024-05-01T09:05:03.250");
  ASSERT_TRUE(at);
  EXPECT_EQ(logLinePrefix(*at), "[09:05:03] ");
}

}  // namespace
}  // namespace qv::screens
