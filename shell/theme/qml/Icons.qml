pragma Singleton
pragma ComponentBehavior: Bound
import QtQuick

// Every icon of the screens by meaning, as a glyph of the Material Icons font (Debian's
// fonts-material-design-icons-iconfont, embedded in this module and loaded once here).
// Draw a glyph with a Text whose font.family is Icons.fontFamily. The font has one style:
// where the screens want an outlined and a filled form, a related glyph stands for the
// outlined one. Meanings that the screens give in fonts we do not ship (the application's
// own glyphs, the community icon font) take the nearest glyph of this one.
QtObject {
    readonly property FontLoader loader: FontLoader {
        source: "qrc:/Quorvane/Theme/fonts/MaterialIcons-Regular.ttf"
    }
    readonly property string fontFamily: loader.name

    // Home tabs: normal and selected.
    readonly property string browse: "\ue2db"          // travel_explore
    readonly property string browseSelected: "\ue87a"  // explore
    readonly property string recent: "\ue889"          // history
    readonly property string recentSelected: "\ue889"
    readonly property string devices: "\ue1b1"         // devices
    readonly property string devicesSelected: "\ue912" // important_devices
    readonly property string settings: "\ue8b8"        // settings
    readonly property string settingsSelected: "\ue8b8"
    readonly property string about: "\ue88f"           // info_outline
    readonly property string aboutSelected: "\ue88e"   // info

    // App bar and home actions.
    readonly property string menu: "\ue5d2"
    readonly property string restart: "\uf053"         // restart_alt
    readonly property string browserOptions: "\ue429"  // tune
    readonly property string clearHistory: "\ue16c"    // delete_sweep
    readonly property string add: "\ue145"

    // Dialogs, snack bars and common pieces.
    readonly property string close: "\ue5cd"
    readonly property string snackInfo: "\ue88f"       // info_outline
    readonly property string snackError: "\ue001"      // error_outline
    readonly property string info: "\ue88e"
    readonly property string error: "\ue000"
    readonly property string warning: "\ue002"
    readonly property string help: "\ue8fd"            // help_outline
    readonly property string checkBox: "\ue834"
    readonly property string checkBoxBlank: "\ue835"
    readonly property string check: "\ue5ca"
    readonly property string done: "\ue876"
    readonly property string cancel: "\ue5c9"
    readonly property string copy: "\ue14d"            // content_copy
    readonly property string paste: "\ue14f"           // content_paste
    readonly property string palette: "\ue40a"
    readonly property string expandMore: "\ue5cf"
    readonly property string expandLess: "\ue5ce"
    readonly property string moreHoriz: "\ue5d3"
    readonly property string moreVert: "\ue5d4"
    readonly property string chevronStart: "\ue5cb"    // chevron_left
    readonly property string chevronEnd: "\ue5cc"      // chevron_right
    readonly property string back: "\ue5c4"            // arrow_back
    readonly property string dragHandle: "\ue945"      // drag_indicator
    readonly property string refresh: "\ue5d5"
    readonly property string filter: "\ue152"          // filter_list
    readonly property string search: "\ue8b6"
    readonly property string sort: "\ue164"
    readonly property string gridView: "\ue9b0"
    readonly property string listView: "\ue8ef"        // view_list
    readonly property string selectAll: "\ue162"

    // Welcome cards.
    readonly property string welcomeSharing: "\ue2c9"  // folder_shared
    readonly property string welcomePairing: "\ue8e8"  // verified_user
    readonly property string welcomeFiles: "\ue873"    // description

    // Files and entry actions.
    readonly property string home: "\ue88a"
    readonly property string folder: "\ue2c7"
    readonly property string openFolder: "\ue2c8"      // folder_open
    readonly property string createFolder: "\ue2cc"    // create_new_folder
    readonly property string file: "\ue24d"            // insert_drive_file
    readonly property string image: "\ue3f4"
    readonly property string video: "\ue02c"           // movie
    readonly property string photos: "\ue413"          // photo_library
    readonly property string download: "\uf090"
    readonly property string downloadDone: "\uf091"
    readonly property string save: "\ue161"
    readonly property string upload: "\uf09b"
    readonly property string rename: "\ue3c9"          // edit
    readonly property string edit: "\ue3c9"
    readonly property string trash: "\ue92e"           // delete_outline
    readonly property string deleteForever: "\ue92b"
    readonly property string deleteItem: "\ue872"      // delete
    readonly property string openLocal: "\ue89e"       // open_in_new; mirror for right-to-left
    readonly property string share: "\ue80d"
    readonly property string time: "\ue8b5"            // schedule
    readonly property string emptyHistory: "\uf17d"    // history_toggle_off
    readonly property string receiving: "\uf090"       // download

    // Devices and pairing.
    readonly property string deviceAndroid: "\ue324"   // phone_android
    readonly property string deviceIos: "\ue325"       // phone_iphone
    readonly property string deviceMac: "\ue320"       // laptop_mac
    readonly property string deviceWindows: "\ue30c"   // desktop_windows
    readonly property string deviceLinux: "\ue30a"     // computer
    readonly property string deviceUnknown: "\ue339"   // device_unknown
    readonly property string thisDevice: "\ue912"      // important_devices
    readonly property string readOnly: "\ue897"        // lock
    readonly property string readWrite: "\ue898"       // lock_open
    readonly property string addByAddress: "\ue178"    // add_link

    // Settings and diagnostics.
    readonly property string language: "\ue894"
    readonly property string themeLight: "\ue518"      // light_mode
    readonly property string themeDark: "\ue51c"       // dark_mode
    readonly property string themeSystem: "\ue1ab"     // brightness_auto
    readonly property string network: "\ueb2f"         // lan
    readonly property string log: "\uef6e"             // receipt_long
    readonly property string visibility: "\ue8f4"
    readonly property string exportFile: "\ue6b8"      // ios_share
}
