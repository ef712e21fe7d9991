// Gamepads on SDL's virtual joysticks, so no device is needed: hot-plug,
// assignment to the controllers, pinning, buttons, sticks and hats reaching
// the controller words, and capture for rebinding.
#include "session/gamepad_sdl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "session/bindings.h"
#include "session/input.h"
#include "session/input_map.h"
#include "temp_session.h"

namespace {

template <class Pred>
bool wait_until(Pred done, int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// One virtual pad, kept open by the test so that its state can be set.
struct VirtualPad {
    SDL_JoystickID id = -1;
    SDL_Joystick* js = nullptr;

    bool attach(const char* name, uint16_t product, bool gamepad = true) {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = gamepad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
        d.naxes = gamepad ? SDL_CONTROLLER_AXIS_MAX : 2;
        d.nbuttons = gamepad ? 15 : 4;
        d.nhats = gamepad ? 0 : 1;
        d.vendor_id = 0x1234;
        d.product_id = product;
        d.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&d);
        if (index < 0) return false;
        js = SDL_JoystickOpen(index);
        id = SDL_JoystickInstanceID(js);
        return js != nullptr;
    }
    void button(int b, bool down) { SDL_JoystickSetVirtualButton(js, b, down ? 1 : 0); }
    void axis(int a, int16_t v) { SDL_JoystickSetVirtualAxis(js, a, v); }
    void hat(Uint8 v) { SDL_JoystickSetVirtualHat(js, 0, v); }
    void detach() {
        if (!js) return;
        SDL_JoystickClose(js);
        js = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    ~VirtualPad() { detach(); }
};

class Gamepads : public TempSession {
protected:
    void SetUp() override {
        TempSession::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    void TearDown() override {
        adamsession_stop(s);
        TempSession::TearDown();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    void start() {
        adamsession_set_int(s, "machine", 1);
        adamsession_opts o;
        adamsession_default_opts(s, &o);
        o.start_audio = 0;
        o.start_tolvane = 0;
        o.enable_gamepad = 1;
        ASSERT_EQ(adamsession_start(s, &o), 0) << adamsession_last_error(s);
    }
    uint16_t word(int port) { return adamsession_controller_word(s, port); }
    std::string last_event() {
        char buf[160];
        adamsession_gamepad_last_event(s, buf, sizeof buf);
        return buf;
    }
    std::string name(int index) {
        char buf[64];
        adamsession_gamepad_name(s, index, buf, sizeof buf);
        return buf;
    }
};

TEST_F(Gamepads, HotPlugAssignsControllersAndButtonsAndSticksReachTheWords) {
    start();
    const uint64_t gen0 = adamsession_gamepad_generation(s);
    VirtualPad a, b;
    ASSERT_TRUE(a.attach("Pad A", 1)) << SDL_GetError();
    ASSERT_TRUE(wait_until([&] { return adamsession_gamepad_count(s) == 1; }));
    EXPECT_EQ(name(0), "Pad A");
    EXPECT_GT(adamsession_gamepad_generation(s), gen0);
    EXPECT_EQ(last_event(), "Connected: Pad A (controller 1)");
    EXPECT_EQ(adamsession_gamepad_effective_port(s, 0), 0);

    // Button A is Fire L by default, the left stick drives the directions.
    a.button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_TRUE(wait_until([&] { return word(0) == 0x3F7F; })) << std::hex << word(0);
    a.button(SDL_CONTROLLER_BUTTON_A, false);
    a.axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    EXPECT_TRUE(wait_until([&] { return word(0) == 0x777F; })) << std::hex << word(0);

    ASSERT_TRUE(b.attach("Pad B", 2));
    ASSERT_TRUE(wait_until([&] { return adamsession_gamepad_count(s) == 2; }));
    EXPECT_EQ(last_event(), "Connected: Pad B (controller 2)");
    b.button(SDL_CONTROLLER_BUTTON_B, true);  // Fire R on controller 2 only
    EXPECT_TRUE(wait_until([&] { return word(1) == 0x7F3F; })) << std::hex << word(1);
    EXPECT_EQ(word(0), 0x777F);

    // Unplugging A lets its stick go and moves B to controller 1, still holding Fire R.
    const uint64_t gen2 = adamsession_gamepad_generation(s);
    a.detach();
    ASSERT_TRUE(wait_until([&] { return adamsession_gamepad_count(s) == 1; }));
    EXPECT_EQ(last_event(), "Disconnected: Pad A");
    EXPECT_GT(adamsession_gamepad_generation(s), gen2);
    EXPECT_EQ(adamsession_gamepad_effective_port(s, 0), 0);
    EXPECT_TRUE(wait_until([&] { return word(1) == 0x7F7F; }));  // its old holds went first
    b.button(SDL_CONTROLLER_BUTTON_B, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // the virtual pad reports changes per poll
    b.button(SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_TRUE(wait_until([&] { return word(0) == 0x7F3F && word(1) == 0x7F7F; }))
        << std::hex << word(0) << " " << word(1);
}

TEST_F(Gamepads, PinsAreRememberedAndARestartIsQuiet) {
    VirtualPad a, b;
    ASSERT_TRUE(a.attach("Pad A", 1));
    ASSERT_TRUE(b.attach("Pad B", 2));
    start();
    ASSERT_TRUE(wait_until([&] { return adamsession_gamepad_count(s) == 2; }));
    // B pinned to controller 1: A is automatic pad 0, whose port is taken, so it drives nothing.
    adamsession_gamepad_assign(s, 1, 0);
    EXPECT_EQ(adamsession_gamepad_assignment(s, 1), 0);
    EXPECT_EQ(adamsession_gamepad_effective_port(s, 1), 0);
    EXPECT_EQ(adamsession_gamepad_effective_port(s, 0), -1);
    const std::string stored = adamsession_get_str(s, "pad_assign", "");
    EXPECT_NE(stored.find("|Pad B=0"), std::string::npos) << stored;
    a.button(SDL_CONTROLLER_BUTTON_A, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(word(0), 0x7F7F);  // A drives nothing
    a.button(SDL_CONTROLLER_BUTTON_A, false);
    b.button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_TRUE(wait_until([&] { return word(0) == 0x3F7F; }));

    // A restart opens both again without notices, B pinned from the table,
    // and presses again what is held.
    const uint64_t gen = adamsession_gamepad_generation(s);
    session_gamepad_event(s, "");
    adamsession_stop(s);
    EXPECT_EQ(word(0), 0x7F7F);
    start();
    ASSERT_TRUE(wait_until([&] { return adamsession_gamepad_count(s) == 2; }));
    EXPECT_EQ(adamsession_gamepad_assignment(s, 1), 0);
    EXPECT_TRUE(wait_until([&] { return word(0) == 0x3F7F; })) << std::hex << word(0);
    EXPECT_EQ(adamsession_gamepad_generation(s), gen);
    EXPECT_EQ(last_event(), "");

    // Back to automatic: the entry goes and A drives controller 1 again.
    adamsession_gamepad_assign(s, 1, -1);
    EXPECT_EQ(std::string(adamsession_get_str(s, "pad_assign", "x")), "");
    EXPECT_EQ(adamsession_gamepad_effective_port(s, 0), 0);
    EXPECT_EQ(adamsession_gamepad_effective_port(s, 1), 1);
}

TEST_F(Gamepads, CaptureRecordsAPressInsteadOfActingAndBindsIt) {
    VirtualPad a;
    ASSERT_TRUE(a.attach("Pad A", 1));
    start();
    ASSERT_TRUE(wait_until([&] { return adamsession_gamepad_count(s) == 1; }));
    int code = -1;
    adamsession_gamepad_capture_begin(s);
    EXPECT_EQ(adamsession_gamepad_capture_poll(s, &code), 0);
    a.button(SDL_CONTROLLER_BUTTON_Y, true);
    ASSERT_TRUE(wait_until([&] { return adamsession_gamepad_capture_poll(s, &code) == 1; }));
    EXPECT_EQ(code, SDL_CONTROLLER_BUTTON_Y);
    a.button(SDL_CONTROLLER_BUTTON_Y, false);
    // Bound to controller 1's keypad 5, the same button then presses it.
    adamsession_binding_set_button(s, 5, code, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(word(0), 0x7F7F);
    a.button(SDL_CONTROLLER_BUTTON_Y, true);
    EXPECT_TRUE(wait_until([&] { return word(0) == 0x7F75; })) << std::hex << word(0);
    // A button bound to Reset Game posts it.
    adamsession_binding_set_button(s, ADAM_TARGET_RESET_GAME, SDL_CONTROLLER_BUTTON_GUIDE, nullptr, 0);
    a.button(SDL_CONTROLLER_BUTTON_GUIDE, true);
    int action = -1;
    EXPECT_TRUE(wait_until([&] { return adamsession_sysaction_take(s, &action) == 1; }));
    EXPECT_EQ(action, ADAM_SYSACTION_RESET_GAME);
}

TEST_F(Gamepads, ARawJoysticksHatMovesFromOneCodeToTheNext) {
    VirtualPad j;
    ASSERT_TRUE(j.attach("Stick", 3, false));
    start();
    ASSERT_TRUE(wait_until([&] { return adamsession_gamepad_count(s) == 1; }));
    EXPECT_EQ(last_event(), "Connected: Stick (controller 1)");
    adamsession_binding_set_button(s, 1, 192 + 0, nullptr, 0);  // Hat 0 Up: keypad 1
    adamsession_binding_set_button(s, 2, 192 + 1, nullptr, 0);  // Hat 0 Up-Right: keypad 2
    adamsession_binding_set_button(s, 16, 64 + 3, nullptr, 0);  // Button 3: Fire L
    j.hat(SDL_HAT_UP);
    EXPECT_TRUE(wait_until([&] { return word(0) == 0x7E71; })) << std::hex << word(0);  // Up and keypad 1
    j.hat(SDL_HAT_RIGHTUP);
    EXPECT_TRUE(wait_until([&] { return word(0) == 0x7C72; })) << std::hex << word(0);  // Up-Right, keypad 2
    j.hat(SDL_HAT_CENTERED);
    j.button(3, true);
    EXPECT_TRUE(wait_until([&] { return word(0) == 0x3F7F; })) << std::hex << word(0);
}

}  // namespace
