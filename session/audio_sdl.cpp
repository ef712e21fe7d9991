/*
 * Plays the session's sound on the host's default device through SDL2 as mono signed 16-bit
 * samples at 44 100 Hz. audio_start opens and unpauses the device and stores its handle in the
 * session; from then on SDL's audio thread calls audio_cb, which fills the buffer through
 * audio_pull from adamsession_render_audio. The session is the callback's user data, so it must
 * stay alive until audio_stop has closed the device.
 */
#include "session/audio_sdl.h"

#include <SDL.h>

#include <cstring>
#include <new>

#include "session/session_internal.h"

struct audio_handle {
    SDL_AudioDeviceID device = 0;
};

namespace {

// Adapts the session renderer to the signature audio_pull expects; audio_pull ignores the returned
// count.
int render_from_session(void* user, int16_t* buf, int count) {
    return adamsession_render_audio(static_cast<adamsession*>(user), buf, count);
}

// Runs on SDL's audio thread.
void audio_cb(void* user, Uint8* stream, int len) { audio_pull(stream, len, user, render_from_session); }

}  // namespace

void audio_pull(uint8_t* out, int bytes, void* user, int (*render)(void* user, int16_t* buf, int count)) {
    // Held on the stack, so the audio thread needs no allocation; 4 096 bytes hold 2 048 samples.
    int16_t chunk[AUDIO_CHUNK_BYTES / 2];
    while (bytes > 0) {
        const int take = bytes < AUDIO_CHUNK_BYTES ? bytes : AUDIO_CHUNK_BYTES;
        const int samples = take / 2;
        // This happens only when a single byte is left: a request of 4 097 bytes renders 2 048
        // samples, then writes one zero byte.
        if (samples == 0) {  // an odd last byte: silence
            std::memset(out, 0, static_cast<size_t>(take));
            return;
        }
        render(user, chunk, samples);
        std::memcpy(out, chunk, static_cast<size_t>(samples) * 2);
        out += samples * 2;
        bytes -= samples * 2;
    }
}

int audio_start(adamsession* s) {
    // A second start while the device is open succeeds without doing anything.
    if (s->audio) return 0;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        session_set_error(s, "SDL audio init failed: %s", SDL_GetError());
        return -1;
    }
    audio_handle* h = new (std::nothrow) audio_handle;
    if (h == nullptr) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return -1;
    }
    SDL_AudioSpec want{};
    want.freq = AUDIO_RATE;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = AUDIO_DEVICE_FRAMES;
    want.callback = audio_cb;
    want.userdata = s;
    h->device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (h->device == 0) {
        session_set_error(s, "SDL audio device open failed: %s", SDL_GetError());
        delete h;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return -1;
    }
    SDL_PauseAudioDevice(h->device, 0);
    s->audio = h;
    return 0;
}

void audio_stop(adamsession* s) {
    audio_handle* h = s->audio;
    if (h == nullptr) return;
    s->audio = nullptr;
    SDL_CloseAudioDevice(h->device);  // waits for a callback in progress
    delete h;
    // Each successful start initialised the audio subsystem once; this matches it.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
