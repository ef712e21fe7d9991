// The web page's API over HTTP against a running peripheral: every refusal
// (foreign Host, missing token, other sites, names that lead out of the SD
// folder, deleting a mounted image), and changes that the emulator's next
// AdamNet request sees at once and that the configuration file keeps.
#include <gtest/gtest.h>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <thread>

#include "config.h"
#include "eos_format.h"
#include "log_ring.h"
#include "tolvane_desktop.h"
#include "tolvane_fixture.h"

using namespace tolvane_test;
using json = nlohmann::json;

namespace {

// Members initialise in declaration order, so port must stay above http, whose client is built
// from it; server must exist before SetUp writes its port into the configuration.
class WebApi : public ::testing::Test {
protected:
    // The order matters: images and configuration exist before the runtime starts, the scripted
    // emulator accepts the runtime's connection, and the page is fetched last because change
    // requests need the token it carries.
    void SetUp() override {
        ::mkdir(sd.c_str(), 0755);
        ::mkdir(data.c_str(), 0755);
        write_image(sd + "/boot.dsk", 6);
        write_image(sd + "/other.dsk", 4);
        // This file lies beside SD rather than in it, so the refusal cases can aim at it with
        // ../secret.dsk and then check that it is still there.
        write_file(dir / "secret.dsk", "outside the SD folder");
        // The leading comment line is checked later to show that saving drive changes rewrites the
        // file without dropping the user's lines.
        write_file(config, "; user's note\n[BOIP]\nhost = 127.0.0.1\nport = " + std::to_string(server.port()) +
                               "\n[DRIVES]\nD1 = boot.dsk\n");
        // The last argument is the port the HTTP client below talks to.
        ASSERT_TRUE(tolvane_desktop_start_runtime(dir.path().c_str(), config.c_str(), sd.c_str(), data.c_str(), port))
            << tolvane_desktop_last_error_message();
        ASSERT_TRUE(server.accept_peer());
        const auto page = http.Get("/");
        ASSERT_TRUE(page);
        ASSERT_EQ(page->status, 200);
        const std::string mark = "name=\"tolvane-token\" content=\"";
        const size_t at = page->body.find(mark);
        ASSERT_NE(at, std::string::npos);
        // The token is taken as exactly 32 characters after the meta mark; the wrong-token case
        // uses 32 zeros so only its value differs.
        token = page->body.substr(at + mark.size(), 32);
    }
    void TearDown() override { tolvane_desktop_stop_runtime(); }

    httplib::Headers with_token() const { return {{"X-Tolvane-Token", token}}; }
    httplib::Result post(const std::string& path, const json& body, httplib::Headers h = {}) {
        return http.Post(path.c_str(), h, body.dump(), "application/json");
    }
    // Reloads the file from disk, so assertions see what was saved rather than what the runtime
    // holds in memory.
    tolvane::ConfigResult saved() const { return tolvane::config_load(config.c_str()); }

    TempDir dir;
    std::string sd = dir / "SD";
    std::string data = dir / "data";
    std::string config = dir / "tolvaneconfig.ini";
    ScriptedServer server;
    int port = free_port();
    httplib::Client http{"127.0.0.1", port};
    std::string token;
};

}  // namespace

