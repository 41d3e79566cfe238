/*
 * Applies command-line start-up options to the window model. It opens each requested port as the
 * Connect Boards page's editors would, then copies the server settings and start page into the
 * state. It connects last, so the connection uses those settings. Each step takes the event lock
 * itself.
 */
#include "app/startup_actions.h"

#include "app/connect_page.h"
#include "app/main_window.h"
#include "app/server_connection.h"
#include "boards/event_lock.h"

namespace app {

namespace {

bool OpenPort(MainWindow& window, const PortToOpen& port, std::string& error) {
    QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
    WindowState& state = window.State();
    // The port's row, added when the port list lacks it.
    const int row = window.Ports().AddPortByName(port.name);
    // A row number of 0 or less means the port cannot be used, and the error names the port.
    if (row <= 0) {
        error = "cannot use " + port.name + " as a serial port";
        return false;
    }
    // As the grid's editors would: the cabling first, since changing it resets the count.
    if (!port.cabling.empty() && state.portGrid.Text(1, row) != port.cabling) {
        state.portGrid.SetText(1, row, port.cabling);
        window.Ports().EditPortCell({row, ConnectPage::kCablingCol}, port.cabling);
    }
    if (!port.count.empty()) state.portGrid.SetText(2, row, port.count);
    // The port is switched on only when its box is still unchecked, so a port that is already open
    // is not switched twice.
    if (GridCell* box = state.portGrid.Edit(0, row); box && !box->checked) {
        box->checked = true;
        window.Ports().SwitchPort({row, ConnectPage::kPortCol}, true);
    }
    return true;
}

}  // namespace

bool ApplyStartupOptions(MainWindow& window, const ProgramOptions& options, std::string& error) {
    // The first failing port ends start-up with false, before any later port, the settings or the
    // connection are applied.
    for (const PortToOpen& port : options.open)
        if (!OpenPort(window, port, error)) return false;
    {
        QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
        if (options.server) window.State().serverAddress = *options.server;
        if (options.port) window.State().serverPort = *options.port;
        if (options.hallKeyFile) window.State().hallKeyFile = *options.hallKeyFile;
        if (options.page == "overview") window.State().activePage = Page::Overview;
        if (options.page == "settings") window.State().activePage = Page::Settings;
        if (options.page == "connect") window.State().activePage = Page::ConnectBoards;
    }
    if (options.connect) {
        QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
        window.Server().Connect();
    }
    return true;
}

}  // namespace app
