// A downloaded update archive (tar, plain, gzip or xz) unpacked as the in-place install does:
// whatever the bytes, nothing lands outside the folder it is unpacked into, and what lands
// there is files, folders and links only.
#include "fuzz/fuzz_target.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

#include "update/install.h"

TL_FUZZ_TARGET(update_archive) {
    namespace fs = std::filesystem;
    // A folder of its own: the other targets of the same process write into the scratch folder.
    const fs::path scratch = fs::path(tl::fuzz::scratch_file("update"));
    const std::string archive = (scratch / "update.tar").string();
    const std::string folder = (scratch / "unpacked").string();
    std::error_code ec;
    fs::create_directory(scratch, ec);
    fs::remove_all(folder, ec);
    FUZZ_CHECK(fs::create_directory(folder, ec));
    if (!tl::fuzz::write_scratch(archive, data, size)) return 0;
    std::string error;
    const bool ok = tl::extract_tarball(archive, folder, error);
    FUZZ_CHECK(ok == error.empty());
    // The scratch folder holds the archive and the unpacked folder, nothing else.
    for (const fs::directory_entry& e : fs::directory_iterator(scratch, ec)) {
        const std::string name = e.path().filename().string();
        FUZZ_CHECK(name == "update.tar" || name == "unpacked");
    }
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
#ifdef _WIN32
        // Windows keeps no set-user or set-group bits: the kind of each entry is what is left.
        std::error_code kind_ec;
        const fs::file_status kind = fs::symlink_status(it->path(), kind_ec);
        FUZZ_CHECK(!kind_ec);
        FUZZ_CHECK(fs::is_regular_file(kind) || fs::is_directory(kind) || fs::is_symlink(kind));
        if (fs::is_symlink(kind)) it.disable_recursion_pending();
#else
        struct stat st {};
        FUZZ_CHECK(::lstat(it->path().c_str(), &st) == 0);
        FUZZ_CHECK(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode));
        FUZZ_CHECK((st.st_mode & (S_ISUID | S_ISGID)) == 0);
        if (S_ISLNK(st.st_mode)) it.disable_recursion_pending();
#endif
    }
    fs::remove_all(folder, ec);
    return 0;
}
