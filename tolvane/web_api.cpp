/*
 * Installs the page's JSON API on a cpp-httplib server; each handler calls into the Runtime. The
 * routes cover the drives, the EOS file lists, the image folder, the printer output, the log and
 * the link settings. Handlers check their inputs (the drive label from the path, a JSON object
 * body, the image-name rules) before touching the runtime. They answer through reply() and fail(),
 * so every response except a successful download is JSON and is not cached. Handlers hold a raw
 * pointer to the Runtime, which therefore must outlive the server; the Runtime's destructor stops
 * the server first.
 */
#include "web_api.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "image_folder.h"
#include "log_ring.h"
#include "runtime.h"

namespace tolvane {

namespace {

using json = nlohmann::json;
using httplib::Request;
using httplib::Response;

// The page gets at most the last 64 KiB of the printer file, together with the file's full size.
constexpr size_t kPrinterShownBytes = 64 * 1024;  // the page shows the newest part
// Log lines that do not fit in 48 KiB are left out, oldest first.
constexpr int kLogBytes = 48 * 1024;

void reply(Response& res, int status, const json& body) {
    res.status = status;
    // Names from the file system need not be UTF-8: never throw over them.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
    res.set_header("Cache-Control", "no-store");
}

void fail(Response& res, int status, const std::string& why) { reply(res, status, json{{"error", why}}); }

// The JSON body of a request, or null (and a 400 reply) when it is not an object.
bool body_object(const Request& req, Response& res, json& out) {
    // With exceptions turned off, text that is not valid JSON comes back as a discarded value
    // rather than throwing.
    out = json::parse(req.body, nullptr, false);
    if (out.is_discarded() || !out.is_object()) {
        fail(res, 400, "the request body must be a JSON object");
        return false;
    }
    return true;
}

bool text_field(const json& body, const char* key, std::string& out) {
    const auto it = body.find(key);
    // A missing key or a value that is not a string both give false; each caller writes its own
    // message.
    if (it == body.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Labels are matched exactly, case included, against kDriveKeys; the route's pattern already
// limits them to [A-Z0-9]+.
int drive_index(const std::string& label) {
    for (int d = 0; d < kDriveCount; ++d)
        if (label == kDriveKeys[d]) return d;
    return -1;
}

json drives_json(Runtime& rt) {
    json list = json::array();
    for (const DriveState& d : rt.drives()) {
        json one{{"drive", d.label}, {"kind", d.disk_drive ? "disk" : "data pack"}};
        if (d.image.empty()) {
            // An empty drive shows "image": null and leaves out blocks and read_only.
            one["image"] = nullptr;
        } else {
            one["image"] = d.image;
            one["blocks"] = d.blocks;
            one["read_only"] = d.read_only;
        }
        list.push_back(one);
    }
    return json{{"drives", list}, {"connected", rt.connected()}};
}

json images_json(Runtime& rt) {
    const std::array<DriveState, kDriveCount> drives = rt.drives();
    json list = json::array();
    for (const ImageInfo& i : rt.images().list()) {
        json one{{"name", i.name}, {"kind", image_kind_text(i.kind)}, {"bytes", i.bytes}, {"modified", i.modified}};
        one["drive"] = nullptr;
        for (const DriveState& d : drives)
            if (d.image == i.name) one["drive"] = d.label;
        list.push_back(one);
    }
    return json{{"images", list}};
}

// A name from a request: the image-name rules, or a 400.
bool name_ok(Response& res, const std::string& name) {
    std::string why;
    if (image_file_name_ok(name, why)) return true;
    // Only the first 80 characters of the name are echoed back in the message.
    fail(res, 400, "bad image name \"" + name.substr(0, 80) + "\": " + why);
    return false;
}

void get_drives(Runtime& rt, Response& res) { reply(res, 200, drives_json(rt)); }

void mount(Runtime& rt, const Request& req, Response& res) {
    const int drive = drive_index(req.matches[1]);
    // fail() returns void, so `return fail(...)` replies and leaves the handler in one statement.
    if (drive < 0) return fail(res, 404, "no drive called " + std::string(req.matches[1]));
    json body;
    std::string name, why;
    if (!body_object(req, res, body)) return;
    if (!text_field(body, "image", name)) return fail(res, 400, "give the image to mount as \"image\"");
    if (!name_ok(res, name)) return;
    // Checking here gives a 404 for a missing image, where rt.mount() would give a 409.
    if (!rt.images().exists(name)) return fail(res, 404, "there is no image called " + name + " in the SD folder");
    if (!rt.mount(drive, name, why)) return fail(res, 409, why);
    reply(res, 200, drives_json(rt));
}

void eject(Runtime& rt, const Request& req, Response& res) {
    const int drive = drive_index(req.matches[1]);
    if (drive < 0) return fail(res, 404, "no drive called " + std::string(req.matches[1]));
    std::string why;
    if (!rt.eject(drive, why)) return fail(res, 500, why);
    reply(res, 200, drives_json(rt));
}

json eos_date_json(const EosDate& d) {
    // An impossible month or day gives null. Otherwise the year counts from 1900, so a year of 85
    // becomes "1985-..".
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) return nullptr;
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1900 + d.year, d.month, d.day);
    return text;
}

// The files of the EOS directory on a drive's medium.
void get_files(Runtime& rt, const Request& req, Response& res) {
    const int drive = drive_index(req.matches[1]);
    if (drive < 0) return fail(res, 404, "no drive called " + std::string(req.matches[1]));
    std::string image, why;
    EosDirectory dir;
    bool no_medium = false;
    const bool ok = rt.read_directory(drive, image, dir, no_medium, why);
    // Only an empty drive is an error. A medium without an EOS directory still answers 200, with
    // "directory": false and the reason in "why".
    if (no_medium) return fail(res, 409, why);
    json out{{"drive", kDriveKeys[drive]}, {"image", image}, {"directory", ok}};
    json files = json::array();
    if (ok) {
        for (const EosEntry& e : dir.entries) {
            // Entries marked deleted are not listed.
            if (e.attributes & kEosDeleted) continue;
            files.push_back({{"name", e.name},
                             {"bytes", eos_file_bytes(e)},
                             {"blocks", e.allocated},
                             {"date", eos_date_json(e.date)},
                             {"locked", (e.attributes & kEosLocked) != 0}});
        }
        out["volume"] = dir.volume.name;
        out["free_blocks"] = dir.end.allocated;
    } else {
        out["why"] = why;
    }
    out["files"] = files;
    reply(res, 200, out);
}

void get_images(Runtime& rt, Response& res) { reply(res, 200, images_json(rt)); }

void create(Runtime& rt, const Request& req, Response& res) {
    json body;
    std::string name, why;
    if (!body_object(req, res, body)) return;
    if (!text_field(body, "name", name)) return fail(res, 400, "give the new image's name as \"name\"");
    if (!name_ok(res, name)) return;
    // An existing name is refused, so create never overwrites an image.
    if (rt.images().exists(name)) return fail(res, 409, "an image called " + name + " already exists");
    if (!rt.images().create_blank(name, why)) return fail(res, 500, why);
    rt.log().add("created blank %s", name.c_str());
    reply(res, 201, images_json(rt));
}

void upload(Runtime& rt, const Request& req, Response& res) {
    // The name comes from the query string, because the body is the raw image.
    const std::string name = req.get_param_value("name");
    std::string why;
    if (!name_ok(res, name)) return;
    if (rt.images().exists(name)) return fail(res, 409, "an image called " + name + " already exists");
    // The size is checked before anything is stored.
    if (req.body.size() > kMaxImageBytes) return fail(res, 413, "an image may be at most 32 MiB");
    if (!rt.images().store(name, req.body, why)) return fail(res, 400, why);
    rt.log().add("uploaded %s (%zu bytes)", name.c_str(), req.body.size());
    reply(res, 201, images_json(rt));
}

void download(Runtime& rt, const Request& req, Response& res) {
    const std::string name = req.matches[1];
    std::string data, why;
    if (!name_ok(res, name)) return;
    if (!rt.images().read(name, data, why)) return fail(res, 404, why);
    res.set_content(std::move(data), "application/octet-stream");
    std::string shown = name;  // a quote would end the header's value
    for (char& c : shown)
        if (c == '"' || c == '\\') c = '_';
    res.set_header("Content-Disposition", "attachment; filename=\"" + shown + "\"");
}

void remove(Runtime& rt, const Request& req, Response& res) {
    const std::string name = req.matches[1];
    std::string why;
    if (!name_ok(res, name)) return;
    const int holder = rt.drive_holding(name);
    // An image held by a drive is refused with 409 before its existence is even checked.
    if (holder >= 0) return fail(res, 409, name + " is in " + kDriveKeys[holder] + ": eject it first");
    if (!rt.images().exists(name)) return fail(res, 404, "there is no image called " + name);
    if (!rt.images().remove(name, why)) return fail(res, 500, why);
    rt.log().add("deleted %s", name.c_str());
    reply(res, 200, images_json(rt));
}

void get_printer(Runtime& rt, Response& res) {
    uint64_t total = 0;
    const std::string tail = rt.printer_output().tail(kPrinterShownBytes, total);
    // "truncated" is true when only part of the file is shown: 100 000 bytes in total with 65 536
    // shown gives true.
    reply(res, 200, json{{"text", printer_text_utf8(tail)}, {"bytes", total}, {"truncated", total > tail.size()}});
}

void printer_download(Runtime& rt, Response& res) {
    std::string data, why;
    rt.printer_output().read_all(data, why);
    // The raw bytes are sent unconverted, labelled as Latin-1, unlike the UTF-8 text of
    // get_printer(); a missing file downloads as empty text.
    res.set_content(std::move(data), "text/plain; charset=iso-8859-1");
    res.set_header("Content-Disposition", "attachment; filename=\"printer.txt\"");
}

void printer_clear(Runtime& rt, Response& res) {
    std::string why;
    if (!rt.printer_output().clear(why)) return fail(res, 500, why);
    rt.log().add("printer output cleared");
    // After clearing, the reply is the printer view itself, now empty.
    get_printer(rt, res);
}

void get_log(Runtime& rt, Response& res) {
    std::vector<char> buf(kLogBytes);
    rt.log().copy_recent(buf.data(), kLogBytes);
    json lines = json::array();
    // copy_recent() always terminates the buffer, so the view ends at its NUL.
    std::string_view text(buf.data());
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        // Text is split at line ends: "a\nb\n" gives ["a", "b"]. The final newline leaves nothing
        // over, so no empty line is added.
        lines.push_back(std::string(text.substr(0, eol)));
        if (eol == std::string_view::npos) break;
        text.remove_prefix(eol + 1);
    }
    reply(res, 200, json{{"lines", lines}});
}

json link_json(Runtime& rt) {
    const LinkState l = rt.link();
    return json{{"host", l.host},
                {"port", l.port},
                {"endpoint", l.endpoint},
                {"set_by_emulator", l.set_by_emulator},
                {"connected", l.connected}};
}

void set_link(Runtime& rt, const Request& req, Response& res) {
    json body;
    std::string host, why;
    if (!body_object(req, res, body)) return;
    const auto port = body.find("port");
    // The port must be a JSON integer; a string such as "65214" is refused.
    if (!text_field(body, "host", host) || port == body.end() || !port->is_number_integer())
        return fail(res, 400, "give \"host\" (text) and \"port\" (number)");
    const long long p = port->get<long long>();
    // The range is checked on the long long before narrowing to int, so a huge value cannot wrap
    // into range.
    if (p < 1 || p > 65535) return fail(res, 400, "the port must be 1-65535");
    bool moved = false;
    if (!rt.set_link(host, static_cast<int>(p), moved, why)) return fail(res, 400, why);
    json out = link_json(rt);
    // "moved" tells whether the live connection was restarted at the new endpoint.
    out["moved"] = moved;
    reply(res, 200, out);
}

}  // namespace

