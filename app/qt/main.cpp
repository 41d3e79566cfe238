// sornrumo: the hall program, with its window or headless.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <csignal>
#include <iostream>
#include <memory>

#include "app/headless_run.h"
#include "app/main_window.h"
#include "app/program_options.h"
#include "app/qt/main_window_widget.h"
#include "app/qt/qt_user_interface.h"
#include "app/startup_actions.h"
#include "platform/dispatcher.h"

namespace {

using app::ProgramOptions;

// Runs the Qt event loop with the main window and returns the program's exit status. A failed
// start-up option, a failed screenshot or an escaped exception gives 1.
int RunWithWindow(int argc, char** argv, const ProgramOptions& options, platform::MainThreadDispatcher& dispatcher) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(app::kProgramTitle);
    // Closing the window never ends the loop by itself; the loop ends only through an explicit
    // exit, such as the model's Quit or the screenshot timer.
    QApplication::setQuitOnLastWindowClosed(false);
    // The dispatcher's wakeup posts a queued call onto the GUI event loop, so pending work runs on
    // the main thread once that loop reaches it.
    dispatcher.SetWakeup([&dispatcher] {
        QMetaObject::invokeMethod(
            qApp, [&dispatcher] { dispatcher.ProcessPending(); }, Qt::QueuedConnection);
    });
    app::qt::QtUserInterface ui;
    int status = 0;
    // What escapes start-up or the loop is shown before the program ends.
    try {
        app::MainWindow window(ui, dispatcher, options.logDir);
        {
            app::qt::MainWindowWidget widget(window, ui);
            ui.SetWindow(&widget);
            widget.show();
            std::string error;
            if (!app::ApplyStartupOptions(window, options, error)) {
                ui.ShowMessage(error);
                status = 1;
            } else {
                if (!options.screenshot.empty()) {
                    // After the delay the widget refreshes, is grabbed and is saved as PNG. A
                    // failed save makes the status 1, and the loop ends with that status.
                    QTimer::singleShot(options.screenshotDelayMs, &widget, [&] {
                        widget.Refresh();
                        if (!widget.grab().save(QString::fromStdString(options.screenshot), "PNG")) status = 1;
                        QApplication::exit(status);
                    });
                }
                const int result = QApplication::exec();
                // A status already set by the screenshot outranks the loop's own result.
                if (status == 0) status = result;
            }
            // Cleared before the widget is destroyed at the end of this scope.
            ui.SetWindow(nullptr);
        }
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, app::kProgramTitle, QString::fromStdString(e.what()));
        status = 1;
    }
    // Cleared before the application object goes at the end of this function, so the wakeup no
    // longer refers to it.
    dispatcher.SetWakeup({});
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    ProgramOptions options;
    // A status from PrepareProgram means the program ends here without running.
    if (const auto status = app::PrepareProgram(std::vector<std::string>(argv + 1, argv + argc), options))
        return *status;
    // A server that went away must not end the program; the link reports it.
    std::signal(SIGPIPE, SIG_IGN);
    platform::MainThreadDispatcher& dispatcher = platform::MainDispatcher();
    dispatcher.BindToCurrentThread();
    try {
        return options.headless ? app::RunWithoutWindow(options, dispatcher)
                                : RunWithWindow(argc, argv, options, dispatcher);
    } catch (const std::exception& e) {
        std::cerr << "sornrumo: " << e.what() << std::endl;
        return 1;
    }
}
