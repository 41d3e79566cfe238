#pragma once
// What the window model asks of Windows: message boxes, the save dialog, board
// view windows, and the end of the message loop.
#include <windows.h>

#include "app/user_interface.h"

namespace platform {
class MainThreadDispatcher;
}

namespace app::win32 {

class Win32UserInterface final : public UserInterface {
public:
    explicit Win32UserInterface(platform::MainThreadDispatcher& dispatcher) : dispatcher_(dispatcher) {}

    // The owner of the boxes and dialogs; none before the window stands.
    void SetOwner(HWND owner) { owner_ = owner; }

    void ShowMessage(const std::string& text) override;
    bool AskYesNo(const std::string& title, const std::string& question) override;
    std::optional<std::string> ChooseSaveFile(const std::string& filter) override;
    std::unique_ptr<BoardDisplay> CreateBoardDisplay() override;
    void Quit() override;

private:
    platform::MainThreadDispatcher& dispatcher_;
    HWND owner_ = nullptr;
};

}  // namespace app::win32
