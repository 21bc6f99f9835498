#pragma once
// The tray menu in the accessibility tree. Qt leaves popup windows out of the application's
// children (it announces them by events only), so a reader that walks the tree never finds
// the tray's menu while it is open. The application's node here lists open popup menus
// after its windows; everything else is Qt's own.

namespace qv::shell {

// Installs the application's node; call before anything asks the accessibility interface
// for it (it is made once and kept). Repeated calls do nothing.
void installPopupMenuAccessibility();

}  // namespace qv::shell
