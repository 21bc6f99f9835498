// The rules of the approval page, the edit dialog and the paired devices page, without a
// window: the compact threshold, the one answer of the page, the edit dialog's name and
// rights rules, and the page's row actions down to the stored trusted list.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "host/trusted_devices.hpp"
#include "screens/devices/device_rules.hpp"
#include "screens/pairing/paired_devices_controller.hpp"
#include "screens/pairing/pairing_approval_model.hpp"
#include "screens/pairing/trusted_device_editor.hpp"
#include "shell/favorite_device_variant.hpp"

namespace qv::screens {
namespace {

using ::testing::ElementsAre;

// QCoreApplication keeps references to argc and argv, so both are static and live as long as it
// does. The instance is made on the first call; tests that need it call this before creating their
// objects.
QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "pairing_view_models_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication instance(argc, argv);
  return instance;
}

// Both rights start on, so tests that switch one off see a real change. Address and port are the
// same for each device; the id, pair id and fingerprint tell them apart.
FavoriteDevice device(std::string id, std::string alias) {
  FavoriteDevice d;
  d.id = id;
  d.fingerprint = "fp-" + id;
  d.ip = "192.168.1.20";
  d.port = 41288;
  d.alias = std::move(alias);
  d.deviceType = DeviceType::mac;
  d.pairId = "pair-" + id;
  d.allowRead = true;
  d.allowWrite = true;
  return d;
}

TEST(PairingApprovalModel, CompactBelow606PixelsOfHeight) {
  struct Case {
    double height;
    bool compact;
  };
  // The fractional case shows that heights are not rounded: 605.5 - 56 = 549.5 is still below 550.
  for (const Case& c :
       {Case{400, true}, Case{605, true}, Case{605.5, true}, Case{606, false}, Case{900, false}}) {
    EXPECT_EQ(PairingApprovalModel::isCompact(c.height), c.compact) << c.height;
  }
}

TEST(PairingApprovalModel, OnlyTheFirstAnswerCountsAndCarriesTheEditedCandidate) {
  app();
  PairingApprovalModel model;
  model.setCandidate(shell::favoriteDeviceVariant(device("a", "Laptop")));
  QSignalSpy finished(&model, &PairingApprovalModel::finished);

  // The edit starts from a full copy because applyEdit replaces the record and merges nothing; a
  // map holding just the new name would lose the other fields.
  QVariantMap edited = model.candidate();
  edited.insert("editedAlias", "Desk");
  model.applyEdit(edited);
  EXPECT_TRUE(model.edited());
  model.accept();
  model.decline();  // Escape or the page closing afterwards
  // An edit after the answer is ignored, as is an empty one at any time, so this call changes
  // nothing on either ground.
  model.applyEdit({});

  ASSERT_EQ(finished.count(), 1);
  const QVariantMap result = finished.at(0).at(0).toMap();
  EXPECT_TRUE(result.value("accept").toBool());
  EXPECT_TRUE(result.value("edited").toBool());
  EXPECT_EQ(result.value("device").toMap().value("editedAlias").toString(), "Desk");
}

TEST(TrustedDeviceEditor, EndingTheNameEditClearsBlankNamesAndKeepsTypedOnesAsTheyAre) {
  app();
  struct Case {
    QString typed;
    bool custom;
    QString shown;
  };
  // Blank text falls back to the announced alias, whether empty or only spaces. Other text is kept
  // exactly as typed, with its double space inside or its spaces at the ends.
  for (const Case& c :
       {Case{"", false, "Laptop"}, Case{"   ", false, "Laptop"},
        Case{"Studio  Mac", true, "Studio  Mac"}, Case{"  Desk ", true, "  Desk "}}) {
    // The record begins with a custom name, so the blank cases must really clear one and not
    // merely leave it unset.
    FavoriteDevice record = device("a", "Laptop");
    record.editedAlias = "Old name";
    TrustedDeviceEditor editor;
    editor.setRecord(shell::favoriteDeviceVariant(record));
    ASSERT_TRUE(editor.hasCustomName());
    EXPECT_EQ(editor.shownName(), "Old name");

    editor.startEditing();
    editor.setNameText(c.typed);
    editor.endEditing();
    EXPECT_FALSE(editor.editingName());
    EXPECT_EQ(editor.hasCustomName(), c.custom) << c.typed.toStdString();
    EXPECT_EQ(editor.shownName(), c.shown) << c.typed.toStdString();
    // A cleared name puts the announced alias back into the field.
    EXPECT_EQ(editor.nameText(), c.custom ? c.typed : QString("Laptop"));

    // A cleared name travels as a missing key: the result has no editedAlias, and merging it into
    // the stored record must empty that field there, not keep "Old name".
    const FavoriteDevice saved = shell::withScreenEdits(record, editor.result());
    EXPECT_EQ(saved.editedAlias,
              c.custom ? std::optional<std::string>(c.typed.toStdString()) : std::nullopt)
        << c.typed.toStdString();
  }
}

TEST(TrustedDeviceEditor, SavingWhileStillEditingAppliesTheFieldAndKeepsTheIdentifiers) {
  app();
  const FavoriteDevice record = device("a", "Laptop");
  TrustedDeviceEditor editor;
  editor.setRecord(shell::favoriteDeviceVariant(record));
  editor.startEditing();
  editor.setNameText("   ");
  // Taking the result reads the field as if editing had ended but leaves the editor in editing
  // mode, so it can be asked again after more typing.
  QVariantMap result = editor.result();
  EXPECT_TRUE(editor.editingName());
  EXPECT_FALSE(result.contains("editedAlias"));

  editor.setNameText("Kitchen");
  editor.setHideDevice(true);
  result = editor.result();
  // The page cannot change who the device is.
  result.insert("id", "forged");
  result.insert("fingerprint", "forged");
  const FavoriteDevice saved = shell::withScreenEdits(record, result);
  // Compares the whole record, so a change to any field other than the two edited ones fails as
  // well.
  EXPECT_EQ(saved, record.copyWith(
                       {.hideDevice = true, .editedAlias = std::optional<std::string>("Kitchen")}));
}

TEST(TrustedDeviceEditor, OptionsKeepReadOnAndRightsNeedHosting) {
  app();
  struct Case {
    bool canHost;
    bool chooseWrite;
    bool read;
    bool write;
  };
  // The first case starts with read off and write on; choosing read only must give read on and
  // write off. In the last two cases hosting is not possible, so both rights are saved as off
  // whatever the record held or the user chose.
  for (const Case& c : {Case{true, false, true, false}, Case{true, true, true, true},
                        Case{false, true, false, false}, Case{false, false, false, false}}) {
    FavoriteDevice record = device("a", "Laptop");
    record.allowRead = c.chooseWrite;  // read off can only come from elsewhere
    record.allowWrite = !c.chooseWrite;
    TrustedDeviceEditor editor;
    editor.setCanHost(c.canHost);
    editor.setRecord(shell::favoriteDeviceVariant(record));
    editor.chooseOption(c.chooseWrite);
    const FavoriteDevice saved = shell::withScreenEdits(record, editor.result());
    EXPECT_EQ(saved.allowRead, c.read) << c.canHost << c.chooseWrite;
    EXPECT_EQ(saved.allowWrite, c.write) << c.canHost << c.chooseWrite;
  }
}

// The page's actions against a real trusted-device store on a loop of the test's own.
class PageOverStore {
 public:
  // The storage loads nothing and its save finishes at once, so the store starts empty and lives
  // in memory only. The page's services dispatch to the store, and the store's watch feeds the new
  // list back to the page, closing the same circle as in the application.
  PageOverStore()
      : store(TrustedDevicesStorage{
            [] { return std::optional<std::vector<std::string>>(); },
            [](std::vector<std::string>) -> asio::awaitable<void> { co_return; }}) {
    app();
    PairedDevicesServices services;
    services.upsert = [this](FavoriteDevice d) {
      run(store.dispatch(UpsertTrustedDeviceAction{d}));
    };
    services.remove = [this](std::string f) { run(store.dispatch(RemoveTrustedDeviceAction{f})); };
    services.reorder = [this](int from, int to) {
      run(store.dispatch(ReorderTrustedDevicesAction{from, to}));
    };
    services.rename = [this](std::string name) { renamed.push_back(name); };
    page = std::make_unique<PairedDevicesController>(std::move(services));
    // Watching begins before the three devices are added, so the page is filled through the same
    // path that later changes take.
    watch =
        store.watch([this](const std::vector<FavoriteDevice>& list) { page->setDevices(list); });
    for (const char* id : {"a", "b", "c"}) {
      run(store.dispatch(UpsertTrustedDeviceAction{device(id, std::string("Device ") + id)}));
    }
  }

