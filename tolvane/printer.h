// The printer (AdamNet device 2). EOS asks for its status (REQ_PR_STAT) and
// sends it characters (PR_CH: one, PR_BUFF: up to 1 024 at a time); every
// byte is appended as it came to printer.txt in the peripheral's data
// folder, so page breaks (0Ch) and line ends (0Dh 0Ah) stay in the text. The
// printer never has anything to send: a receive request is refused.
//
// PrinterOutput is the file and is shared with the web page (read the end,
// clear); appends and clears are serialised by its own lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "char_device.h"
#include "log_ring.h"

namespace tolvane {

// The printer's bytes as UTF-8 text for the page: printable ASCII, TAB,
// CR, LF and FF (page break) as they are, bytes A0h-FFh as Latin-1, any
// other byte as U+FFFD.
std::string printer_text_utf8(std::string_view raw);

class PrinterOutput {
public:
    explicit PrinterOutput(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    bool append(const uint8_t* data, size_t count, std::string& why);
    // The last `max_bytes` bytes (all when smaller) and the file's size.
    std::string tail(size_t max_bytes, uint64_t& total) const;
    bool read_all(std::string& out, std::string& why) const;
    bool clear(std::string& why);

private:
    mutable std::mutex lock_;
    std::string path_;
};

class Printer final : public CharDevice {
public:
    Printer(PrinterOutput& output, LogRing& log) : output_(output), log_(log) {}
    const char* label() const override { return "printer"; }
    void status(uint8_t out[4]) override;
    bool write(const uint8_t* data, size_t count) override;
    bool can_send() override { return false; }
    size_t send(uint8_t*, size_t) override { return 0; }

private:
    PrinterOutput& output_;
    LogRing& log_;
    bool failing_ = false;  // one log line per run of failures
};

}  // namespace tolvane
