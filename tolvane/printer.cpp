/*
 * Keeps the printer's output file and turns its bytes into text for the page. Each message from
 * the ADAM goes through Printer::write() to PrinterOutput::append(), which opens the file, appends
 * the message and closes it again. The page reads the newest part of the file through tail(),
 * downloads all of it through read_all(), or empties it through clear(). PrinterOutput's mutex
 * serialises append, tail and clear, so a read or a clear never lands in the middle of a message.
 */
#include "printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config_store.h"

namespace tolvane {

std::string printer_text_utf8(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (const char ch : raw) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Printable ASCII and the four layout controls are copied as they are, so page breaks and
        // line ends survive into the page's text.
        if ((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
            out += ch;
        } else if (c >= 0xA0) {
            // Bytes A0h-FFh are Latin-1 and become two UTF-8 bytes: for E9h, 0xC0 | (0xE9 >> 6) =
            // C3h and 0x80 | (0xE9 & 0x3F) = A9h.
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Other control bytes, 7Fh and 80h-9Fh have no printable form and become U+FFFD.
            out += "\xEF\xBF\xBD";
        }
    }
    return out;
}

bool PrinterOutput::append(const uint8_t* data, size_t count, std::string& why) {
    std::lock_guard<std::mutex> guard(lock_);
    // O_NOFOLLOW refuses a symbolic link at the path. Opening the file for each message means
    // every message goes to whatever file is at the path at that moment.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    // One write per message: O_APPEND keeps it whole at the end.
    size_t done = 0;
    int err = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, data + done, count - done);
        // A write interrupted by a signal is retried rather than treated as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero-byte write counts as EIO, so the loop cannot spin forever.
            err = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // An error from close() is reported only when the writes themselves succeeded, so the first
    // error is the one that is kept.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) why = std::strerror(err);
    return err == 0;
}

std::string PrinterOutput::tail(size_t max_bytes, uint64_t& total) const {
    std::lock_guard<std::mutex> guard(lock_);
    total = 0;
    // O_NONBLOCK keeps the open from hanging on a FIFO placed at the path. The S_ISREG check below
    // then ignores anything that is not a regular file.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat st {};
    std::string out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        total = static_cast<uint64_t>(st.st_size);
        // With a 100 000-byte file and a max_bytes of 65 536, reading starts at byte 34 464 and
        // returns the last 65 536 bytes.
        const uint64_t from = total > max_bytes ? total - max_bytes : 0;
        out.resize(static_cast<size_t>(total - from));
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(from + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // If the file shrank during the read, the text is cut to what was actually read.
        out.resize(done);
    }
    ::close(fd);
    return out;
}

bool PrinterOutput::read_all(std::string& out, std::string& why) const {
    uint64_t total = 0;
    // A max_bytes of SIZE_MAX makes tail() start at byte 0, so the whole file is read; a missing
    // file gives empty text.
    out = tail(SIZE_MAX, total);
    why.clear();
    return true;
}

bool PrinterOutput::clear(std::string& why) {
    std::lock_guard<std::mutex> guard(lock_);
    // The lock keeps an append from landing between the old file and the new empty one.
    return write_file_atomically(path_, "", why);
}

void Printer::status(uint8_t out[4]) {
    // The size is sent low byte first: 00h, 04h is 0400h, which is 1 024.
    out[0] = 0x00;  // messages of up to 1 024 bytes (PR_BUFF's largest)
    out[1] = 0x04;
    out[2] = 0x01;  // character device
    out[3] = 0x00;  // ready
}

bool Printer::write(const uint8_t* data, size_t count) {
    std::string why;
    if (!output_.append(data, count, why)) {
        // Only the first failure of a run is logged; any later success resets failing_, so the
        // next failure is logged again.
        if (!failing_) log_.add("printer: cannot write %s: %s", output_.path().c_str(), why.c_str());
        failing_ = true;
        return false;
    }
    failing_ = false;
    return true;
}

}  // namespace tolvane