void web_api_install(httplib::Server& s, Runtime& rt) {
    // Every lambda captures this pointer, not a copy of the Runtime.
    Runtime* r = &rt;
    s.Get("/api/drives", [r](const Request&, Response& res) { get_drives(*r, res); });
    s.Post(R"(/api/drives/([A-Z0-9]+)/mount)", [r](const Request& req, Response& res) { mount(*r, req, res); });
    s.Post(R"(/api/drives/([A-Z0-9]+)/eject)", [r](const Request& req, Response& res) { eject(*r, req, res); });
    s.Get(R"(/api/drives/([A-Z0-9]+)/files)", [r](const Request& req, Response& res) { get_files(*r, req, res); });
    s.Get("/api/images", [r](const Request&, Response& res) { get_images(*r, res); });
    s.Post("/api/images/create", [r](const Request& req, Response& res) { create(*r, req, res); });
    s.Post("/api/images/upload", [r](const Request& req, Response& res) { upload(*r, req, res); });
    // Any image name may follow the prefix; name_ok() in the handler applies the naming rules.
    s.Get(R"(/api/images/(.+))", [r](const Request& req, Response& res) { download(*r, req, res); });
    s.Delete(R"(/api/images/(.+))", [r](const Request& req, Response& res) { remove(*r, req, res); });
    s.Get("/api/printer", [r](const Request&, Response& res) { get_printer(*r, res); });
    s.Get("/api/printer/download", [r](const Request&, Response& res) { printer_download(*r, res); });
    s.Post("/api/printer/clear", [r](const Request&, Response& res) { printer_clear(*r, res); });
    s.Get("/api/log", [r](const Request&, Response& res) { get_log(*r, res); });
    s.Get("/api/link", [r](const Request&, Response& res) { reply(res, 200, link_json(*r)); });
    s.Post("/api/link", [r](const Request& req, Response& res) { set_link(*r, req, res); });
}

}  // namespace tolvane
