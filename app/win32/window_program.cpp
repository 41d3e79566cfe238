/*
 * Runs the windowed program. It registers the common control classes, then creates the user
 * interface, the model and the frame, applies the start-up options and pumps messages until
 * WM_QUIT. The exit status is the larger of the quit code and the frame's picture status, or 1 on
 * any failure.
 */
#include "app/win32/window_program.h"

#include <windows.h>

#include <algorithm>
#include <commctrl.h>
#include <exception>
#include <string>

#include "app/main_window.h"
#include "app/program_options.h"
#include "app/startup_actions.h"
#include "app/win32/main_frame.h"
#include "app/win32/win32_user_interface.h"
#include "platform/dispatcher.h"

namespace app::win32 {

int RunWithWindow(const ProgramOptions& options, platform::MainThreadDispatcher& dispatcher) {
    // The tab and list view classes must be registered before MainFrame creates its controls.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    Win32UserInterface ui(dispatcher);
    int status = 0;
    // What escapes start-up or the loop is shown before the program ends.
    try {
        MainWindow window(ui, dispatcher, options.logDir);
        {
            MainFrame frame(window, ui, dispatcher, options);
            // The frame's destructor destroys whatever part of the window was already made.
            if (!frame.Create()) return 1;
            std::string error;
            // Start-up options apply to a model that is already running and visible; on failure
            // the error is shown and the loop never runs.
            if (!ApplyStartupOptions(window, options, error)) {
                ui.ShowMessage(error);
                status = 1;
            } else {
                MSG message{};
                // GetMessage returns 0 on WM_QUIT and -1 on error, and both end the loop.
                while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
                    ::TranslateMessage(&message);
                    ::DispatchMessageA(&message);
                }
                // The WM_QUIT wParam is the code passed to PostQuitMessage.
                status = std::max(status, static_cast<int>(message.wParam));
                status = std::max(status, frame.Status());
            }
            // Before the frame is destroyed, dialogs lose their owner and the dispatcher stops
            // posting to the frame's HWND.
            ui.SetOwner(nullptr);
            dispatcher.SetWakeup({});
        }
    } catch (const std::exception& e) {
        ::MessageBoxA(nullptr, e.what(), kProgramTitle, MB_OK | MB_ICONERROR);
        status = 1;
    }
    return status;
}

}  // namespace app::win32