TEST_F(WebApi, RefusesWhatAnotherSiteOrABadNameCouldAsk) {
    struct Case {
        const char* what;
        std::function<httplib::Result()> request;
        int status;
    };
    // With an Origin equal to the page's own address, a change passes the origin check without a
    // token, so the twice-mounted case gets 409 from the conflict instead of 403.
    const std::string own = "http://127.0.0.1:" + std::to_string(port);
    const Case cases[] = {
        {"a rebound host name", [&] { return http.Get("/api/drives", {{"Host", "evil.example:" + std::to_string(port)}}); },
         403},
        {"the page under a rebound name", [&] { return http.Get("/", {{"Host", "evil.example"}}); }, 403},
        {"a change without token or Origin", [&] { return post("/api/drives/D1/eject", json::object()); }, 403},
        {"a change with a wrong token",
         [&] { return post("/api/drives/D1/eject", json::object(), {{"X-Tolvane-Token", std::string(32, '0')}}); },
         403},
        {"a change from another site", [&] { return post("/api/drives/D1/eject", json::object(), {{"Origin", "http://evil.example"}}); },
         403},
        {"a read from another site", [&] { return http.Get("/api/printer", {{"Origin", "http://evil.example"}}); }, 403},
        {"a delete without token", [&] { return http.Delete("/api/images/other.dsk"); }, 403},
        {"mounting a path", [&] { return post("/api/drives/D2/mount", {{"image", "../secret.dsk"}}, with_token()); }, 400},
        {"mounting an absolute path", [&] { return post("/api/drives/D2/mount", {{"image", sd + "/other.dsk"}}, with_token()); },
         400},
        {"downloading a path", [&] { return http.Get("/api/images/..%2Fsecret.dsk"); }, 400},
        {"deleting a path", [&] { return http.Delete("/api/images/..%2Fsecret.dsk", with_token()); }, 400},
        {"uploading to a path",
         [&] { return http.Post("/api/images/upload?name=..%2Fevil.dsk", with_token(), std::string(1024, 'x'), "application/octet-stream"); },
         400},
        {"creating something that is no image", [&] { return post("/api/images/create", {{"name", "notes.txt"}}, with_token()); }, 400},
        {"deleting the mounted image", [&] { return http.Delete("/api/images/boot.dsk", with_token()); }, 409},
        {"mounting one image twice", [&] { return post("/api/drives/D2/mount", {{"image", "boot.dsk"}}, {{"Origin", own}}); }, 409},
        {"a drive that does not exist", [&] { return post("/api/drives/D9/eject", json::object(), with_token()); }, 404},
        {"a body that is not JSON",
         [&] { return http.Post("/api/drives/D2/mount", with_token(), "image=boot.dsk", "text/plain"); }, 400},
        {"an upload of part of a block",
         [&] { return http.Post("/api/images/upload?name=odd.dsk", with_token(), std::string(1000, 'x'), "application/octet-stream"); },
         400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const httplib::Result r = c.request();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
        // Parsing without exceptions turns a non-JSON body into a discarded value whose contains()
        // is false, so the expectation fails instead of throwing.
        EXPECT_TRUE(json::parse(r->body, nullptr, false).contains("error")) << r->body;
    }
    // Nothing changed anywhere.
    EXPECT_TRUE(std::filesystem::exists(sd + "/boot.dsk"));
    EXPECT_TRUE(std::filesystem::exists(dir / "secret.dsk"));
    EXPECT_FALSE(std::filesystem::exists(dir / "evil.dsk"));
    EXPECT_FALSE(std::filesystem::exists(sd + "/odd.dsk"));
    // The configuration still names boot.dsk for D1, and node 4's status still reports a ready
    // disk.
    EXPECT_EQ(saved().config.images[0], "boot.dsk");
    EXPECT_EQ(server.exchange({0x14}, 6), (Bytes{0x84, 0x00, 0x04, 0x00, 0x00, 0x04})) << "D1 still holds its disk";
}

TEST_F(WebApi, DriveChangesReachTheNextRequestAndTheConfiguration) {
    // The two replies differ only in byte 4 (0x00 ready, 0x03 empty); the last byte is the XOR of
    // the four before it, 0x04 and 0x07.
    const Bytes ready5{0x85, 0x00, 0x04, 0x00, 0x00, 0x04}, empty5{0x85, 0x00, 0x04, 0x00, 0x03, 0x07};
    EXPECT_EQ(server.exchange({0x15}, 6), empty5);

    auto r = post("/api/drives/D2/mount", {{"image", "other.dsk"}}, with_token());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(json::parse(r->body)["drives"][1]["image"], "other.dsk");
    EXPECT_EQ(server.exchange({0x15}, 6), ready5);
    // Reading block 3 through node 5 must return other.dsk's pattern, which proves that the newly
    // mounted file is the one served; 1028 bytes are the 3-byte header, 1024 data bytes and the
    // XOR.
    EXPECT_EQ(server.exchange(block_number_msg(5, 3), 1), Bytes{0x95});
    EXPECT_EQ(server.exchange({0x35}, 1028), block_reply(5, block_of(3)));
    EXPECT_EQ(saved().config.images[1], "other.dsk");
    // Checks that the first byte is still ';' from the note line written in SetUp.
    EXPECT_EQ(read_file(config).size() > 0 && read_file(config)[0] == ';', true) << "the user's lines stay";

    r = post("/api/drives/D2/eject", json::object(), with_token());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    // An ejected drive reports a null image in the reply and an empty name in the saved
    // configuration.
    EXPECT_TRUE(json::parse(r->body)["drives"][1]["image"].is_null());
    EXPECT_EQ(server.exchange({0x15}, 6), empty5);
    EXPECT_EQ(saved().config.images[1], "");

    // With D2 empty the image may go: deleted, gone from the list.
    r = http.Delete("/api/images/other.dsk", with_token());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_FALSE(std::filesystem::exists(sd + "/other.dsk"));
}

TEST_F(WebApi, CreatesAndUploadsImagesAndShowsThePrinter) {
    auto r = post("/api/images/create", {{"name", "work.dsk"}}, with_token());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << r->body;
    // A created image without a size is 160 blocks, 163840 bytes; creating the same name again is
    // refused with 409.
    EXPECT_EQ(std::filesystem::file_size(sd + "/work.dsk"), 160u * 1024);
    r = post("/api/images/create", {{"name", "work.dsk"}}, with_token());
    EXPECT_EQ(r->status, 409);

    // 256 KiB is 256 whole blocks, so this upload passes where the 1000-byte one was refused.
    const std::string pack(256 * 1024, '\x5A');
    r = http.Post("/api/images/upload?name=game.ddp", with_token(), pack, "application/octet-stream");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << r->body;
    r = http.Get("/api/images/game.ddp");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, pack);
    const json images = json::parse(http.Get("/api/images")->body)["images"];
    // Four images: boot.dsk, game.ddp, other.dsk and work.dsk; the expected indexes follow that
    // name order.
    ASSERT_EQ(images.size(), 4u);
    EXPECT_EQ(images[1]["name"], "game.ddp");
    EXPECT_EQ(images[1]["kind"], "data pack");
    EXPECT_EQ(images[0]["drive"], "D1");

    // EOS prints two lines and a page break.
    EXPECT_EQ(server.exchange(data_msg(2, {'H', 'I', '\r', '\n', '\f'}), 1), Bytes{0x92});
    json printer = json::parse(http.Get("/api/printer")->body);
    EXPECT_EQ(printer["text"], "HI\r\n\f");
    EXPECT_EQ(printer["bytes"], 5);
    EXPECT_EQ(http.Get("/api/printer/download")->body, "HI\r\n\f");
    r = post("/api/printer/clear", json::object(), with_token());
    ASSERT_TRUE(r);
    EXPECT_EQ(json::parse(r->body)["text"], "");

    // The link settings are saved; the emulator's endpoint was not set here,
    // so the connection moves.
    r = post("/api/link", {{"host", "127.0.0.1"}, {"port", 1}}, with_token());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(saved().config.port, 1);
    r = post("/api/link", {{"host", "not a host"}, {"port", 80}}, with_token());
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(saved().config.port, 1);
}

