#pragma once
// The board view's surface on Windows: a window drawn with GDI (board,
// pieces, kings, both players with their clocks, the four stepping buttons).
// Calls may come from any thread under the event lock: each is queued to the
// main thread through the dispatcher and carried out there in order.
#include <windows.h>

#include <memory>
#include <string>

#include "app/board_display.h"
#include "app/board_display_model.h"

namespace platform {
class MainThreadDispatcher;
}

namespace app::win32 {

class BoardWindow final : public BoardDisplay {
public:
    explicit BoardWindow(platform::MainThreadDispatcher& dispatcher);
    ~BoardWindow() override;
    BoardWindow(const BoardWindow&) = delete;
    BoardWindow& operator=(const BoardWindow&) = delete;

    void SetNoticeHandler(NoticeHandler handler) override;
    void SetMovie(const std::string& path) override;
    void SetVariable(const std::string& name, const std::string& value) override;
    void SetCaption(const std::string& caption) override;
    void Show() override;
    void Hide() override;

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Later(std::function<void()> task);
    void Apply(const std::string& name, const std::string& value);
    void Paint(HDC dc, const RECT& client);
    void Layout();

    platform::MainThreadDispatcher& dispatcher_;
    HWND window_ = nullptr;
    HWND buttons_[kBoardButtons.size()] = {};
    BoardDisplayModel model_;
    // Shared with the queued tasks, so that none runs on a window that is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app::win32
