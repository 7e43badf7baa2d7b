// tunelark-cli favorites: list, import and export on a database file of the test's own.
#include <gtest/gtest.h>

#include "radio/fixture.h"
#include "support/cli.h"
#include "support/media.h"

namespace tl {
namespace {

using testcli::run_cli;

// Drives the favorites subcommand of the CLI end to end through run_cli, using a database file in
// a temporary folder. Export runs first on the empty database, then a two-station PLS fixture is
// imported, and list and export show the stored order. A failing import, a failing export and an
// unknown action come last. Every step shares the one database, so their order matters.
TEST(CliFavoritesTest, ImportListExport) {
    testmedia::TempFolder dir;
    const std::string db = dir.file("favourites.db");
    ASSERT_TRUE(testmedia::write_file(dir.file("two.pls"), radiotest::fixture("import_two.pls", "http://radio.test")));

    // This runs before any import, so the database holds no favorites and export exits with 1.
    auto empty = run_cli({"favorites", "export", dir.file("out.m3u"), "--db", db});
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_EQ(empty.out, "No favorites to export\n");

    auto imported = run_cli({"favorites", "import", dir.file("two.pls"), "--db", db});
    EXPECT_EQ(imported.exit_code, 0) << imported.err;
    EXPECT_EQ(imported.out, "Imported 2 stations\n");

    auto listed = run_cli({"favorites", "list", "--db", db});
    EXPECT_EQ(listed.out, "Imported One\thttp://radio.test/station/one\nImported Two\thttp://radio.test/station/two\n");

    // The export file repeats the list's order, with CR LF line ends and an #EXTINF:-1 title line
    // before each URL.
    auto exported = run_cli({"favorites", "export", dir.file("out.m3u"), "--db", db});
    EXPECT_EQ(exported.out, "Exported 2 stations\n");
    EXPECT_EQ(testmedia::read_file(dir.file("out.m3u")),
              "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,Imported One\r\nhttp://radio.test/station/one\r\n"
              "#EXTINF:-1,Imported Two\r\nhttp://radio.test/station/two\r\n");

    auto none = run_cli({"favorites", "import", dir.file("missing.m3u"), "--db", db});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.out, "No stations found to import\n");
    auto unwritable = run_cli({"favorites", "export", dir.file("no/such/folder/x.m3u"), "--db", db});
    EXPECT_EQ(unwritable.out, "Failed to write file\n");
    // An action other than list, import or export exits with 2, the code these tests expect for
    // bad arguments.
    EXPECT_EQ(run_cli({"favorites", "remove", "--db", db}).exit_code, 2);
}

}  // namespace
}  // namespace tl
