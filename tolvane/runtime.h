// One running peripheral: the configuration it was started with, its five
// drives with their mounted images, the AdamNet responder and the BoIP
// client thread. Built by start(), torn down by its destructor.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "adamnet_responder.h"
#include "block_drive.h"
#include "boip_client.h"
#include "config.h"
#include "log_ring.h"

namespace tolvane {

struct RuntimePaths {
    std::string tolvane_dir;
    std::string config_path;
    std::string sd_dir;
    std::string data_dir;
    int webui_port = 0;
    // The emulator's BoIP listener when the emulator says where it is; port 0
    // takes the configuration file's [BOIP] host and port.
    std::string boip_host;
    int boip_port = 0;
};

class Runtime {
public:
    // Null with the reason in `error` when the runtime cannot run.
    static std::unique_ptr<Runtime> start(const RuntimePaths& paths, LogRing& log, std::string& error);
    ~Runtime();

    const Config& config() const { return config_; }
    const RuntimePaths& paths() const { return paths_; }
    bool connected() const { return client_ && client_->connected(); }

private:
    Runtime(const RuntimePaths& paths, const Config& config, LogRing& log);
    void mount_images();

    RuntimePaths paths_;
    Config config_;
    LogRing& log_;
    BlockDrive d1_{"D1"}, d2_{"D2"}, d3_{"D3"}, d4_{"D4"}, tape_{"TAPE"};
    std::array<BlockDrive*, kDriveCount> drives_{&d1_, &d2_, &d3_, &d4_, &tape_};
    AdamNetResponder responder_;
    std::unique_ptr<BoipClient> client_;
};

}  // namespace tolvane
