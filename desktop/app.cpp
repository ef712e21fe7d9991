#include "desktop/app.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>

#include "desktop/controllers_window.h"
#include "desktop/display.h"
#include "desktop/main_window.h"
#include "desktop/prompts.h"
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
    if (pipe(g_signal_pipe) != 0) return;
    auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char byte;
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
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vessaro");
    QApplication::setDesktopFileName("vessaro");
    QIcon icon;
    for (int size : {32, 64, 256}) icon.addFile(QString(":/vessaro/vessaro-%1.png").arg(size));
    QApplication::setWindowIcon(icon);

    adamsession* session = adamsession_new(nullptr);
    if (!session) {
        vessaro_message(nullptr, prompt_kind::critical, "Vessaro", "Could not create the session.");
        return 1;
    }

    int exit_code = 0;
    {
        MainWindow window(session);

        // Files named on the command line are opened as if loaded from the menu.
        const QStringList args = QApplication::arguments();
        bool started = false;
        for (qsizetype i = 1; i < args.size(); ++i) {
            if (args[i].startsWith('-')) continue;
            if (window.open_media_file(args[i])) started = adamsession_is_running(session) != 0;
        }
        if (!started) {
            adamsession_opts opts;
            adamsession_default_opts(session, &opts);
            if (adamsession_start(session, &opts) != 0)
                vessaro_message(nullptr, prompt_kind::warning, "Vessaro",
                                QString::fromUtf8(adamsession_last_error(session)));
        }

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

        exit_code = QApplication::exec();
        adam_display_destroy();
    }
    adamsession_free(session);
    return exit_code;
}
