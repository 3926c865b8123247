#include "update/install.h"

#include "update/archive.h"

#include <sys/stat.h>

namespace vm {

namespace fs = std::filesystem;

Result<fs::path> install_package(std::string_view package, const fs::path& program_dir,
                                 const std::string& program_file_name) {
    using R = Result<fs::path>;
    const fs::path folder = program_dir.lexically_normal().has_filename() ? program_dir.lexically_normal()
                                                                          : program_dir.lexically_normal().parent_path();
    const fs::path parent = folder.parent_path();
    const std::string name = folder.filename().string();
    if (name.empty() || parent.empty()) return R::failure("the program's folder cannot be replaced: " + folder.string());
    const fs::path staging = parent / ("." + name + ".update");
    const fs::path old = parent / (name + ".old");

    std::error_code ec;
    fs::remove_all(staging, ec);
    if (!fs::create_directory(staging, ec) || ec) {
        return R::failure("cannot create " + staging.string() + ": " + (ec ? ec.message() : "it exists"));
    }
    auto discard = [&] {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    };
    if (auto unpacked = unpack_package(package, staging); !unpacked) {
        discard();
        return R::failure(unpacked.error());
    }
    const fs::path program = staging / program_file_name;
    struct stat st {};
    if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) {
        discard();
        return R::failure("the package holds no program " + program_file_name);
    }

    fs::remove_all(old, ec);
    if (ec) {
        discard();
        return R::failure("cannot remove " + old.string() + ": " + ec.message());
    }
    fs::rename(folder, old, ec);
    if (ec) {
        discard();
        return R::failure("cannot move " + folder.string() + " aside: " + ec.message());
    }
    fs::rename(staging, folder, ec);
    if (ec) {
        const std::string reason = ec.message();
        std::error_code back;
        fs::rename(old, folder, back);
        discard();
        return R::failure("cannot move the new folder into place: " + reason);
    }
    return folder / program_file_name;
}

}  // namespace vm