  // Runs one coroutine to its end before returning, so a test can check the store right after a
  // page action. An io_context that has run out of work is stopped, and without restart the next
  // run would return at once with the task undone. The future's get rethrows what the task threw.
  void run(asio::awaitable<void> task) {
    auto done = asio::co_spawn(io, std::move(task), asio::use_future);
    io.restart();
    io.run();
    done.get();
  }
  std::vector<std::string> storedIds() const {
    std::vector<std::string> ids;
    for (const auto& d : store.state()) ids.push_back(d.id);
    return ids;
  }
  // Read from the page's model, not the store, so comparing it with storedIds shows that the
  // stored order came back to the page.
  std::vector<std::string> shownIds() const {
    std::vector<std::string> ids;
    for (const auto& d : page->devices()->devices()) ids.push_back(d.id);
    return ids;
  }

  asio::io_context io;
  TrustedDevicesNotifier store;
  std::unique_ptr<PairedDevicesController> page;
  // Declared after the store and the page, so it is destroyed before the two objects it connects.
  Subscription watch;
  std::vector<std::string> renamed;
};

struct PairedDevicesPage : ::testing::Test, PageOverStore {};

TEST(PairedDevicesPageRows, ADraggedRowIsStoredAtItsFinalIndexAndMovesItsRowOnly) {
  struct Case {
    int from;
    int drop;  // the list's drop position, which still counts the dragged row
    std::vector<std::string> order;
  };
  // The first dropped after the third is stored at 2; the third dropped on top at 0.
  for (const Case& c : {Case{0, 3, {"b", "c", "a"}}, Case{2, 0, {"c", "a", "b"}}}) {
    // Each case needs its own store, since the first move would change the starting order of the
    // second.
    PageOverStore fresh;
    ASSERT_THAT(fresh.storedIds(), ElementsAre("a", "b", "c"));
    // The tester follows the model's signals and aborts the test when they do not match the rows,
    // which guards the move itself and not just its outcome.
    QAbstractItemModelTester tester(fresh.page->devices(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy moved(fresh.page->devices(), &QAbstractItemModel::rowsMoved);
    QSignalSpy reset(fresh.page->devices(), &QAbstractItemModel::modelReset);
    fresh.page->reorder(c.from, finalDropIndex(c.from, c.drop));
    EXPECT_EQ(fresh.storedIds(), c.order) << c.from << "->" << c.drop;
    EXPECT_EQ(fresh.shownIds(), c.order);
    // The new list must reach the view as one row move. A reset would give the right order too,
    // but views would drop their rows and the state tied to them.
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(reset.count(), 0);
  }
}

TEST_F(PairedDevicesPage, EditKeepsTheStoredIdentifiersAndRemoveTakesOneRow) {
  QAbstractItemModelTester tester(page->devices(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  // Index 1 is device "b". The id is changed as well, to show that the stored one wins over
  // whatever the page sends.
  QVariantMap edited = page->recordAt(1);
  edited.insert("editedAlias", "Studio");
  edited.insert("allowWrite", false);
  edited.insert("id", "forged");
  page->save(edited);
  const FavoriteDevice stored = store.state().at(1);
  EXPECT_EQ(stored, device("b", "Device b")
                        .copyWith({.allowWrite = false,
                                   .editedAlias = std::optional<std::string>("Studio")}));
  EXPECT_EQ(page->devices()->data(page->devices()->index(1), TrustedDevicesModel::NameRole),
            "Studio");

  // The spies are attached after the save, so they count only what the removal causes: one row
  // taken out, no reset.
  QSignalSpy removed(page->devices(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(page->devices(), &QAbstractItemModel::modelReset);
  page->remove("fp-a");
  EXPECT_THAT(storedIds(), ElementsAre("b", "c"));
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(reset.count(), 0);

  // A record removed meanwhile is not brought back by its edit dialog.
  page->remove("fp-c");
  // The late record is complete and valid, so only its absence from the list can keep it from
  // being stored again.
  QVariantMap late = shell::favoriteDeviceVariant(device("c", "Device c"));
  page->save(late);
  EXPECT_THAT(storedIds(), ElementsAre("b"));
}

TEST_F(PairedDevicesPage, RenameHandsOnTheTrimmedName) {
  // Outer spaces go before the name reaches the service, unlike a device's custom name, which
  // keeps them.
  page->rename("  Studio ");
  EXPECT_THAT(renamed, ElementsAre("Studio"));
}

}  // namespace
}  // namespace qv::screens
