// Writing single values back into tolvaneconfig.ini: the rest of the file
// stays as the user wrote it, and the file is replaced whole.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "config.h"
#include "config_store.h"
#include "tolvane_fixture.h"

using namespace tolvane;
using namespace tolvane_test;

// Each case runs config_with_value on text alone, with no file, and compares the whole result, so
// spacing, blank lines and line ends all count.
TEST(ConfigStore, ChangesOnlyTheOneValue) {
    struct Case {
        const char* what;
        const char* before;
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    };
    // The cases fix the rules: a replaced line is rewritten as "key = value" and loses its
    // trailing comment; a new key goes after its section's last key and before the blank line; a
    // missing section is appended after a blank line, and a newline is added to text that lacks
    // one; CR LF text gets CR LF on new lines.
    const Case cases[] = {
        {"replaced in place, comments kept", "; mine\n[DRIVES]\nD1 = old.dsk ; no\nD2 =\n", "DRIVES", "D1", "new.dsk",
         "; mine\n[DRIVES]\nD1 = new.dsk\nD2 =\n"},
        {"names ignore case", "[drives]\nd2=x.dsk\n", "DRIVES", "D2", "", "[drives]\nd2 =\n"},
        {"a missing key joins its section", "[DRIVES]\nD1 = a.dsk\n\n[BOIP]\nport = 1\n", "DRIVES", "TAPE", "p.ddp",
         "[DRIVES]\nD1 = a.dsk\nTAPE = p.ddp\n\n[BOIP]\nport = 1\n"},
        {"a missing section is appended", "[BOIP]\nport = 1", "DRIVES", "D1", "a.dsk",
         "[BOIP]\nport = 1\n\n[DRIVES]\nD1 = a.dsk\n"},
        {"the same key in another section is left alone", "[BOIP]\nD1 = 5\n[DRIVES]\nD1 =\n", "DRIVES", "D1", "b.dsk",
         "[BOIP]\nD1 = 5\n[DRIVES]\nD1 = b.dsk\n"},
        {"CR LF line ends stay", "[DRIVES]\r\nD1 =\r\n", "DRIVES", "D3", "c.dsk", "[DRIVES]\r\nD1 =\r\nD3 = c.dsk\r\n"},
        {"an empty file", "", "BOIP", "host", "127.0.0.1", "[BOIP]\nhost = 127.0.0.1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = config_with_value(c.before, c.section, c.key, c.value);
        EXPECT_EQ(out, c.after);
    }
}

// Two set calls on one store, then the parser reads the file back: images[1] is D2, port 6000
// replaces 65216, and the leading comment survives byte for byte.
TEST(ConfigStore, WritesTheFileWholeAndTheParserReadsItBack) {
    TempDir dir;
    const std::string path = dir / "tolvaneconfig.ini";
    write_file(path, "; keep me\n[BOIP]\nhost = 127.0.0.1\nport = 65216\n[DRIVES]\nD1 =\n");
    ConfigStore store(path);
    std::string why;
    ASSERT_TRUE(store.set("DRIVES", "D2", "work.dsk", why)) << why;
    ASSERT_TRUE(store.set("BOIP", "port", "6000", why)) << why;
    const ConfigResult r = config_load(path.c_str());
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(r.config.images[1], "work.dsk");
    EXPECT_EQ(r.config.port, 6000);
    const Bytes text = read_file(path);
    EXPECT_EQ(std::string(text.begin(), text.begin() + 10), "; keep me\n");
    struct stat st {};
    EXPECT_NE(::stat((path + ".tmp").c_str(), &st), 0) << "the temporary file is gone";

    // A folder that cannot be written: the change is refused, the file stays.
    ConfigStore nowhere(dir / "missing/tolvaneconfig.ini");
    // The folder "missing" does not exist, so set returns false and its why names the failed
    // write.
    EXPECT_FALSE(nowhere.set("DRIVES", "D1", "x.dsk", why));
    EXPECT_NE(why.find("cannot write"), std::string::npos) << why;
}
