/*
 * Carries out the window model's requests to the user with Windows message boxes and the save
 * dialog, each owned by the HWND set with SetOwner, or by no window before that; it also makes
 * board view windows and posts the quit message.
 */
#include "app/win32/win32_user_interface.h"

#include <commdlg.h>

#include "app/win32/board_window.h"
#include "app/window_state.h"

namespace app::win32 {

void Win32UserInterface::ShowMessage(const std::string& text) {
    ::MessageBoxA(owner_, text.c_str(), kProgramTitle, MB_OK | MB_ICONINFORMATION);
}

bool Win32UserInterface::AskYesNo(const std::string& title, const std::string& question) {
    // Only a Yes answer returns true.
    return ::MessageBoxA(owner_, question.c_str(), title.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

std::optional<std::string> Win32UserInterface::ChooseSaveFile(const std::string& filter) {
    // "Log files (*.log)|*.LOG" as the dialog wants it: parts ended by NULs, two at the end.
    std::string filters = filter;
    for (char& c : filters)
        if (c == '|') c = '\0';
    filters.append(2, '\0');
    // The buffer starts empty, so the dialog offers no default name; nMaxFile is its size in
    // chars, MAX_PATH.
    char file[MAX_PATH] = {};
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner_;
    dialog.lpstrFilter = filters.c_str();
    dialog.lpstrFile = file;
    dialog.nMaxFile = sizeof file;
    // OFN_NOCHANGEDIR keeps browsing from changing the process's current directory.
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    // Cancel or a dialog failure gives nullopt.
    if (!::GetSaveFileNameA(&dialog)) return std::nullopt;
    return std::string(file);
}

std::unique_ptr<BoardDisplay> Win32UserInterface::CreateBoardDisplay() {
    // Each board view window is given the dispatcher.
    return std::make_unique<BoardWindow>(dispatcher_);
}

// Posts WM_QUIT with code 0, ending the message loop in RunWithWindow.
void Win32UserInterface::Quit() { ::PostQuitMessage(0); }

}  // namespace app::win32
