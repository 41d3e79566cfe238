/*
 * Runs a Debug page button's handler on the model, with or without the event lock as the button
 * says.
 */
#include "app/window_design.h"

#include "app/main_window.h"
#include "app/model_call.h"

namespace app {

void PressDebugButton(const DebugButton& button, MainWindow& window, UserInterface& ui) {
    // Calls the member-function pointer on the model's DebugPage.
    const auto call = [&] { (window.Debug().*button.handler)(); };
    if (button.unlocked)
        CallModelUnlocked(ui, call);
    else
        CallModel(ui, call);
}

}  // namespace app
