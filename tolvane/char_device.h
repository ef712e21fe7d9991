// An AdamNet character device served by the responder (the printer, the
// clock): the responder does the message framing, the device only the
// meaning. Called on the connection thread with the responder's lock held.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane {

class CharDevice {
public:
    virtual ~CharDevice() = default;
    virtual const char* label() const = 0;
    // The four status bytes: maximum message length (low, high), device
    // type (1 = character device), device status (0 = ready).
    virtual void status(uint8_t out[4]) = 0;
    virtual void reset() {}
    // Data sent to the device; false refuses it (0xCN).
    virtual bool write(const uint8_t* data, size_t count) = 0;
    // Whether a receive request is acknowledged (the device has something
    // to send); otherwise it is refused and the emulator tries again.
    virtual bool can_send() = 0;
    // Fills `out` (room for `room` bytes) with what the device sends after a
    // clear to send; returns the count, 0 when it has nothing after all.
    virtual size_t send(uint8_t* out, size_t room) = 0;
};

}  // namespace tolvane
