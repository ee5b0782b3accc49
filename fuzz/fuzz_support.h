// What the fuzz targets share: a scratch folder of their own, which holds
// every file a target or the statements it runs write and is removed when
// the process ends normally, and the program's messages kept off the
// fuzzer's output.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// The folder: on tmpfs (/dev/shm) where there is one, since every input is
// written to a file and read back, otherwise under TMPDIR or /tmp. It is
// named NAME-PID-XXXXXX. A process that crashed cannot remove its folder
// (minimising a crash leaves one per try), so each new one first removes
// the folders of processes that are gone.
class ScratchDir {
public:
    explicit ScratchDir(const char* name)
    {
        std::string base = "/tmp";
        if (const char* t = std::getenv("TMPDIR"); t && *t)
            base = t;
        if (access("/dev/shm", W_OK) == 0)
            base = "/dev/shm";
        remove_orphans(base, std::string(name) + "-");
        std::string tmpl = base + "/" + name + "-" + std::to_string(getpid()) + "-XXXXXX";
        if (!mkdtemp(tmpl.data()))
            __builtin_trap();
        path_ = tmpl;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const char* name) const { return path_ + "/" + name; }

    // Everything but the named file goes, so that no input sees what an
    // earlier one wrote.
    void clear_except(const std::string& keep) const
    {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec))
            if (it->path() != keep)
                std::filesystem::remove_all(it->path(), ec);
    }

private:
    static void remove_orphans(const std::string& base, const std::string& prefix)
    {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
            std::string n = it->path().filename().string();
            if (n.compare(0, prefix.size(), prefix) != 0)
                continue;
            long pid = std::strtol(n.c_str() + prefix.size(), nullptr, 10);
            if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                std::filesystem::remove_all(it->path(), ec);
        }
    }

    std::string path_;
};

// The bytes of an input as the file path, replacing what it held.
inline void write_input(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        __builtin_trap();
    for (std::size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            __builtin_trap();
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

// Every report goes to stdout; keep the fuzzer's output readable.
inline void silence_stdout()
{
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        __builtin_trap();
}
