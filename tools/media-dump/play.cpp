// media-dump play: runs the media player on a bare timer manager and prints what it
// tells its receiver, frame by frame or as counts.
#include "Play.h"

#include "Reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kColumns = 320;
constexpr uint64_t kRows = 224;

// frame is an absolute count on the manager's clock, so the moment it names in seconds depends on
// --rate. what stays unparsed until apply reads it, so a misspelled action is reported only when
// the run reaches it.
struct Action {
    uint64_t frame;
    std::string what;
};

struct Options {
    std::string file;
    uint64_t song = 0;
    double rate = 44100.0;
    double seconds = 10.0;
    double speed = 1.0;
    bool trace = false;
    std::string vis;
    int32_t page = 0;
    std::vector<Action> actions;
};

// The counters go up with or without --trace; the flag gates only the printing. The manager is
// held by reference and must outlive the recorder.
class Recorder final : public MediaCallback {
public:
    Recorder(const tessiv::QuantumManager& manager, bool trace) : m_manager(manager), m_trace(trace) {}

    void silence(uint32_t chip) override { line("silence %u", chip); }
    void onLoop(uint32_t chip) override
    {
        ++loops;
        line("onLoop %u", chip);
    }
    void onEnd(uint32_t chip, uint32_t unused) override
    {
        ++ends;
        line("onEnd %u %u", chip, unused);
    }
    void onChip(uint32_t chip, uint32_t variant, uint32_t rate) override { line("onChip %u %u %u", chip, variant, rate); }
    void onWrite(uint32_t chip, uint32_t delta, uint32_t port, uint32_t reg, uint32_t value) override
    {
        ++writes;
        line("onWrite %u %u %u %u %u", chip, delta, port, reg, value);
    }
    void onDACSample(uint32_t chip, uint32_t source, int32_t left, int32_t right) override
    {
        ++dacSamples;
        line("onDACSample %u %u %d %d", chip, source, left, right);
    }
    void onSongSelected(uint64_t index) override { line("onSongSelected %llu", (unsigned long long)index); }
    void onFrame(uint64_t ticks) override
    {
        ++frames;
        line("onFrame %llu", (unsigned long long)ticks);
    }
    void setTime(double seconds) override { line("setTime %.9g", seconds); }

    uint64_t writes = 0, dacSamples = 0, frames = 0, loops = 0, ends = 0;

private:
    // The values go straight into printf's variable arguments, so a caller's format has to match
    // its argument types exactly. That is why the 64-bit values are cast to unsigned long long for
    // %llu.
    template <typename... A>
    void line(const char* format, A... values)
    {
        if (!m_trace)
            return;
        std::printf("frame=%llu ", (unsigned long long)m_manager.now());
        std::printf(format, values...);
        std::printf("\n");
    }

    const tessiv::QuantumManager& m_manager;
    bool m_trace;
};

// Accepts text only if strtod consumes all of it: "1.5" passes, "1.5x" fails because end stops at
// the x. Empty text is refused separately, since there end already points at the terminator. out
// is written even when the result is false.
bool number(const std::string& text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == 0;
}

bool parse(const std::vector<std::string>& args, Options& o)
{
    if (args.size() < 2)
        return false;
    o.file = args[1];
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--trace") {
            o.trace = true;
            continue;
        }
        // Options other than --trace take at least one value, so this one check covers them all
        // before v is read.
        if (i + 1 >= args.size())
            return false;
        const std::string& v = args[++i];
        double x = 0;
        if (a == "--at") {
            // --at takes two arguments: v is the frame and the one after it the action. "--at
            // 1000.7 pause" is stored as frame 1000.
            if (i + 1 >= args.size() || !number(v, x) || x < 0)
                return false;
            o.actions.push_back({static_cast<uint64_t>(x), args[++i]});
        } else if (a == "--vis") {
            // Has to come before the number test below, because a path is not numeric. The
            // branches after that test rely on it having filled x.
            o.vis = v;
        } else if (!number(v, x)) {
            return false;
        } else if (a == "--song") {
            // Clamped first, because converting a negative double to an unsigned type is
            // undefined.
            o.song = x < 0 ? 0 : static_cast<uint64_t>(x);
        } else if (a == "--rate") {
            o.rate = x;
        } else if (a == "--seconds") {
            o.seconds = x;
        } else if (a == "--speed") {
            o.speed = x;
        } else if (a == "--page") {
            o.page = static_cast<int32_t>(x);
        } else {
            return false;
        }
    }
    // The negated comparisons also turn away NaN, which strtod accepts as "nan" and which would
    // pass a plain o.rate <= 0 test.
    if (!(o.rate > 0) || !(o.seconds >= 0))
        return false;
    // The stable sort keeps actions for the same frame in command-line order, and playCommand
    // relies on ascending frames to take them from the front.
    std::stable_sort(o.actions.begin(), o.actions.end(),
                     [](const Action& a, const Action& b) { return a.frame < b.frame; });
    return true;
}

