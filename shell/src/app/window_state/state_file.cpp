// SPDX-License-Identifier: MIT
#include "app/window_state/state_file.hpp"

#include "platform/unique_fd.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quorvale::app {

namespace {

// Replaces and reads whole files, reporting failures as results. In replace_file the text goes
// through write_all into a temporary file, which is synced and closed before the rename puts it in
// place. A failure before the rename leaves the target as it was.
std::unexpected<Error> failed(std::string_view step, std::filesystem::path const& path, std::error_code error)
{
    return fail(ErrorKind::Other, std::string(step) + " " + path.string() + ": " + error.message());
}

// Call this straight after the failing system call, since later calls may overwrite errno.
std::error_code last_error()
{
    return { errno, std::system_category() };
}

Result<> write_all(int fd, std::string_view text)
{
    // One write may take only part of the text: if 4 of 10 bytes go out, the next pass sends the
    // other 6. An interrupted call is repeated with the text unchanged.
    while (!text.empty()) {
        ssize_t const written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(ErrorKind::Other, last_error().message());
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}

Result<> replace_file(std::filesystem::path const& folder, std::string_view name, std::string_view temp_name, std::string_view text)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return failed("create", folder, error);

    auto const temp_path = folder / temp_name;
    // O_TRUNC drops whatever an earlier, unfinished attempt left under the temporary name.
    platform::UniqueFd file(::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.get() < 0)
        return failed("open", temp_path, last_error());
    if (auto written = write_all(file.get(), text); !written)
        return fail(ErrorKind::Other, "write " + temp_path.string() + ": " + written.error().message);
    // The text must be on disk before the rename makes it the file, or a
    // power cut could leave an empty window-state.json behind. A file that
    // cannot be synced at all (EINVAL) is still written.
    if (::fsync(file.get()) != 0 && errno != EINVAL)
        return failed("sync", temp_path, last_error());
    // Closed by hand rather than by the destructor, so that an error reported on closing still
    // stops the rename.
    if (auto closed = file.close(); !closed)
        return fail(ErrorKind::Other, temp_path.string() + ": " + closed.error().message);

    std::filesystem::rename(temp_path, folder / name, error);
    if (error)
        return failed("rename", temp_path, error);
    return {};
}

Result<std::string> read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(ErrorKind::Other, "cannot open " + path.string());
    // An empty file yields an empty string, which counts as success here.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return fail(ErrorKind::Other, "cannot read " + path.string());
    return text;
}

}
