// sornrumo.exe: the hall program on Windows, with its window or headless on
// the console.
#include <windows.h>

#include <iostream>

#include "app/headless_run.h"
#include "app/program_options.h"
#include "platform/dispatcher.h"
#ifdef RUMO_WIN32_WINDOW
#include "app/win32/window_program.h"
#endif

namespace {

using app::ProgramOptions;

// Started from Explorer or the Start menu, the program has a console of its
// own, which the window does not need.
void LeaveOwnConsole() {
    DWORD processes[2];
    if (::GetConsoleProcessList(processes, 2) == 1) ::FreeConsole();
}

}  // namespace

int main(int argc, char** argv) {
    ProgramOptions options;
    if (const auto status = app::PrepareProgram(std::vector<std::string>(argv + 1, argv + argc), options))
        return *status;
    platform::MainThreadDispatcher& dispatcher = platform::MainDispatcher();
    dispatcher.BindToCurrentThread();
    try {
        if (options.headless) return app::RunWithoutWindow(options, dispatcher);
#ifdef RUMO_WIN32_WINDOW
        LeaveOwnConsole();
        return app::win32::RunWithWindow(options, dispatcher);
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
