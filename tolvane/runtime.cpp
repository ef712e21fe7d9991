#include "runtime.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tolvane {

namespace {

bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Runtime::Runtime(const RuntimePaths& paths, const Config& config, LogRing& log)
    : paths_(paths), config_(config), log_(log), responder_(drives_, log) {}

Runtime::~Runtime() {
    if (client_) client_->stop();  // before the drives and the responder go
    client_.reset();
}

std::unique_ptr<Runtime> Runtime::start(const RuntimePaths& paths, LogRing& log, std::string& error) {
    ConfigResult loaded = config_load(paths.config_path.c_str());
    if (!loaded.error.empty()) {
        error = loaded.error;
        if (error.find(paths.config_path) == std::string::npos) error += " in " + paths.config_path;
        return nullptr;
    }
    for (const std::string& w : loaded.warnings) log.add("%s", w.c_str());
    if (paths.boip_port > 0) {
        loaded.config.host = paths.boip_host.empty() ? "127.0.0.1" : paths.boip_host;
        loaded.config.port = paths.boip_port;
    }
    if (paths.sd_dir.empty()) {
        error = "no SD folder given";
        return nullptr;
    }
    if (!is_folder(paths.sd_dir)) {
        error = "SD folder " + paths.sd_dir + " does not exist";
        return nullptr;
    }

    std::unique_ptr<Runtime> rt(new Runtime(paths, loaded.config, log));
    rt->mount_images();
    log.add("starting: BoIP %s:%d, SD folder %s, web page port %d", rt->config_.host.c_str(), rt->config_.port,
            paths.sd_dir.c_str(), paths.webui_port);
    rt->client_ = std::make_unique<BoipClient>(rt->config_.host, rt->config_.port, rt->responder_, log);
    if (!rt->client_->start(error)) {
        rt->client_.reset();
        return nullptr;
    }
    return rt;
}

void Runtime::mount_images() {
    for (int d = 0; d < kDriveCount; ++d) {
        BlockDrive& drive = *drives_[d];
        const std::string& name = config_.images[d];
        if (name.empty()) {
            log_.add("%s: no media", drive.label());
            continue;
        }
        std::string why;
        if (!drive.mount(paths_.sd_dir, name, why)) {
            log_.add("%s: cannot mount %s: %s; no media", drive.label(), name.c_str(), why.c_str());
            continue;
        }
        log_.add("%s: mounted %s (%u blocks%s%s)", drive.label(), name.c_str(), drive.block_count(),
                 drive.read_only() ? ", read-only" : "", drive.partial_tail() ? ", trailing partial block unused" : "");
    }
}

}  // namespace tolvane
