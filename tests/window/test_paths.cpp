// Linked into every window test: settings and other standard paths go to
// Qt's test locations, never into the user's own configuration.
#include <QCoreApplication>
#include <QStandardPaths>

namespace {

void UseTestPaths() { QStandardPaths::setTestModeEnabled(true); }

} // namespace

Q_COREAPP_STARTUP_FUNCTION(UseTestPaths)