void apply(const std::string& what, VGM::Reader& reader, tessiv::QuantumManager& manager, bool& paused)
{
    // Filled by the speed= test, which parses what follows the six-character prefix: "speed=2"
    // gives 2. If that text is not a number, the test fails and the action ends up in the unknown
    // branch.
    double factor = 0;
    if (what == "pause") {
        reader.pause(manager);
        paused = true;
    } else if (what == "resume") {
        reader.resume(manager);
        paused = false;
    } else if (what.rfind("speed=", 0) == 0 && number(what.substr(6), factor)) {
        // As the controller does: a running player is rescheduled at the new speed.
        if (!paused)
            reader.pause(manager);
        reader.setSpeed(factor);
        if (!paused)
            reader.resume(manager);
    } else if (what == "rewind") {
        reader.rewind(0.0);
    } else if (what == "close") {
        reader.pause(manager);
        reader.close();
    } else {
        std::fprintf(stderr, "media-dump: unknown action %s\n", what.c_str());
    }
}

bool writePPM(const std::string& path, const PixelCanvas& canvas)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%llu %llu\n255\n", (unsigned long long)canvas.columns, (unsigned long long)canvas.rows);
    std::vector<uint8_t> rgb;
    rgb.reserve(canvas.rows * canvas.columns * 3);
    for (uint64_t i = 0; i < canvas.rows * canvas.columns; ++i) {
        // A pixel is an index into the three 256-entry palettes, so a uint8_t cannot run past
        // them.
        const uint8_t c = canvas.pixels[i];
        rgb.insert(rgb.end(), {canvas.red[c], canvas.green[c], canvas.blue[c]});
    }
    const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    // fclose stands on the left so that it runs even after a short write. Its result counts too,
    // because buffered data may only reach the disk at that point.
    return std::fclose(f) == 0 && ok;
}

} // namespace

int playCommand(const std::vector<std::string>& args)
{
    Options o;
    if (!parse(args, o)) {
        std::fprintf(stderr, "usage: media-dump play FILE [--song N] [--rate FPS] [--seconds S] [--speed X]\n"
                             "       [--at FRAME pause|resume|speed=X|rewind|close]... [--trace]\n"
                             "       [--vis OUT.ppm [--page P]]\n");
        return 2;
    }
    // These vectors own the memory and the canvas only points into it. They are declared before
    // the reader, so they are destroyed after it. Both palette and pixels start at zero, so an
    // untouched picture comes out black.
    std::vector<uint8_t> red(256), green(256), blue(256), pixels(kRows * kColumns);
    PixelCanvas canvas;
    canvas.red = red.data();
    canvas.green = green.data();
    canvas.blue = blue.data();
    canvas.pixels = pixels.data();
    canvas.rows = kRows;
    canvas.columns = kColumns;

    tessiv::QuantumManager manager;
    // With the time scale set to the rate, one manager step is one frame: 10 seconds at 44100 end
    // at frame 441000.
    manager.setTimeScale(o.rate);
    Recorder recorder(manager, o.trace);
    VGM::Reader reader(&recorder, o.vis.empty() ? nullptr : &canvas);
    if (!reader.open(o.file)) {
        std::fprintf(stderr, "media-dump: cannot open %s\n", o.file.c_str());
        return 1;
    }
    reader.setPage(o.page);
    // A failed selection does not stop the run. It is printed as selected=0 and turns the exit
    // code to 1 at the end.
    const bool selected = reader.selectSong(o.song);
    if (const char* title = reader.title(o.song))
        std::printf("title=%s\n", title);
    std::printf("selected=%d\n", selected ? 1 : 0);
    reader.setSpeed(o.speed);
    reader.play();
    reader.resume(manager);

    bool paused = false;
    const uint64_t end = static_cast<uint64_t>(o.seconds * o.rate);
    size_t next = 0;
    while (true) {
        // With actions at 100 and 500 and an end of 300, the run advances to 100, applies the
        // first, advances to 300 and leaves, since 500 lies past the end. An action exactly at the
        // end is still applied.
        const uint64_t stop = next < o.actions.size() ? std::min(o.actions[next].frame, end) : end;
        // Asks again for whatever is left, so advance need not cover the stretch in one call.
        // Actions that share a frame skip this loop, as the clock is already there.
        while (manager.now() < stop)
            manager.advance(stop - manager.now());
        if (next >= o.actions.size() || o.actions[next].frame > end)
            break;
        apply(o.actions[next++].what, reader, manager, paused);
    }
    reader.pause(manager);

    if (!o.trace)
        std::printf("writes=%llu\ndac_samples=%llu\nframes=%llu\nloops=%llu\nends=%llu\n",
                    (unsigned long long)recorder.writes, (unsigned long long)recorder.dacSamples,
                    (unsigned long long)recorder.frames, (unsigned long long)recorder.loops,
                    (unsigned long long)recorder.ends);
    if (!o.vis.empty() && !writePPM(o.vis, canvas)) {
        std::fprintf(stderr, "media-dump: cannot write %s\n", o.vis.c_str());
        return 1;
    }
    return selected ? 0 : 1;
}
