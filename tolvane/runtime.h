// One running peripheral: the configuration it was started with, its five
// drives with their mounted images, the printer and the clock, the AdamNet
// responder, the BoIP client thread and the web page. Built by start(), torn
// down by its destructor (web page first, then the connection).
//
// The control calls below are what the web page and the emulator's window
// use; they are thread-safe. A change of media takes the responder's lock, so
// the next AdamNet message sees the new medium, and is written to the
// configuration file at once (atomically), so it survives a restart.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "adamnet_responder.h"
#include "block_drive.h"
#include "boip_client.h"
#include "clock_device.h"
#include "config.h"
#include "config_store.h"
#include "eos_format.h"
#include "image_folder.h"
#include "log_ring.h"
#include "printer.h"

namespace tolvane {

class WebServer;

struct RuntimePaths {
    std::string tolvane_dir;
    std::string config_path;
    std::string sd_dir;
    std::string data_dir;
    int webui_port = 0;  // 0: no web page
    // The emulator's BoIP listener when the emulator says where it is; port 0
    // takes the configuration file's [BOIP] host and port.
    std::string boip_host;
    int boip_port = 0;
};

struct DriveState {
    const char* label = "";
    bool disk_drive = true;  // D1-D4; false for TAPE
    std::string image;       // empty: no media
    uint32_t blocks = 0;
    bool read_only = false;
};

struct LinkState {
    std::string host;  // as in the configuration file
    int port = 0;
    std::string endpoint;     // where the connection actually goes
    bool set_by_emulator = false;
    bool connected = false;
};

constexpr const char* kPrinterFileName = "printer.txt";

class Runtime {
public:
    // Null with the reason in `error` when the runtime cannot run.
    static std::unique_ptr<Runtime> start(const RuntimePaths& paths, LogRing& log, std::string& error);
    ~Runtime();

    const RuntimePaths& paths() const { return paths_; }
    bool connected() const;
    LogRing& log() { return log_; }
    ImageFolder& images() { return images_; }
    PrinterOutput& printer_output() { return printer_output_; }
    // The web page's address, or empty when it is not served.
    std::string web_url() const;
    const std::string& web_token() const { return token_; }

    std::array<DriveState, kDriveCount> drives();
    // The drive holding `name`, or -1.
    int drive_holding(const std::string& name);
    bool mount(int drive, const std::string& name, std::string& why);
    bool eject(int drive, std::string& why);
    // An image just put into the SD folder goes into a drive: a disk into D1
    // when it is empty, else the first empty disk drive; a data pack into
    // TAPE. With `boot` a disk goes into D1 whatever it held, and a data pack
    // into TAPE with D1 emptied, so that the ADAM boots it. An image already
    // in a drive is opened again there. Returns the drive, or -1 with `why`.
    int insert(const std::string& name, bool boot, std::string& why);
    // The EOS directory of the medium in `drive`, read the way the ADAM would
    // read it now (under the responder's lock). False with `why` when the
    // drive is empty (`no_medium` set) or its medium has no EOS directory.
    bool read_directory(int drive, std::string& image, EosDirectory& out, bool& no_medium, std::string& why);

    LinkState link();
    // Stores [BOIP] host and port; when the emulator did not set the
    // endpoint itself, the connection moves there at once (`moved`).
    bool set_link(const std::string& host, int port, bool& moved, std::string& why);

private:
    Runtime(const RuntimePaths& paths, const Config& config, LogRing& log);
    void mount_images();
    bool start_client(std::string& error);
    // Changes a drive's medium under the responder's lock and records it in
    // the configuration; the old medium comes back if that cannot be written.
    bool change_medium(int drive, const std::string& name, std::string& why);

    RuntimePaths paths_;
    Config config_;
    LogRing& log_;
    BlockDrive d1_{"D1"}, d2_{"D2"}, d3_{"D3"}, d4_{"D4"}, tape_{"TAPE"};
    std::array<BlockDrive*, kDriveCount> drives_{&d1_, &d2_, &d3_, &d4_, &tape_};
    PrinterOutput printer_output_;
    Printer printer_;
    ClockDevice clock_;
    ImageFolder images_;
    ConfigStore config_store_;
    AdamNetResponder responder_;
    mutable std::mutex control_lock_;  // media changes and the client's replacement, one at a time
    std::unique_ptr<BoipClient> client_;
    std::string token_;
    std::unique_ptr<WebServer> web_;
};

}  // namespace tolvane
