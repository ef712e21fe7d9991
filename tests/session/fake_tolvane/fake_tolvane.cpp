// A stand-in peripheral runtime library for the loader's tests. Compiled
// several times with different definitions to leave entry points out, make
// start fail, or need libraries placed beside it.
#include <cstdint>
#include <cstring>

#ifdef FAKE_NEEDS_DEP
extern "C" int fake_dep_answer();  // from a library beside this one
#endif

extern "C" {

#ifndef FAKE_MISSING_STOP
void tolvane_desktop_stop_runtime() {}
#endif

int tolvane_desktop_start_runtime(const char*, const char*, const char*, const char*, int) {
#ifdef FAKE_START_FAILS
    return 0;
#elif defined(FAKE_NEEDS_DEP)
    return fake_dep_answer() == 42 ? 1 : 0;
#else
    return 1;
#endif
}

const char* tolvane_desktop_last_error_message() { return "the fake was told to fail"; }

#ifndef FAKE_NO_OPTIONAL
// Where the program told the runtime to connect; for the tests to read back.
static int g_boip_port = 0;
void tolvane_desktop_set_boip_endpoint(const char*, int port) { g_boip_port = port; }
int fake_tolvane_boip_port() { return g_boip_port; }
#endif

#ifndef FAKE_NO_OPTIONAL
// Always 100 loud samples, whatever was asked for.
int tolvane_desktop_read_audio(int16_t* buf, int max_samples, int) {
    const int n = max_samples < 100 ? max_samples : 100;
    for (int k = 0; k < n; ++k) buf[k] = (k & 1) ? -30000 : 30000;
    return n;
}

void tolvane_desktop_clear_audio() {}

int tolvane_desktop_copy_recent_log(char* buf, int size) {
    std::strncpy(buf, "fake log line\n", static_cast<size_t>(size));
    buf[size - 1] = '\0';
    return 14;
}
#endif
}
