/*
 * Holds the process and X helpers behind the window tests. StartXvfb uses Spawn to launch a
 * display server into a Child. The tests then Spawn the game with GameEnvironment, find its
 * window, read it back with CaptureWindow, and compare it with Mismatches against a 320 x 200
 * picture loaded by ReadPng. Each Child ends its process when it goes out of scope, unless Wait
 * has already reaped it.
 */
#include "x_window.h"

#include <X11/Xutil.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host/geometry.h"

// command -v goes through the shell and exits 0 only when the program is found.
bool OnPath(const char* program) {
    std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// A pid of 0 or less means the process never started or Wait already reaped it. Otherwise the
// destructor sends SIGTERM and polls 40 × 50 ms, about 2 s. It then sends SIGKILL and makes a
// blocking wait, so no zombie is left.
Child::~Child() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 40; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Makes seconds × 10 polls of 100 ms. Clearing pid after reaping keeps the destructor from
// signalling a process ID the system may have reused.
bool Child::Wait(int& status, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A process ended by SIGKILL (9), for example, gives 137.
int Child::ExitCode(int seconds) {
    int status = 0;
    if (!Wait(status, seconds)) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& dir, const std::vector<std::string>& env,
            const std::string& outPath, const std::string& errPath) {
    pid_t pid = fork();
    if (pid == 0) {
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
        // putenv keeps the pointer itself; here it points into the caller's vector, which is still
        // alive when exec runs.
        for (const std::string& e : env) {
            if (e.find('=') == std::string::npos)
                unsetenv(e.c_str());
            else
                putenv(const_cast<char*>(e.c_str()));
        }
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 127 is the shell's code for a command that could not run.
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execvp searches PATH, so bare names such as "Xvfb" and "openbox" work.
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Reads in 4 KiB chunks until fread returns 0.
std::string ReadAll(const std::string& path) {
    std::string s;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

std::string StartXvfb(Child& xvfb) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    // The write end of the pipe is inherited across exec. With -displayfd, Xvfb writes the display
    // number it chose there, followed by a newline.
    xvfb.pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1200x24", "-nolisten", "tcp"},
                     "", {});
    // The parent closes its own write end. If Xvfb exits without writing, read then sees
    // end-of-file, the number stays empty and the result is "".
    close(fds[1]);
    std::string number;
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    return number.empty() ? "" : ":" + number;
}

std::vector<std::string> GameEnvironment(const std::string& display) {
    return {"DISPLAY=" + display,
            "SDL_VIDEODRIVER=x11",
            "SDL_AUDIODRIVER=dummy",
            "SDL_RENDER_DRIVER=software",
            "SDL_FRAMEBUFFER_ACCELERATION=0",
            std::string("LSAN_OPTIONS=suppressions=") + GORVANTA_LSAN_SUPPRESSIONS};
}

std::vector<std::string> GameEnvironment(const std::string& display, const char* clock, const std::string& dir) {
    std::vector<std::string> env = GameEnvironment(display);
    env.push_back(std::string("GORVANTA_CLOCK=") + clock);
    env.push_back("XDG_DATA_HOME=" + dir + "/data");
    env.push_back("XDG_CONFIG_HOME=" + dir + "/config");
    return env;
}

// Looks only at the root's direct children, taken in the order XQueryTree returns them (bottom of
// the stack first).
Window GameWindow(Display* d) {
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr, found = 0;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width >= 320)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

bool CaptureWindow(Display* d, Window win, Capture& out) {
    XWindowAttributes a;
    if (!win || !XGetWindowAttributes(d, win, &a)) return false;
    XImage* img =
        XGetImage(d, win, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!img) return false;
    out.w = a.width;
    out.h = a.height;
    out.rgb.resize(static_cast<size_t>(a.width) * static_cast<size_t>(a.height));
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            out.rgb[static_cast<size_t>(y * a.width + x)] = static_cast<uint32_t>(XGetPixel(img, x, y) & 0xFFFFFF);
    XDestroyImage(img);
    return true;
}

int Mismatches(const Capture& c, const std::vector<uint8_t>& want) {
    const host::Rect pic = host::PictureRect(c.w, c.h);
    int bad = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            // Samples the window at the centre of the spot where the picture pixel lands inside
            // PictureRect. For example, with pic.w = 640 and x = 10, it reads column pic.x + 21
            // (10.5 × 640 / 320 = 21).
            int wx = pic.x + static_cast<int>((x + 0.5) * pic.w / 320);
            int wy = pic.y + static_cast<int>((y + 0.5) * pic.h / 200);
            uint32_t v = c.rgb[static_cast<size_t>(wy * c.w + wx)];
            const uint8_t* p = &want[static_cast<size_t>(y * 320 + x) * 3];
            // A pixel counts as a mismatch if any one channel differs by more than 2. The result
            // therefore runs from 0 to 64000.
            if (std::abs(static_cast<int>(v >> 16) - p[0]) > 2 ||
                std::abs(static_cast<int>((v >> 8) & 0xFF) - p[1]) > 2 ||
                std::abs(static_cast<int>(v & 0xFF) - p[2]) > 2)
                ++bad;
        }
    return bad;
}

bool ReadPng(const std::string& path, std::vector<uint8_t>& rgb, unsigned& w, unsigned& h) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    // Setting the format after begin_read makes finish_read convert any source format to 8-bit
    // RGB. A stride of 0 means tightly packed rows.
    png.format = PNG_FORMAT_RGB;
    w = png.width;
    h = png.height;
    rgb.resize(static_cast<size_t>(w) * h * 3);
    return png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr) != 0;
}
