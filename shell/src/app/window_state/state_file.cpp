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

bool write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t const written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}

bool replace_file(std::filesystem::path const& folder, std::string_view name, std::string_view temp_name, std::string_view text)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return false;

    auto const temp_path = folder / temp_name;
    platform::UniqueFd file(::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.get() < 0 || !write_all(file.get(), text))
        return false;
    // The text must be on disk before the rename makes it the file, or a
    // power cut could leave an empty window-state.json behind. A file that
    // cannot be synced at all (EINVAL) is still written.
    if (::fsync(file.get()) != 0 && errno != EINVAL)
        return false;
    if (!file.close())
        return false;

    std::filesystem::rename(temp_path, folder / name, error);
    return !error;
}

std::optional<std::string> read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return text;
}

}
