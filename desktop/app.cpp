/*
 * Runs the program: a command line that asks for help, the version or holds a bad option ends it
 * at once; otherwise a Qt application, a session and the main window are built, files from the
 * command line are handed to the window, and the event loop runs. SIGINT and SIGTERM reach the
 * loop through a pipe: the handler writes one byte, and a socket notifier on the read end calls
 * the window's exit path. Teardown order matters: the display is destroyed inside the window's
 * scope, the window then goes out of scope, and only after that is the session freed.
 */
#include "desktop/app.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <QApplication>
#include <QSocketNotifier>

#include "desktop/app_icon.h"
#include "desktop/command_line.h"
#include "desktop/controllers_window.h"
#include "desktop/debugger_window.h"
#include "desktop/display.h"
#include "desktop/main_window.h"
#include "desktop/prompts.h"
#include "desktop/window_system_guard.h"
#include "session/session.h"

namespace {

// A signal handler may only write to a pipe; the event loop reads it.
int g_signal_pipe[2] = {-1, -1};

void on_quit_signal(int) {
    const char byte = 1;
    const ssize_t ignored = write(g_signal_pipe[1], &byte, 1);
    (void)ignored;
}

void close_on_signals(MainWindow* window) {
    // When the pipe cannot be made, no handler is installed and the two signals keep their default
    // action.
    if (pipe(g_signal_pipe) != 0) return;
    auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char byte;
        // One byte is drained per activation so the read end does not stay readable for that byte.
        const ssize_t ignored = read(g_signal_pipe[0], &byte, 1);
        (void)ignored;
        window->exit_application();
    });
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

int vessaro_app_main(int argc, char** argv) {
    // Help, version and a bad option need no window system.
    const vessaro_command_line command_line = vessaro_parse_command_line(argc, argv);
    // vessaro_command_line_finish returns -1 only for a run; its 0 or 2 becomes the exit status
    // here.
    if (const int status = vessaro_command_line_finish(command_line); status >= 0) return status;

    // Qt sees the program's name only: every argument is ours, and one that
    // looks like a Qt option has already been refused above.
    int qt_argc = 1;
    // The guard exists only while QApplication is being constructed and is reset right after.
    std::optional<window_system_guard> guard(std::in_place);
    QApplication app(qt_argc, argv);
    guard.reset();
    QApplication::setApplicationName("Vessaro");
    QApplication::setApplicationVersion(vessaro_version());
    QApplication::setDesktopFileName("vessaro");
    QApplication::setWindowIcon(vessaro_app_icon());

    adamsession* session = adamsession_new(nullptr);
    if (!session) {
        QString text = "Could not create the session.";
        if (const char* why = adamsession_new_failure(); *why) text += "\n\n" + QString::fromUtf8(why);
        vessaro_message(nullptr, prompt_kind::critical, "Vessaro", text);
        return 1;
    }

    int exit_code = 0;
    {
        // The window lives in this block so that it, and the notifier parented to it, are gone
        // before the session is freed.
        MainWindow window(session);

        // Files named on the command line are opened as if loaded from the menu.
        QStringList files;
        for (const std::string& file : command_line.files) files << QString::fromLocal8Bit(file.c_str());
        window.open_at_start(files);

        adam_display_set_options(adamsession_get_int(session, "aspect_mode", 0),
                                 adamsession_get_int(session, "smooth_scaling", 0));
        window.create_display();
        if (adamsession_get_int(session, "window_maximized", 0))
            window.showMaximized();
        else
            window.show();
        close_on_signals(&window);
        if (getenv("ADAM_OPEN_CONTROLLERS") || getenv("ADAM_OPEN_KEYPAD")) adam_controllers_window_show(&window, session);
        if (getenv("ADAM_OPEN_INPUT_SETTINGS")) window.show_input_settings();
        if (getenv("ADAM_OPEN_DEBUGGER")) adam_debugger_show(&window, session);

        exit_code = QApplication::exec();
        adam_display_destroy();
    }
    adamsession_free(session);
    return exit_code;
}
