// sornrumo.exe: the hall program on Windows, with its window or headless on
// the console.
#include <windows.h>

#include <filesystem>
#include <iostream>

#include "app/headless_run.h"
#include "app/headless_ui.h"
#include "app/main_window.h"
#include "app/program_options.h"
#include "app/startup_actions.h"
#include "boards/board_log.h"
#include "platform/dispatcher.h"
#ifdef RUMO_WIN32_WINDOW
#include "app/win32/window_program.h"
#endif

namespace {

using app::ProgramOptions;

int RunWithoutWindow(const ProgramOptions& options, platform::MainThreadDispatcher& dispatcher) {
    app::InstallCloseSignals();
    app::HeadlessUserInterface ui(std::cerr, options.yes);
    int status = 0;
    {
        app::MainWindow window(ui, dispatcher, options.logDir);
        window.FormShow();
        std::string error;
        if (app::ApplyStartupOptions(window, options, error)) {
            app::RunHeadless(window, ui, dispatcher, std::cerr);
        } else {
            std::cerr << "sornrumo: " << error << std::endl;
            status = 1;
        }
    }
    return status;
}

// Started from Explorer or the Start menu, the program has a console of its
// own, which the window does not need.
void LeaveOwnConsole() {
    DWORD processes[2];
    if (::GetConsoleProcessList(processes, 2) == 1) ::FreeConsole();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string error;
    auto options = app::ParseProgramOptions(arguments, error);
    if (!options) {
        std::cerr << "sornrumo: " << error << "\n" << app::kUsage;
        return 2;
    }
    if (options->help) {
        std::cout << app::kUsage;
        return 0;
    }
    if (!options->logDir.empty()) {
        std::error_code failed;
        std::filesystem::create_directories(options->logDir, failed);
        if (failed) {
            std::cerr << "sornrumo: cannot make " << options->logDir << ": " << failed.message() << std::endl;
            return 1;
        }
        QVRProjects::CQVRBoardLog::SetDirectory(options->logDir);
    }
    platform::MainThreadDispatcher& dispatcher = platform::MainDispatcher();
    dispatcher.BindToCurrentThread();
    try {
        if (options->headless) return RunWithoutWindow(*options, dispatcher);
#ifdef RUMO_WIN32_WINDOW
        LeaveOwnConsole();
        return app::win32::RunWithWindow(*options, dispatcher);
#else
        (void)LeaveOwnConsole;
        std::cerr << "sornrumo: this build has no window; run it with --headless\n";
        return 2;
#endif
    } catch (const std::exception& e) {
        std::cerr << "sornrumo: " << e.what() << std::endl;
        return 1;
    }
}