TEST_F(WebApi, ListsTheFilesOnAMountedDisk) {
    // A disk with two files, a deleted one between them, as EOS keeps them.
    std::vector<uint8_t> disk = tolvane::eos_blank_medium(160, "LETTERS", {125, 3, 9});
    // The directory starts at block 1, byte offset 1024; the entries below are written 26 bytes
    // apart, at offsets 26, 52, 78 and 104.
    uint8_t* directory = disk.data() + 1024;
    const auto entry = [](const char* name, uint8_t attributes, uint32_t start, uint16_t allocated, uint16_t used,
                          uint16_t last, tolvane::EosDate date) {
        tolvane::EosEntry e;
        e.name = name;
        e.attributes = attributes;
        e.start = start;
        e.allocated = allocated;
        e.used = used;
        e.last_bytes = last;
        e.date = date;
        return e;
    };
    // Two blocks used with 100 bytes in the last give 1024 + 100 = 1124 bytes; the date year 124
    // is listed as 2024.
    tolvane::eos_write_entry(entry("LETTER", 0x40, 4, 2, 2, 100, {124, 12, 24}), directory + 26);
    // Attribute bit 0x04 marks a deleted entry, so OLD is left out of the listing.
    tolvane::eos_write_entry(entry("OLD", 0x44, 6, 1, 1, 5, {124, 1, 1}), directory + 52);
    // Bit 0x80 shows as locked, the allocated count becomes "blocks" even with nothing used, and
    // an all-zero date is listed as null.
    tolvane::eos_write_entry(entry("NOTE", 0xC0, 7, 1, 0, 0, {0, 0, 0}), directory + 78);
    // Attribute 0x88 marks this entry as the free-space record: its 152 allocated blocks appear as
    // free_blocks, not as a file.
    tolvane::eos_write_entry(entry("BLOCKS LEFT", 0x88, 8, 152, 0, 0, {0, 0, 0}), directory + 104);
    write_file(sd + "/letters.dsk", std::string(disk.begin(), disk.end()));
    auto r = post("/api/drives/D2/mount", {{"image", "letters.dsk"}}, with_token());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;

    r = http.Get("/api/drives/D2/files");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    json listing = json::parse(r->body);
    EXPECT_EQ(listing["image"], "letters.dsk");
    EXPECT_EQ(listing["directory"], true);
    EXPECT_EQ(listing["volume"], "LETTERS");
    EXPECT_EQ(listing["free_blocks"], 152);
    EXPECT_EQ(listing["files"], json::parse(R"([
        {"name": "LETTER", "bytes": 1124, "blocks": 2, "date": "2024-12-24", "locked": false},
        {"name": "NOTE", "bytes": 0, "blocks": 1, "date": null, "locked": true}])"));

    // What the ADAM writes shows at the next listing: NOTE deleted.
    std::copy(directory, directory + 1024, disk.begin() + 1024);
    // Byte 12 of an entry holds its attributes; 0xC0 becomes 0xC4, setting the deletion bit on
    // NOTE.
    directory[78 + 12] = 0xC4;
    const Bytes block1(directory, directory + 1024);
    // The changed directory block reaches the file through the emulator's block write on node 5,
    // and the next listing reads it from there.
    EXPECT_EQ(server.exchange(block_number_msg(5, 1), 1), Bytes{0x95});
    EXPECT_EQ(server.exchange(data_msg(5, block1), 1), Bytes{0x95});
    listing = json::parse(http.Get("/api/drives/D2/files")->body);
    ASSERT_EQ(listing["files"].size(), 1u);
    EXPECT_EQ(listing["files"][0]["name"], "LETTER");

    // A disk without a directory (D1's), an empty drive, no such drive.
    listing = json::parse(http.Get("/api/drives/D1/files")->body);
    // D1 holds a plain test pattern with no EOS directory, so the listing comes back with a reason
    // and an empty file list.
    EXPECT_EQ(listing["directory"], false);
    EXPECT_EQ(listing["why"], "no EOS directory on this medium");
    EXPECT_TRUE(listing["files"].empty());
    // D3 has no image, so its listing is a 409 conflict; D9 is no drive at all and gives 404.
    EXPECT_EQ(http.Get("/api/drives/D3/files")->status, 409);
    EXPECT_EQ(http.Get("/api/drives/D9/files")->status, 404);
}
