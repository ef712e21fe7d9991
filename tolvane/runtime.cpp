/*
 * Builds and runs one peripheral. start() checks the configuration and the SD folder, constructs
 * the Runtime, mounts the configured images, starts the BoIP client and then, if asked, the web
 * server. Control calls take control_lock_, so that media changes and replacement of the client
 * happen one at a time. change_medium() also takes the responder's lock around the drive change
 * itself, so AdamNet traffic never sees a half-changed drive. Each change is then written to the
 * configuration store and undone if that write fails. The destructor stops the web server before
 * the client, because page requests reach into the drives and the client.
 */
#include "runtime.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "web_server.h"

namespace tolvane {

namespace {

bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A fresh secret for each start: the web page carries it, other sites cannot
// read it.
std::string new_token() {
    std::random_device rd;
    char buf[33];
    // Four 32-bit random values, written as 8 hex digits each, fill 32 characters; each snprintf
    // writes a NUL that the next one overwrites, and the last NUL lands in buf[32].
    for (int i = 0; i < 4; ++i) std::snprintf(buf + 8 * i, 9, "%08x", static_cast<unsigned>(rd()));
    return buf;
}

}  // namespace

Runtime::Runtime(const RuntimePaths& paths, const Config& config, LogRing& log)
    : paths_(paths),
      config_(config),
      log_(log),
      printer_output_((paths.data_dir.empty() ? paths.tolvane_dir : paths.data_dir) + "/" + kPrinterFileName),
      printer_(printer_output_, log),
      images_(paths.sd_dir),
      config_store_(paths.config_path),
      responder_(drives_, log),
      token_(new_token()) {
    // The responder reaches the printer at node 2 and the clock at kClockNode; the drives were
    // already passed to the responder as drives_ in the initialiser list.
    responder_.attach(2, &printer_);
    responder_.attach(kClockNode, &clock_);
}

Runtime::~Runtime() {
    if (web_) web_->stop();  // no request may reach what goes next
    web_.reset();
    // The lock keeps set_link() from replacing the client while it is being stopped.
    std::lock_guard<std::mutex> guard(control_lock_);
    if (client_) client_->stop();  // before the drives and the responder go
    client_.reset();
}

std::unique_ptr<Runtime> Runtime::start(const RuntimePaths& paths, LogRing& log, std::string& error) {
    ConfigResult loaded = config_load(paths.config_path.c_str());
    if (!loaded.error.empty()) {
        error = loaded.error;
        // The path is added only when the loader's message does not already name it.
        if (error.find(paths.config_path) == std::string::npos) error += " in " + paths.config_path;
        return nullptr;
    }
    // Warnings are logged but do not stop the start.
    for (const std::string& w : loaded.warnings) log.add("%s", w.c_str());
    // The emulator's endpoint, when given, is taken by start_client(); the
    // configuration keeps the file's [BOIP] values for the page.
    if (paths.sd_dir.empty()) {
        error = "no SD folder given";
        return nullptr;
    }
    if (!is_folder(paths.sd_dir)) {
        error = "SD folder " + paths.sd_dir + " does not exist";
        return nullptr;
    }

    // A plain new is used because the constructor is private and make_unique cannot reach it.
    std::unique_ptr<Runtime> rt(new Runtime(paths, loaded.config, log));
    rt->mount_images();
    // start_client() leaves its reason in `error`; the half-built runtime is destroyed on return.
    if (!rt->start_client(error)) return nullptr;
    if (paths.webui_port > 0) {
        auto web = std::make_unique<WebServer>(*rt);
        std::string why;
        if (web->start(paths.webui_port, why)) {
            rt->web_ = std::move(web);
            log.add("web page at %s", rt->web_url().c_str());
        } else {
            // A web server that cannot start is logged and the runtime runs on without a page, so
            // start() still succeeds.
            log.add("web page: cannot listen on 127.0.0.1:%d (%s); running without it", paths.webui_port, why.c_str());
        }
    }
    return rt;
}

bool Runtime::start_client(std::string& error) {
    std::lock_guard<std::mutex> guard(control_lock_);
    std::string host = config_.host;
    int port = config_.port;
    if (paths_.boip_port > 0) {
        // An endpoint given by the emulator replaces the file's [BOIP] values; an empty host means
        // 127.0.0.1.
        host = paths_.boip_host.empty() ? "127.0.0.1" : paths_.boip_host;
        port = paths_.boip_port;
    }
    log_.add("starting: BoIP %s:%d, SD folder %s, web page port %d", host.c_str(), port, paths_.sd_dir.c_str(),
             paths_.webui_port);
    client_ = std::make_unique<BoipClient>(host, port, responder_, log_);
    if (!client_->start(error)) {
        // Resetting the client lets connected() and link() report a missing client as not
        // connected.
        client_.reset();
        return false;
    }
    return true;
}

bool Runtime::connected() const {
    std::lock_guard<std::mutex> guard(control_lock_);
    return client_ && client_->connected();
}

std::string Runtime::web_url() const {
    // web_ is set only after the server started, so an empty address means no page is served.
    if (!web_) return {};
    return "http://127.0.0.1:" + std::to_string(paths_.webui_port) + "/";
}

void Runtime::mount_images() {
    for (int d = 0; d < kDriveCount; ++d) {
        BlockDrive& drive = *drives_[d];
        const std::string& name = config_.images[d];
        // An image that is not configured, or that cannot be mounted, leaves its drive empty and
        // start goes on with the next drive.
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

std::array<DriveState, kDriveCount> Runtime::drives() {
    std::array<DriveState, kDriveCount> out;
    // Under the responder's lock the snapshot cannot mix states from the middle of an AdamNet
    // message.
    std::lock_guard<std::mutex> guard(responder_.lock());
    for (int d = 0; d < kDriveCount; ++d) {
        const BlockDrive& drive = *drives_[d];
        out[d].label = drive.label();
        // Only the last drive, TAPE, is not a disk drive.
        out[d].disk_drive = d < kDriveCount - 1;
        out[d].image = drive.image();
        out[d].blocks = drive.block_count();
        out[d].read_only = drive.read_only();
    }
    return out;
}

bool Runtime::read_directory(int drive, std::string& image, EosDirectory& out, bool& no_medium, std::string& why) {
    no_medium = false;
    if (drive < 0 || drive >= kDriveCount) {
        why = "no such drive";
        return false;
    }
    std::lock_guard<std::mutex> guard(responder_.lock());
    const BlockDrive& bd = *drives_[drive];
    image = bd.image();
    if (!bd.has_media()) {
        no_medium = true;
        why = std::string(bd.label()) + " holds no medium";
        return false;
    }
    // Blocks are read through the drive under the responder's lock, so the listing matches what
    // the ADAM would read at this moment.
    return eos_read_directory(
        bd.block_count(), [&bd](uint32_t block, uint8_t* data) { return bd.read_block(block, data); }, out, why);
}

int Runtime::drive_holding(const std::string& name) {
    std::lock_guard<std::mutex> guard(responder_.lock());
    // The has_media() test means an empty drive never matches, whatever its image() returns.
    for (int d = 0; d < kDriveCount; ++d)
        if (drives_[d]->has_media() && drives_[d]->image() == name) return d;
    return -1;
}

bool Runtime::change_medium(int drive, const std::string& name, std::string& why) {
    if (drive < 0 || drive >= kDriveCount) {
        why = "no such drive";
        return false;
    }
    BlockDrive& bd = *drives_[drive];
    // The old image name is kept so the old medium can be put back if the mount or the
    // configuration write fails.
    const std::string before = bd.image();
    {
        std::lock_guard<std::mutex> guard(responder_.lock());
        if (name.empty()) {
            bd.unmount();
        } else if (!bd.mount(paths_.sd_dir, name, why)) {
            why = "cannot mount " + name + ": " + why;
            std::string ignored;
            // The old medium is put back on a best-effort basis; if that fails as well, the drive
            // stays empty and the reason is dropped.
            if (!before.empty()) bd.mount(paths_.sd_dir, before, ignored);  // the old medium stays in
            return false;
        }
        responder_.forget_selection(drive);
    }
    // The configuration is written outside the responder's lock. If the write fails, the drive
    // gets its previous medium back and `why` keeps the store's reason.
    if (!config_store_.set("DRIVES", kDriveKeys[drive], name, why)) {
        std::lock_guard<std::mutex> guard(responder_.lock());
        std::string ignored;
        if (before.empty()) bd.unmount();
        else bd.mount(paths_.sd_dir, before, ignored);
        responder_.forget_selection(drive);
        return false;
    }
    if (name.empty()) log_.add("%s: ejected %s", bd.label(), before.c_str());
    else log_.add("%s: mounted %s (%u blocks%s)", bd.label(), name.c_str(), bd.block_count(),
                  bd.read_only() ? ", read-only" : "");
    return true;
}

bool Runtime::mount(int drive, const std::string& name, std::string& why) {
    std::lock_guard<std::mutex> guard(control_lock_);
    if (!image_file_name_ok(name, why)) return false;
    if (!images_.exists(name)) {
        why = "there is no image called " + name + " in the SD folder";
        return false;
    }
    // An image may be in only one drive at a time; mounting it again in the drive that already
    // holds it is allowed and reopens the file.
    const int holder = drive_holding(name);
    if (holder >= 0 && holder != drive) {
        why = name + " is already in " + kDriveKeys[holder];
        return false;
    }
    return change_medium(drive, name, why);
}

bool Runtime::eject(int drive, std::string& why) {
    std::lock_guard<std::mutex> guard(control_lock_);
    return change_medium(drive, "", why);
}

int Runtime::insert(const std::string& name, bool boot, std::string& why) {
    std::lock_guard<std::mutex> guard(control_lock_);
    ImageKind kind;
    if (!image_file_name_ok(name, why) || !image_kind_of(name, kind)) return -1;
    // TAPE is the last drive index; indexes 0 to tape - 1 are D1-D4.
    const int tape = kDriveCount - 1;
    int target = -1;
    const int holder = drive_holding(name);
    // Choice order: a data pack always goes to TAPE; a disk with boot goes to D1; an image already
    // mounted stays in its drive; any other image goes to the first empty disk drive. For example,
    // with D1 full and D2 empty, a new disk goes to D2.
    if (kind == ImageKind::data_pack) {
        target = tape;
    } else if (boot) {
        target = 0;
    } else if (holder >= 0) {
        target = holder;
    } else {
        // drives() takes the responder's lock, which is a different mutex from control_lock_, held
        // here.
        const std::array<DriveState, kDriveCount> now = drives();
        for (int d = 0; d < tape && target < 0; ++d)
            if (now[d].image.empty()) target = d;
        if (target < 0) {
            why = "all four disk drives hold a disk";
            return -1;
        }
    }
    // Before going elsewhere, the image is ejected from the drive it was in; with boot, a disk
    // held in D3 leaves D3 and then goes into D1.
    if (holder >= 0 && holder != target && !change_medium(holder, "", why)) return -1;
    // Mounted again even when it is there already: the file may just have
    // been replaced by a new copy.
    if (!change_medium(target, name, why)) return -1;
    // For a booted data pack, D1 is emptied after TAPE is filled, so that the ADAM starts from the
    // tape.
    if (boot && kind == ImageKind::data_pack && !drives()[0].image.empty() && !change_medium(0, "", why)) return -1;
    return target;
}

LinkState Runtime::link() {
    std::lock_guard<std::mutex> guard(control_lock_);
    LinkState s;
    s.host = config_.host;
    s.port = config_.port;
    s.set_by_emulator = paths_.boip_port > 0;
    // The endpoint is the one the client actually uses: the emulator's when it gave a port,
    // otherwise the file's.
    s.endpoint = s.set_by_emulator ? (paths_.boip_host.empty() ? "127.0.0.1" : paths_.boip_host) + ":" +
                                         std::to_string(paths_.boip_port)
                                   : config_.host + ":" + std::to_string(config_.port);
    s.connected = client_ && client_->connected();
    return s;
}

bool Runtime::set_link(const std::string& host, int port, bool& moved, std::string& why) {
    moved = false;
    // The same rules as the configuration file's.
    const ConfigResult checked =
        config_parse("[BOIP]\nhost = " + host + "\nport = " + std::to_string(port) + "\n");
    if (!checked.error.empty() || host.find_first_of("\r\n") != std::string::npos) {
        why = checked.error.empty() ? "bad host" : checked.error;
        return false;
    }
    // The lock is taken only after validation, so bad input never waits on a media change.
    std::lock_guard<std::mutex> guard(control_lock_);
    // Both values are stored even when unchanged; a failure part-way returns the store's reason.
    if (!config_store_.set("BOIP", "host", checked.config.host, why) ||
        !config_store_.set("BOIP", "port", std::to_string(checked.config.port), why))
        return false;
    const bool changed = checked.config.host != config_.host || checked.config.port != config_.port;
    config_.host = checked.config.host;
    config_.port = checked.config.port;
    log_.add("link settings saved: %s:%d", config_.host.c_str(), config_.port);
    // The client is left alone when nothing changed, or when the emulator's endpoint overrides the
    // file.
    if (!changed || paths_.boip_port > 0) return true;
    // The old client is stopped before the new one is created, so there are never two connections
    // at once. If the new client fails, client_ stays null and the page shows the link as not
    // connected.
    if (client_) client_->stop();
    client_ = std::make_unique<BoipClient>(config_.host, config_.port, responder_, log_);
    if (!client_->start(why)) {
        client_.reset();
        log_.add("cannot restart the BoIP connection: %s", why.c_str());
        return false;
    }
    moved = true;
    return true;
}

}  // namespace tolvane
