// Tolvane desktop runtime: the entry points the emulator looks up by name in
// libtolvane.so.
//
//   tolvane_desktop_start_runtime(tolvane_dir, config_path, sd_dir, data_dir,
//                                 webui_port)
//       Reads the configuration, mounts the drive images of the SD folder and
//       starts the BoIP client thread. Returns non-zero when the runtime runs
//       (also when it was already running), 0 on failure with the reason in
//       tolvane_desktop_last_error_message().
//   tolvane_desktop_set_boip_endpoint(host, port)
//       Where the next start connects: the emulator's own BoIP listener, in
//       place of the configuration file's [BOIP] host and port (a port
//       outside 1-65535 goes back to the file's). An emulator that had to
//       listen elsewhere than the usual port says so here, so that its
//       peripheral never connects to another emulator's machine.
//   tolvane_desktop_stop_runtime()
//       Stops the client thread and closes the images; harmless when stopped.
//   tolvane_desktop_last_error_message()
//       Why the last start failed; an empty text after a good start.
//   tolvane_desktop_insert_image(name, boot, out, size)     (optional)
//       Puts the image `name`, just copied into the SD folder, into a drive
//       of the running peripheral: a disk into D1 when it is empty, else the
//       first empty disk drive; a data pack into TAPE. With `boot` non-zero a
//       disk goes into D1 whatever it held and a data pack into TAPE with D1
//       emptied, so that the ADAM boots it. The change is live and written to
//       the configuration file. Returns 1 with the drive ("D1"-"D4", "TAPE")
//       in `out`, or 0 with the reason in `out` (also when not running).
//   tolvane_desktop_copy_recent_log(buf, size)
//       Copies the newest log lines that fit into `buf`, oldest first, one
//       per line; always terminated. Returns the number of characters stored.
//
// With TOLVANE_LOG_STDERR set (read at the first start) every log line is
// also printed to the standard error stream as "tolvane: HH:MM:SS text".
// All five are safe to call from any thread; start and stop are serialised
// by one process-wide lock. No sound is produced, so the optional audio entry
// points are not exported.
#pragma once

#if defined(_WIN32)
#define TOLVANE_API __declspec(dllexport)
#else
#define TOLVANE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

TOLVANE_API int tolvane_desktop_start_runtime(const char* tolvane_dir, const char* config_path, const char* sd_dir,
                                              const char* data_dir, int webui_port);
TOLVANE_API void tolvane_desktop_set_boip_endpoint(const char* host, int port);
TOLVANE_API void tolvane_desktop_stop_runtime(void);
TOLVANE_API const char* tolvane_desktop_last_error_message(void);
TOLVANE_API int tolvane_desktop_copy_recent_log(char* buf, int size);
TOLVANE_API int tolvane_desktop_insert_image(const char* name, int boot, char* out, int size);

#ifdef __cplusplus
}
#endif
