#pragma once
// sornrumo.exe with its window: the Win32 views over the window model, run
// by the message loop until the model ends the program.
namespace platform {
class MainThreadDispatcher;
}

namespace app {
struct ProgramOptions;
}

namespace app::win32 {

// Runs the program with its window; the exit status.
int RunWithWindow(const ProgramOptions& options, platform::MainThreadDispatcher& dispatcher);

}  // namespace app::win32
