// conv-render: drives the convolution library's transforms, planner and resampler from the
// command line on raw little-endian float32 files, printing key=value lines.
//
//   conv-render transform KIND N --op OP --in F --out F [--count C] [--natural 0|1]
//   conv-render plan L B [--direct] [--mode] [--vardecay]
//   conv-render resample RATE --in F --out F [--block N|N1,N2,...|random:SEED] [--long]
//   conv-render selfcheck8 [--seed S]
//   conv-render convolve --ir F [--ir-right F] --in F --out F [--max-block M]
//                        [--block N|N1,N2,...|random:SEED[;...]] [--reset-at FRAME]
//                        [--vardecay FILE] [--generic N] [--count-work]
//     --vardecay: lines "frame factor", the decay factor in force from that frame, turned into
//     per-call segments of the variable-decay master (of the generic convolver with --generic);
//     --generic N: the generic partitioned convolver with block N, fed whole blocks (the
//     input is padded to whole blocks and the output cut back); --count-work (counting builds): the
//     long masters' largest work per 32-frame call and per 1024-frame cycle.
//
// Exit 0 on success, 1 on a failure (the exception's text on standard error), 2 on usage.

#include "SelfCheck8.h"

#include "AudioFileFactory.h"

#include "convolution/Aligned.h"
#include "convolution/ConvolverMaster.h"
#include "convolution/GenericConvolver.h"
#include "convolution/GenericFilter.h"
#include "convolution/LongMasters.h"
#include "convolution/ResponseCheck.h"
#include "convolution/VardecayMaster.h"
#include "convolution/WorkCounter.h"
#include "fourier/FftwTransform.h"
#include "fourier/FourierTransform.h"
#include "fourier/MixedRadix.h"
#include "fourier/RealOdd.h"
#include "fourier/RealOddGeneric.h"
#include "fourier/SplitFft.h"
#include "resample/FIRResampler20khz.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>
#include "ToolHelp.h"

namespace {

using namespace kestrovan;

// Marks a mistake in the command line. main catches it ahead of std::exception, prints the usage
// text and exits with 2; a plain runtime_error, such as an unreadable file, falls through to the
// general handler and exits with 1. The order of those two handlers matters because this type
// derives from runtime_error.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Aligned float storage with a few spare floats, so kernels reading whole vectors stay inside.
struct Floats {
    // count keeps the size asked for, without the 16 spare floats, so callers can pass in.count as
    // the amount to fill.
    explicit Floats(std::size_t n) : count(n), data(convolution::alignedFloats(n + 16, 64))
    {
        // Clears the spare floats as well. load copies no more than the file holds and relies on
        // this zeroing for its padding, so a short input ends in zeros rather than in whatever the
        // memory held.
        std::memset(data, 0, (n + 16) * sizeof(float));
    }
    ~Floats() { convolution::alignedFree(data); }
    // The destructor frees data, so a copied Floats would free the same block twice. Code that
    // learns the size late, such as commandTransform, holds one through a unique_ptr instead.
    Floats(const Floats&) = delete;
    Floats& operator=(const Floats&) = delete;
    std::size_t count;
    float* data;
};

// Copies the file's bytes straight into floats, so the host's byte order has to match the file's.
// Bytes after the last whole float are dropped: a 10-byte file gives 2 floats. An empty file gives
// an empty vector and no error.
std::vector<float> readFloats(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    // One read: sanitized builds take long over a byte-wise copy of large inputs.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    std::vector<float> v(static_cast<std::size_t>(size) / sizeof(float));
    in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
    // A read that delivers fewer bytes than asked sets the stream's fail bit, so this also catches
    // a file that became shorter after its size was taken.
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return v;
}

// A failed open needs no test of its own: it leaves the stream in a failed state, the write then
// does nothing, and the single test after it reports both cases.
void writeFloats(const std::string& path, const float* data, std::size_t n)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n * sizeof(float)));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Accepts a decimal count and refuses text with a tail: for "12x" strtoull stops at the x, so *end
// is not the terminator. An empty string needs its own test, as end then points at the terminator
// and looks like a full parse. The minus sign is refused because strtoull would accept "-1" and
// wrap it to a huge value.
std::size_t toSize(const std::string& s)
{
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 10);
    if (s.empty() || *end || s[0] == '-')
        throw UsageError("not a count: " + s);
    return static_cast<std::size_t>(v);
}

// The command line after the command word. Options are keyed without their dashes, a flag is
// stored with the value "1", and a repeated option keeps its last value. Keys are not compared
// with a list of known ones, so an unfamiliar option is stored and simply not looked up.
struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    bool has(const std::string& k) const { return options.count(k) != 0; }
    // For options a command cannot do without: a missing one becomes a usage error here. Optional
    // ones are guarded with has() first.
    const std::string& get(const std::string& k) const
    {
        auto it = options.find(k);
        if (it == options.end())
            throw UsageError("missing --" + k);
        return it->second;
    }
};

// flags names the options that stand alone; any other option takes the next word as its value,
// whatever that word looks like. A new valueless option must therefore be added to its command's
// flag list, or it swallows the argument behind it.
Args parse(int argc, char** argv, const std::vector<std::string>& flags)
{
    Args a;
    // Starts at 2 because argv[0] is the program and argv[1] the command that main has already
    // used.
    for (int i = 2; i < argc; ++i) {
        std::string s = argv[i];
        if (s.rfind("--", 0) == 0) {
            const std::string key = s.substr(2);
            bool isFlag = false;
            for (const auto& f : flags)
                isFlag = isFlag || f == key;
            if (isFlag)
                a.options[key] = "1";
            else if (i + 1 < argc)
                a.options[key] = argv[++i];
            else
                throw UsageError("--" + key + " needs a value");
        } else {
            a.positional.push_back(s);
        }
    }
    return a;
}

// Input of exactly n floats (shorter files are padded with zeros).
void load(Floats& dst, const std::vector<float>& src, std::size_t n)
{
    // Copies the smaller of the two lengths, so a long file is cut at n and a short one leaves the
    // zeros that Floats put there. dst must have been created with room for n floats.
    std::memcpy(dst.data, src.data(), std::min(n, src.size()) * sizeof(float));
}

// Reports which class newFourierTransform picked for a size, found by dynamic_cast on the object
// itself. The FFTW names exist only in builds with KESTROVAN_FFTW; a class without a case here, or
// a null pointer, gives "unknown".
const char* complexClassName(fourier::FourierTransformComplex* t)
{
    using namespace fourier;
    if (dynamic_cast<FourierTransformComplexPow2*>(t))
        return "FourierTransformComplexPow2";
    if (dynamic_cast<FourierTransformComplexAnySize*>(t))
        return "FourierTransformComplexAnySize";
#ifdef KESTROVAN_FFTW
    if (dynamic_cast<FourierTransformComplexFftwPow2*>(t))
        return "FourierTransformComplexFftwPow2";
    if (dynamic_cast<FourierTransformComplexFftwAnySize*>(t))
        return "FourierTransformComplexFftwAnySize";
#endif
    return "unknown";
}

// Input and output both hold n real parts followed by n imaginary parts, so for n = 8 the
// imaginary half starts at float 8. An op it does not know throws before out is touched, and the
// caller then writes no file.
int runComplex(fourier::FourierTransformComplex& t, std::size_t n, const std::string& op,
               const std::vector<float>& input, bool natural, Floats& out)
{
    Floats in(2 * n);
    load(in, input, 2 * n);
    // Split halves in their own aligned arrays, as clients hold them.
    Floats inRe(n), inIm(n), outRe(n), outIm(n);
    std::memcpy(inRe.data, in.data, n * sizeof(float));
    std::memcpy(inIm.data, in.data + n, n * sizeof(float));
    if (op == "forward")
        t.forward(outRe.data, outIm.data, inRe.data, inIm.data, natural);
    else if (op == "inverse")
        t.inverse(outRe.data, outIm.data, inRe.data, inIm.data, natural);
    else if (op == "normalize") {
        // normalize works in place, so it runs on the input halves and the result is copied to the
        // output halves to share the common ending below.
        t.normalize(inRe.data, inIm.data, natural);
        std::memcpy(outRe.data, inRe.data, n * sizeof(float));
        std::memcpy(outIm.data, inIm.data, n * sizeof(float));
    } else
        throw UsageError("op " + op + " does not apply");
    std::memcpy(out.data, outRe.data, n * sizeof(float));
    std::memcpy(out.data + n, outIm.data, n * sizeof(float));
    return 0;
}

// Runs one operation of one transform on a file. Each kind allocates out for its own layout and
// sets outCount, the number of floats to write, which can be smaller than the buffer. An unknown
// kind or op throws before the output file is opened.
int commandTransform(int argc, char** argv)
{
    const Args a = parse(argc, argv, {});
    if (a.positional.size() != 2)
        throw UsageError("transform KIND N");
    const std::string kind = a.positional[0];
    const std::size_t n = toSize(a.positional[1]);
    const std::string op = a.get("op");
    const std::vector<float> input = readFloats(a.get("in"));
    // Natural order is the default; of the values of --natural, just "0" turns it off.
    const bool natural = !a.has("natural") || a.get("natural") != "0";
    std::size_t outCount = 0;
    std::unique_ptr<Floats> out;

    if (kind == "complex" || kind == "rad3" || kind == "rad5" || kind == "rad7" || kind == "chirpz") {
        std::unique_ptr<fourier::FourierTransformComplex> t;
        if (kind == "complex")
            t.reset(fourier::newFourierTransform(n, 64));
        else if (kind == "rad3")
            t = std::make_unique<fourier::FourierTransformComplexRad3>(n, 64);
        else if (kind == "rad5")
            t = std::make_unique<fourier::FourierTransformComplexRad5>(n, 64);
        else if (kind == "rad7")
            t = std::make_unique<fourier::FourierTransformComplexRad7>(n, 64);
        else
            t = std::make_unique<fourier::FourierTransformComplexChirpz>(n, 64);
        std::printf("kind=%s n=%zu\n", kind.c_str(), n);
        // For this kind the library chooses the implementation from n, so the choice is printed;
        // the other kinds name their class directly.
        if (kind == "complex")
            std::printf("class=%s\n", complexClassName(t.get()));
        out = std::make_unique<Floats>(2 * n);
        outCount = 2 * n;
        runComplex(*t, n, op, input, natural, *out);
    } else if (kind == "realodd") {
        fourier::RealOddGeneric t(n, 64);
        const std::size_t M = n / 2;
        // Without --count, inverseUpperHalf yields its full M = n / 2 values and the other ops get
        // n. With n = 16 the limits are 16 for forward and 8 for inverseUpperHalf. inverse and
        // normalize do not use count, so it is not checked for them.
        const std::size_t count = a.has("count") ? toSize(a.get("count")) : (op == "inverseUpperHalf" ? M : n);
        if ((op == "forward" && count > n) || (op == "inverseUpperHalf" && count > M))
            throw UsageError("count out of range");
        Floats in(n);
        load(in, input, n);
        out = std::make_unique<Floats>(n);
        outCount = n;
        if (op == "forward")
            t.forward(out->data, in.data, count);
        else if (op == "normalize") {
            // normalize changes its argument in place, so the input is copied into the output
            // buffer first.
            std::memcpy(out->data, in.data, n * sizeof(float));
            t.normalize(out->data);
        } else if (op == "inverse")
            t.inverse(out->data, in.data);
        else if (op == "inverseUpperHalf") {
            t.inverseUpperHalf(out->data, in.data, count);
            // This op alone in the branch yields count values rather than n, so the file is cut to
            // match.
            outCount = count;
        } else
            throw UsageError("op " + op + " does not apply");
    } else if (kind == "realodd4" || kind == "realodd8" || kind == "realodd32") {
        // These three kinds have fixed block sizes, and N on the command line must be twice the
        // block: 8 for realodd4, 16 for realodd8 and 64 for realodd32.
        const std::size_t B = kind == "realodd4" ? 4 : kind == "realodd8" ? 8 : 32;
        if (n != 2 * B)
            throw UsageError(kind + " has size " + std::to_string(2 * B));
        const std::size_t count = a.has("count") ? toSize(a.get("count")) : 1;
        // Both buffers grow with count for the multi-block ops. For realodd4 with count 3 the
        // input has 8 * 4 * 3 = 96 floats and the output 2 * 4 * 3 = 24, which is exactly the 8 *
        // 3 that forwardHalfBlocks reports. A count of 0 is sized as 1 to keep the buffers usable,
        // while the block ops still report 0 floats and write an empty file.
        Floats in(8 * B * (count ? count : 1));
        load(in, input, in.count);
        out = std::make_unique<Floats>(2 * B * (count ? count : 1));
        fourier::RealOdd4 t4;
        fourier::RealOdd8 t8;
        fourier::RealOdd32 t32;
        if (op == "forwardFull") {
            outCount = 2 * B;
            B == 4 ? t4.forwardFull(out->data, in.data) : B == 8 ? t8.forwardFull(out->data, in.data) : t32.forwardFull(out->data, in.data);
        } else if (op == "forwardHalf") {
            outCount = 2 * B;
            B == 4 ? t4.forwardHalf(out->data, in.data) : B == 8 ? t8.forwardHalf(out->data, in.data) : t32.forwardHalf(out->data, in.data);
        } else if (op == "inverseHalf") {
            outCount = B;
            B == 4 ? t4.inverseHalf(out->data, in.data) : B == 8 ? t8.inverseHalf(out->data, in.data) : t32.inverseHalf(out->data, in.data);
        } else if (op == "forwardHalfBlocks" && B == 4) {
            // The block ops exist here for B = 4 alone; asking for them with another kind ends in
            // the usage error below. The single-block ops above ignore count when they set
            // outCount.
            outCount = 8 * count;
            t4.forwardHalfBlocks(out->data, in.data, count);
        } else if (op == "inverseHalfBlocks" && B == 4) {
            outCount = 4 * count;
            t4.inverseHalfBlocks(out->data, in.data, count);
        } else
            throw UsageError("op " + op + " does not apply");
    } else if (kind == "realfourier") {
        // The spectrum is stored as two halves of n / 2 floats, one after the other: forward fills
        // them in the output buffer, and inverse takes them from the input file in the same
        // layout. A forward result can thus be fed back as the input of inverse.
        fourier::RealFourierGeneric t(n, 64);
        Floats in(n);
        load(in, input, n);
        out = std::make_unique<Floats>(n);
        outCount = n;
        if (op == "forward")
            t.forward(out->data, out->data + n / 2, in.data);
        else if (op == "inverse")
            t.inverse(out->data, in.data, in.data + n / 2);
        else
            throw UsageError("op " + op + " does not apply");
    } else {
        throw UsageError("unknown kind " + kind);
    }
    // Reached only once the operation has run, so a usage error above leaves an existing output
    // file as it was.
    writeFloats(a.get("out"), out->data, outCount);
    std::printf("op=%s out=%zu\n", op.c_str(), outCount);
    return 0;
}

int commandPlan(int argc, char** argv)
{
    const Args a = parse(argc, argv, {"direct", "mode", "vardecay"});
    if (a.positional.size() != 2)
        throw UsageError("plan L B");
    const std::size_t L = toSize(a.positional[0]);
    const std::size_t B = toSize(a.positional[1]);
    // A zero block size is refused here, before the planner sees it; L is passed on as given,
    // including 0.
    if (B == 0)
        throw UsageError("B must be positive");
    std::size_t P = 0;
    std::vector<std::uint64_t> plan;
    convolution::planPartitions(&P, &plan, L, B, a.has("direct"), a.has("mode"), a.has("vardecay"));
    std::string codes;
    // Joins the codes with commas and no trailing one; an empty plan prints as "plan=" with
    // nothing after it.
    for (std::uint64_t c : plan)
        codes += (codes.empty() ? "" : ",") + std::to_string(c);
    std::printf("P=%zu plan=%s\n", P, codes.c_str());
    return 0;
}

// Returns the sizes of the successive calls, which add up to frames, plus one extra last element:
// the largest block the resampler must be built for. The caller has to take that element off
// before looping over the calls, or it would process a block past the end of the input.
std::vector<std::size_t> callSizes(const std::string& spec, std::size_t frames)
{
    std::vector<std::size_t> sizes;
    if (spec.rfind("random:", 0) == 0) {
        std::mt19937 rng(static_cast<unsigned>(toSize(spec.substr(7))));
        std::uniform_int_distribution<std::size_t> pick(0, 4096);
        std::size_t done = 0;
        while (done < frames) {
            // The draw may be 0, so empty calls are exercised too. The last draw is cut to what is
            // left: for 5000 frames, draws of 3000 and 4000 give calls of 3000 and 2000.
            const std::size_t n = std::min(pick(rng), frames - done);
            sizes.push_back(n);
            done += n;
        }
        sizes.push_back(4096); // the constructor's block size: the largest call allowed
        return sizes;
    }
    std::vector<std::size_t> cycle;
    std::size_t start = 0;
    while (start <= spec.size()) {
        const std::size_t comma = spec.find(',', start);
        // An empty item, as between the commas of "64,,32", reaches toSize as an empty string and
        // is refused there.
        cycle.push_back(toSize(spec.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    std::size_t largest = 0;
    for (std::size_t c : cycle)
        largest = std::max(largest, c);
    // With nothing but zeros the loop below would never advance done. The single 0 returned is the
    // block size, which leaves the caller an empty list of calls. Zeros beside a larger size are
    // allowed.
    if (largest == 0)
        return {0};
    // Repeats the list until the frames are used up and cuts the last call: "100,50" over 220
    // frames gives 100, 50, 70, and then 100 is appended as the block size.
    for (std::size_t done = 0, i = 0; done < frames; ++i) {
        const std::size_t n = std::min(cycle[i % cycle.size()], frames - done);
        sizes.push_back(n);
        done += n;
    }
    sizes.push_back(largest);
    return sizes;
}

// Sends a mono file through decimation and back through interpolation, call by call, with the same
// samples on both channels. That makes the channels comparable: a difference between them counts
// as a mismatch, and the left one alone is written out.
int commandResample(int argc, char** argv)
{
    const Args a = parse(argc, argv, {"long"});
    if (a.positional.size() != 1)
        throw UsageError("resample RATE");
    const std::size_t rate = toSize(a.positional[0]);
    const std::vector<float> input = readFloats(a.get("in"));
    const std::size_t frames = input.size();
    std::vector<std::size_t> sizes = callSizes(a.has("block") ? a.get("block") : "256", frames);
    const std::size_t block = sizes.back();
    sizes.pop_back();
    resample::FIRResampler20khz r(rate, block, a.has("long"), true);
    // Computed with the same arguments as the resampler, and used just for the factor and tap
    // counts printed at the end.
    const resample::ResamplingPlan plan = resample::planResampling(rate, a.has("long"), true);
    // Guard floats past every buffer show any write beyond a call's frame count.
    constexpr float kCanary = 1234.5f;
    const std::size_t pad = 8;
    std::vector<float> left(frames), right(frames), out(frames);
    std::vector<float> decL(block + pad), decR(block + pad), outL(block + pad), outR(block + pad);
    std::size_t pos = 0, decimated = 0, calls = 0, overruns = 0, mismatches = 0;
    for (std::size_t n : sizes) {
        // Refilled before each call, as samples left by an earlier, longer call would otherwise
        // look like writes past the end of this one.
        std::fill(decL.begin(), decL.end(), kCanary);
        std::fill(decR.begin(), decR.end(), kCanary);
        std::fill(outL.begin(), outL.end(), kCanary);
        std::fill(outR.begin(), outR.end(), kCanary);
        std::size_t m = 0, written = 0;
        r.decimate(decL.data(), decR.data(), &m, input.data() + pos, input.data() + pos, n);
        r.interpolate(outL.data(), outR.data(), &written, decL.data(), decR.data(), n);
        // Starts at m, the count decimate reported, not at the end of the block, so a stray write
        // inside the buffer is seen as well. With a block of 256 and a call of 100 frames, the
        // output loop below checks floats 100 to 263. A position counts once even if both channels
        // were hit.
        for (std::size_t i = m; i < decL.size(); ++i)
            overruns += decL[i] != kCanary || decR[i] != kCanary;
        for (std::size_t i = n; i < outL.size(); ++i)
            overruns += outL[i] != kCanary || outR[i] != kCanary;
        for (std::size_t i = 0; i < n; ++i)
            mismatches += outL[i] != outR[i];
        std::memcpy(out.data() + pos, outL.data(), n * sizeof(float));
        // The first call's counts show how much the decimator delivers from a fresh state. With an
        // empty input there is no call and this line is not printed.
        if (calls == 0)
            std::printf("first_call=%zu decimated=%zu interpolated=%zu\n", n, m, written);
        pos += n;
        decimated += m;
        ++calls;
    }
    writeFloats(a.get("out"), out.data(), frames);
    std::printf("rate=%zu factor=%llu taps=%llu,%llu\n", rate,
                static_cast<unsigned long long>(plan.factor),
                static_cast<unsigned long long>(plan.interpolationTaps),
                static_cast<unsigned long long>(plan.decimationTaps));
    std::printf("frames=%zu calls=%zu block=%zu decimated=%zu overruns=%zu channel_mismatches=%zu\n",
                frames, calls, block, decimated, overruns, mismatches);
    return 0;
}

int commandSelfCheck8(int argc, char** argv)
{
    const Args a = parse(argc, argv, {});
    // A fixed default seed of 1 makes runs without --seed repeat the same samples.
    std::mt19937 rng(static_cast<unsigned>(a.has("seed") ? toSize(a.get("seed")) : 1));
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // Both checks below get the same eight samples. They return nothing, so their findings are in
    // the printed output and the exit status stays 0 whatever they show.
    alignas(16) float samples[8];
    for (float& s : samples)
        s = u(rng);
    fourier::RealOdd8 t;
    convrender::selfCheckOrder(t, samples);
    convrender::selfCheckRoundTrip(t, samples);
    return 0;
}


// ---- convolve ----

bool isWav(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    // tolower is defined for unsigned char values and EOF, so a char that may be negative has to
    // be cast first. Thanks to the lowering, ".WAV" counts too.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".wav";
}

// What a read learnt of the file besides its samples.
struct AudioFacts {
    double rate = 48000.0; // raw files carry none: they count as 48 kHz
    // -1 means that the data was complete. For raw files readAudio leaves both fields at these
    // defaults.
    int64_t cutAt = -1;    // frame where a WAV's data ended early
};

// Interleaved samples of a WAV file (read through the audio-file factory) or of a raw
// float32 file of rawChannels channels.
std::vector<float> readAudio(const std::string& path, int rawChannels, int* channels, AudioFacts* facts = nullptr)
{
    if (!isWav(path)) {
        *channels = rawChannels;
        std::vector<float> v = readFloats(path);
        // Drops an incomplete last frame: 7 floats read as 2 channels become 6. rawChannels must
        // be above 0, as it is the divisor.
        v.resize(v.size() / static_cast<std::size_t>(rawChannels) * static_cast<std::size_t>(rawChannels));
        return v;
    }
    auto* factory = tessiv::QUDA::Factory::instance();
    // The factory is one shared instance, so init and the registration of its release run once per
    // process, however many WAV files a command opens.
    static bool ready = false;
    if (!ready) {
        factory->init("libsndfile.so.1");
        // Released at exit, so leak checks see a clean end.
        std::atexit([] { tessiv::QUDA::Factory::destroy(); });
        ready = true;
    }
    AudioFileInfo info;
    AudioFileHandle* handle = factory->open(path.c_str(), info, OPEN_STREAM | OPEN_CHECK_EXISTS);
    if (!handle)
        throw std::runtime_error("cannot open " + path);
    *channels = info.channels;
    std::vector<float> v(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const std::int64_t got = info.frames ? handle->readFloatFrames(v.data(), info.frames) : 0;
    // Closed before the check below can throw, so a short read does not leave the handle open.
    factory->close(handle);
    // A read that delivers fewer frames than announced is an error. The channel test matters to
    // channelOf, which divides by the channel count.
    if (got != info.frames || info.channels < 1)
        throw std::runtime_error("cannot read " + path);
    if (facts) {
        facts->rate = double(info.samplerate);
        // For a file whose data ended early, the frame count reported by the reader is taken as
        // the place where it broke off.
        facts->cutAt = info.cutShort ? info.frames : -1;
    }
    return v;
}

// A channel number past the last one falls back to the last, which is how a mono file feeds both
// sides: with channels = 1, c = 1 becomes 0. With two channels, c = 1 picks samples 1, 3, 5 and so
// on. channels must be at least 1.
std::vector<float> channelOf(const std::vector<float>& interleaved, int channels, int c)
{
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    std::vector<float> v(frames);
    for (std::size_t i = 0; i < frames; ++i)
        v[i] = interleaved[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(std::min(c, channels - 1))];
    return v;
}

// Appends the low byte first, which is the order WAV needs, whatever the host's own order: 36
// becomes the bytes 24 00 00 00 in hex.
void put32(std::string& s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Stereo float32 WAV (format 3).
void writeWavStereo(const std::string& path, const float* interleaved, std::size_t frames)
{
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames * 2 * sizeof(float));
    std::string h = "RIFF";
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 for the format chunk with its
    // header and 8 for the data chunk's header make 36, plus the samples.
    put32(h, 36 + dataBytes);
    h += "WAVEfmt ";
    put32(h, 16);
    // Two 16-bit fields in one write: since put32 sends the low half first, format 3 precedes the
    // channel count 2. The same packing further down gives 8 bytes per frame and 32 bits per
    // sample.
    put32(h, 3u | (2u << 16));
    put32(h, 48000);
    // Bytes per second: 48000 frames of 2 channels at 4 bytes each.
    put32(h, 48000 * 8);
    put32(h, 8u | (32u << 16));
    h += "data";
    put32(h, dataBytes);
    std::ofstream out(path, std::ios::binary);
    out.write(h.data(), static_cast<std::streamsize>(h.size()));
    out.write(reinterpret_cast<const char*>(interleaved), static_cast<std::streamsize>(dataBytes));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Call sizes covering frames: one size, a cycled list, or random:SEED drawing 1..maxBlock.
std::vector<std::size_t> convolveCalls(const std::string& spec, std::size_t frames, std::size_t maxBlock)
{
    // Unlike callSizes this appends no block size, so the result can be looped over as it stands,
    // and none of its calls is empty. maxBlock bounds just the random draws and must be at least 1
    // for them; a size from a list is used as written, apart from the cut at the end.
    std::vector<std::size_t> sizes;
    if (spec.rfind("random:", 0) == 0) {
        std::mt19937 rng(static_cast<unsigned>(toSize(spec.substr(7))));
        std::uniform_int_distribution<std::size_t> pick(1, maxBlock);
        for (std::size_t done = 0; done < frames;) {
            const std::size_t n = std::min(pick(rng), frames - done);
            sizes.push_back(n);
            done += n;
        }
        return sizes;
    }
    std::vector<std::size_t> cycle;
    for (std::size_t start = 0;;) {
        const std::size_t comma = spec.find(',', start);
        cycle.push_back(toSize(spec.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Any zero is refused, not just a list made of zeros, which would keep the loop below from
    // ever finishing.
    for (std::size_t c : cycle)
        if (c == 0)
            throw UsageError("call sizes must be above 0");
    for (std::size_t done = 0, i = 0; done < frames; ++i) {
        const std::size_t n = std::min(cycle[i % cycle.size()], frames - done);
        sizes.push_back(n);
        done += n;
    }
    return sizes;
}

// "frame factor" lines: the decay factor in force from that frame on.
std::vector<std::pair<std::size_t, double>> readDecayChanges(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::vector<std::pair<std::size_t, double>> changes;
    std::size_t frame = 0;
    std::string factor;
    // The factor is read as text first, since stream extraction into a double does not take "nan".
    // Reading ends at the first pair that does not parse, and the pairs before it are kept.
    while (in >> frame >> factor)
        changes.emplace_back(frame, std::strtod(factor.c_str(), nullptr)); // strtod reads nan
    // Has to be stable: of two changes at the same frame, the later one in the file must stay
    // last, because callSegments gives the earlier one a length of 0 and lets the last one rule.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return changes;
}

// The segments of the call [pos, pos + n): none when no change falls inside it, so the
// master keeps its factor; otherwise the factor before the first change, then each change.
std::vector<convolution::DecaySegment> callSegments(const std::vector<std::pair<std::size_t, double>>& changes,
                                                    std::size_t pos, std::size_t n)
{
    // changes must be sorted by frame. Example with factor 1.0 from frame 0, 0.5 from 100 and 0.8
    // from 150: the call at pos 64 with n = 128 covers 64 to 191 and gets 1.0 for 36 frames, 0.5
    // for 50 and 0.8 for 42, which add up to 128.
    std::vector<convolution::DecaySegment> segments;
    std::vector<std::size_t> starts;
    // The factor assumed when no change lies before the call.
    double before = 1.0;
    for (const auto& [frame, factor] : changes) {
        if (frame < pos) {
            before = factor;
        } else if (frame < pos + n) {
            // The leading piece with the old factor is added once, ahead of the first change, and
            // left out when that change falls exactly on pos, as it would be empty.
            if (starts.empty() && frame > pos) {
                segments.push_back({before, 0});
                starts.push_back(pos);
            }
            segments.push_back({factor, 0});
            starts.push_back(frame);
        }
    }
    // Counts can be set only now, because a segment lasts until the next one starts; the last one
    // runs to the end of the call. The counts therefore sum to n.
    for (std::size_t i = 0; i < segments.size(); ++i)
        segments[i].count = (i + 1 < segments.size() ? starts[i + 1] : pos + n) - starts[i];
    return segments;
}

// One engine under test: a master, a variable-decay master or the generic convolver.
struct Engine {
    std::string description;
    int code = 0;
    // Arguments are left and right output, left and right input, the position of the call in the
    // whole stream, and its length. The position serves the decay changes, which are given in
    // absolute frames. Call this only when code is kConvolverOk.
    std::function<void(float*, float*, const float*, const float*, std::size_t, std::size_t)> process;
    std::function<void()> reset;
    // Keeps the convolver alive behind an erased type. The master engines' process and reset
    // capture just a raw pointer, so they are valid only while an Engine holding this owner
    // exists.
    std::shared_ptr<void> owner;
};

// --generic wins over the masters and handles decay changes itself; otherwise changes selects the
// variable-decay master, and a null changes the ordinary one. A failed creation still returns an
// Engine with its code and description, for the caller to print and then reject. The engine keeps
// the changes pointer, so the list must outlive it.
Engine makeEngine(const Args& a, const std::vector<float>& left, const std::vector<float>& right,
                  std::size_t maxBlock, const std::vector<std::pair<std::size_t, double>>* changes, bool monoResponse)
{
    Engine e;
    if (a.has("generic")) {
        // Fed whole blocks only: the caller pads the input. A one-channel response runs
        // as two mono convolvers, one per input channel.
        const std::size_t block = toSize(a.get("generic"));
        const bool mono = monoResponse;
        std::shared_ptr<convolution::Convolver> g[2];
        for (int c = 0; c < (mono ? 2 : 1); ++c) {
            convolution::Convolver* raw = nullptr;
            e.code = mono ? convolution::createGenericConvolver(left.data(), left.size(), block, &raw)
                          : convolution::createGenericConvolverStereo(left.data(), right.data(), left.size(), block, &raw);
            // Handed to the shared_ptr before the code is tested, so an object set by a call that
            // reports failure is released as well.
            g[c].reset(raw, convolution::destroyGenericConvolver);
            if (e.code != convolution::kConvolverOk)
                break;
        }
        e.owner = g[0];
        e.description = std::string("class=") + (g[0] ? "Convolver" : "none") + (mono ? " channels=1" : " channels=2");
        // The lambdas copy the whole array g and so share ownership of both mono convolvers; owner
        // alone would hold just the first.
        e.process = [g, mono, changes](float* oL, float* oR, const float* iL, const float* iR, std::size_t pos,
                                       std::size_t n) {
            std::vector<convolution::DecaySegment> segments;
            // Worked out once per call and used for both mono convolvers, so the two channels
            // change their decay at the same frames.
            if (changes)
                segments = callSegments(*changes, pos, n);
            float* outs[2] = {oL, oR};
            const float* ins[2] = {iL, iR};
            for (int c = 0; c < (mono ? 2 : 1); ++c) {
                // A mono convolver gets one input and one output and null for the second pair; a
                // stereo one takes both sides in a single call.
                float* o1 = mono ? outs[c] : oL;
                float* o2 = mono ? nullptr : oR;
                const float* i1 = mono ? ins[c] : iL;
                const float* i2 = mono ? nullptr : iR;
                if (changes)
                    g[c]->processDecaying(o1, o2, i1, i2, n, segments.data(), segments.size());
                else
                    g[c]->process(o1, o2, i1, i2, n);
            }
        };
        e.reset = [g, mono] {
            for (int c = 0; c < (mono ? 2 : 1); ++c)
                g[c]->reset();
        };
        return e;
    }
    if (changes) {
        convolution::ConvolverMasterVardecay* m = nullptr;
        e.code = convolution::createConvolverVardecay(left.data(), right.data(), left.size(), maxBlock, &m);
        // The owner is a shared_ptr to void, so the deleter has to cast back to the real type
        // before destroying it.
        e.owner.reset(m, [](void* p) {
            convolution::destroyConvolverVardecay(static_cast<convolution::ConvolverMasterVardecay*>(p));
        });
        char extra[128];
        // 17 significant digits are enough to read the same double back from the text. When
        // creation gave no master, 0 is printed instead of asking it.
        std::snprintf(extra, sizeof extra, " min_decay_factor=%.17g",
                      m ? convolution::convolverMinDecayFactor(m) : 0.0);
        e.description = std::string("class=") + (m ? "ConvolverMasterLongVardecay" : "none") + extra;
        e.process = [m, changes](float* oL, float* oR, const float* iL, const float* iR, std::size_t pos,
                                 std::size_t n) {
            const std::vector<convolution::DecaySegment> segments = callSegments(*changes, pos, n);
            convolution::processConvolverVardecay(oL, oR, iL, iR, n, segments.data(), segments.size(), m);
        };
        e.reset = [m] { convolution::resetConvolverVardecay(m); };
        return e;
    }
    convolution::ConvolverMaster* m = nullptr;
    e.code = convolution::createConvolver(left.data(), right.data(), left.size(), maxBlock, &m);
    e.owner.reset(m, [](void* p) { convolution::destroyConvolver(static_cast<convolution::ConvolverMaster*>(p)); });
    std::string mode;
    // Only the long masters have a buffered and a plain mode, so the mode is left out of the
    // description for the others. A null m fails the cast and is covered too.
    if (const auto* lm = dynamic_cast<const convolution::ConvolverMasterLong*>(m))
        mode = lm->buffered() ? " mode=buffered" : " mode=plain";
    e.description = "class=" + (m ? convolution::convolverClassName(*m) : std::string("none")) + mode;
    e.process = [m](float* oL, float* oR, const float* iL, const float* iR, std::size_t, std::size_t n) {
        convolution::processConvolver(oL, oR, iL, iR, n, m);
    };
    e.reset = [m] { convolution::resetConvolver(m); };
    return e;
}

// Work figures of the counting build over 32-frame calls.
struct WorkStats {
    std::uint64_t maxProducts = 0, maxTransforms = 0, maxTailOps = 0, sameBlockWaySteps = 0;
    // The minimum starts at the largest value so that the first complete cycle replaces it. A run
    // of fewer than 32 calls completes none, and print then shows 18446744073709551615 as the
    // minimum and 0 as the maximum.
    std::uint64_t cycleMin[3] = {~0ull, ~0ull, ~0ull}, cycleMax[3] = {0, 0, 0};
    std::uint64_t cycle[2][3] = {};
    std::size_t blocks = 0;

    // Must run after each process call, since it reads the global counters and clears them for the
    // next one. In a build without KESTROVAN_COUNT_WORK the pointer stays null and nothing is
    // recorded.
    void take()
    {
        using convolution::work::Counts;
        Counts* c = nullptr;
#ifdef KESTROVAN_COUNT_WORK
        c = convolution::work::g_counts;
#endif
        if (!c)
            return;
        for (int ch = 0; ch < 2; ++ch) {
            maxProducts = std::max(maxProducts, c[ch].products);
            maxTransforms = std::max(maxTransforms, c[ch].transforms);
            // The three kinds of tail work are added up per channel, so the maximum is that of one
            // channel in one call, not of both together.
            maxTailOps = std::max(maxTailOps, c[ch].waySteps + c[ch].forwardSlices + c[ch].inverseSlices);
            cycle[ch][0] += c[ch].waySteps;
            cycle[ch][1] += c[ch].forwardSlices;
            cycle[ch][2] += c[ch].inverseSlices;
        }
        // Counts the calls in which both channels took way steps, that is, where their work fell
        // together.
        if (c[0].waySteps && c[1].waySteps)
            ++sameBlockWaySteps;
        // A cycle is 32 calls, which makes 1024 frames only when the calls are 32 frames long, so
        // the figures are meant for --block 32. An unfinished cycle is left out: after 100 calls,
        // three cycles have entered the minimum and maximum and the last 4 calls have not.
        if (++blocks % 32 == 0)
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 3; ++k) {
                    // Both channels feed the same minimum and maximum, so a printed range covers
                    // the two of them.
                    cycleMin[k] = std::min(cycleMin[k], cycle[ch][k]);
                    cycleMax[k] = std::max(cycleMax[k], cycle[ch][k]);
                    cycle[ch][k] = 0;
                }
        c[0] = c[1] = Counts{};
    }
    void print() const
    {
        std::printf("max_products_per_block=%llu max_transforms_per_block=%llu max_tail_ops_per_block=%llu "
                    "same_block_way_steps=%llu\n",
                    static_cast<unsigned long long>(maxProducts), static_cast<unsigned long long>(maxTransforms),
                    static_cast<unsigned long long>(maxTailOps), static_cast<unsigned long long>(sameBlockWaySteps));
        const char* names[3] = {"way_steps", "forward_slices", "inverse_slices"};
        for (int k = 0; k < 3; ++k)
            std::printf("cycle_%s_min=%llu cycle_%s_max=%llu\n", names[k],
                        static_cast<unsigned long long>(cycleMin[k]), names[k],
                        static_cast<unsigned long long>(cycleMax[k]));
    }
};

// The effects' check of a response, its findings on stderr.
bool responseUsable(const std::string& name, const std::vector<float>& left, const std::vector<float>& right,
                    const AudioFacts& facts)
{
    // One length, that of left, is passed for both channels, so right must have at least as many
    // samples.
    const float* channels[2] = {left.data(), right.data()};
    const convolution::ResponseVerdict verdict
        = convolution::checkResponse(name, channels, 2, left.size(), facts.cutAt, facts.rate);
    for (const std::string& line : verdict.lines)
        std::fprintf(stderr, "%s\n", line.c_str());
    return verdict.usable;
}

// Loads and checks the response, loads the input, then runs it through a new engine for each call
// pattern and writes the results one after another as interleaved stereo. The first pattern alone
// supplies the description and the work figures printed.
int commandConvolve(int argc, char** argv)
{
    const Args a = parse(argc, argv, {"count-work"});
    int irChannels = 1;
    AudioFacts facts;
    const std::vector<float> ir = readAudio(a.get("ir"), 1, &irChannels, &facts);
    std::vector<float> left = channelOf(ir, irChannels, 0);
    // For a one-channel response this is a copy of the left side; it is replaced below when
    // --ir-right is given.
    std::vector<float> right = channelOf(ir, irChannels, 1);
    bool usable = responseUsable(a.get("ir"), left, right, facts);
    if (a.has("ir-right")) {
        int rightChannels = 1;
        AudioFacts rightFacts;
        right = channelOf(readAudio(a.get("ir-right"), 1, &rightChannels, &rightFacts), rightChannels, 0);
        // The check stands before "&& usable" so that it runs, and prints its findings, even when
        // the first file was already refused. The one response is passed for both channels.
        usable = responseUsable(a.get("ir-right"), right, right, rightFacts) && usable;
        // Lengths are compared only between two usable responses; a refused one leads to silence,
        // where the length no longer matters.
        if (usable && right.size() != left.size())
            throw std::runtime_error("left and right responses differ in length");
    }
    int inChannels = 2;
    const std::vector<float> input = readAudio(a.get("in"), 2, &inChannels);
    std::vector<float> inL = channelOf(input, inChannels, 0), inR = channelOf(input, inChannels, 1);
    const std::size_t frames = inL.size();
    std::size_t padded = frames;
    if (a.has("generic")) {
        const std::size_t block = toSize(a.get("generic"));
        if (block == 0)
            throw UsageError("--generic needs a block above 0");
        // Rounds up to whole blocks: 1000 frames with a block of 256 become 1024, and 1024 stay
        // 1024. The resize adds zeros, and frames keeps the true length for cutting the output
        // back.
        padded = (frames + block - 1) / block * block;
        inL.resize(padded);
        inR.resize(padded);
    }
    // The default lies past the end of the padded input, so no call contains it and no reset takes
    // place.
    const std::size_t resetAt = a.has("reset-at") ? toSize(a.get("reset-at")) : padded + 1;
    const std::size_t maxBlock = a.has("max-block") ? toSize(a.get("max-block")) : 4096;
    if (maxBlock == 0)
        throw UsageError("--max-block must be above 0");
    // Declared outside the loop over the patterns because the engines keep a pointer to it.
    std::vector<std::pair<std::size_t, double>> changes;
    if (a.has("vardecay"))
        changes = readDecayChanges(a.get("vardecay"));
    const bool counting = a.has("count-work");
    if (counting && !convolution::work::kCounting)
        throw UsageError("--count-work needs a build with KESTROVAN_COUNT_WORK=ON");
    // Several call patterns separated by ';' run one after another, each on a new master;
    // their outputs follow one another in the output file.
    std::vector<std::string> patterns;
    // Without --block there is one pattern made of calls of the maximum size. "64;random:3" gives
    // two runs over the whole input, and an output twice as long.
    const std::string blocks = a.has("block") ? a.get("block") : std::to_string(maxBlock);
    for (std::size_t start = 0;;) {
        const std::size_t semicolon = blocks.find(';', start);
        patterns.push_back(blocks.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start));
        if (semicolon == std::string::npos)
            break;
        start = semicolon + 1;
    }
    std::vector<float> out;
    out.reserve(2 * frames * patterns.size());
    if (!usable) {
        // As the effects do: a refused response leaves nothing but silence in the wet signal.
        std::printf("class=none refused=1 taps=0 frames=%zu\n", frames);
        // The same length as a normal run would give, so the file can be compared directly.
        // Clearing the patterns skips the loop below, and the command still writes its file and
        // returns 0.
        out.assign(2 * frames * patterns.size(), 0.0f);
        patterns.clear();
    }
    for (std::size_t run = 0; run < patterns.size(); ++run) {
        // With the generic convolver the text of the pattern is not used, though the number of
        // patterns still sets the number of runs. As padded is a multiple of the block, no call is
        // cut short.
        const std::vector<std::size_t> calls = a.has("generic") ? convolveCalls(a.get("generic"), padded, padded)
                                                                : convolveCalls(patterns[run], frames, maxBlock);
        Engine engine = makeEngine(a, left, right, maxBlock, a.has("vardecay") ? &changes : nullptr,
                                   irChannels == 1 && !a.has("ir-right"));
        if (run == 0)
            std::printf("%s code=%d taps=%zu frames=%zu\n", engine.description.c_str(), engine.code, left.size(),
                        frames);
        // The description and code were printed just above on the first run, so a failed creation
        // is visible there. No output file is written.
        if (engine.code != convolution::kConvolverOk)
            return 1;
        WorkStats stats;
#ifdef KESTROVAN_COUNT_WORK
        // Building the engine may do counted work as well; clearing it here keeps it out of the
        // first call's figures.
        convolution::work::g_counts[0] = convolution::work::g_counts[1] = {}; // the build's work
#endif
        std::vector<float> outL(padded), outR(padded);
        std::size_t pos = 0;
        // Moves pos on by what was processed, so buffers and decay changes stay in step. pos is
        // not set back by a reset, and the changes keep following the absolute frame.
        auto call = [&](std::size_t n) {
            engine.process(outL.data() + pos, outR.data() + pos, inL.data() + pos, inR.data() + pos, pos, n);
            pos += n;
            if (counting)
                stats.take();
        };
        for (std::size_t n : calls) {
            // A reset cuts the call that would contain its frame.
            if (resetAt >= pos && resetAt < pos + n) {
                const std::size_t before = resetAt - pos;
                call(before);
                n -= before;
                engine.reset();
            }
            call(n);
        }
        if (counting && run == 0)
            stats.print();
        // Goes to frames, not padded, which cuts off the output of the zeros added for the generic
        // convolver.
        for (std::size_t i = 0; i < frames; ++i) {
            out.push_back(outL[i]);
            out.push_back(outR[i]);
        }
    }
    // The extension of the output path decides the format; the raw file holds the same interleaved
    // left and right samples without a header.
    if (isWav(a.get("out")))
        writeWavStereo(a.get("out"), out.data(), out.size() / 2);
    else
        writeFloats(a.get("out"), out.data(), out.size());
    return 0;
}

void usage()
{
    std::fprintf(stderr,
                 "usage: conv-render transform KIND N --op OP --in F --out F [--count C] [--natural 0|1]\n"
                 "       conv-render plan L B [--direct] [--mode] [--vardecay]\n"
                 "       conv-render resample RATE --in F --out F [--block N|N1,N2,...|random:SEED] [--long]\n"
                 "       conv-render selfcheck8 [--seed S]\n"
                 "       conv-render convolve --ir F [--ir-right F] --in F --out F [--max-block M]\n"
                 "                            [--block N|N1,N2,...|random:SEED[;...]] [--reset-at FRAME]\n"
                 "                            [--vardecay FILE] [--generic N] [--count-work]\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (toolhelp::asked(argc, argv))
        return toolhelp::answer([] { usage(); });
    // Without a command there is no argv[1] to read, so this has to come before the dispatch.
    if (argc < 2) {
        usage();
        return 2;
    }
    const std::string command = argv[1];
    try {
        if (command == "transform")
            return commandTransform(argc, argv);
        if (command == "plan")
            return commandPlan(argc, argv);
        if (command == "resample")
            return commandResample(argc, argv);
        if (command == "selfcheck8")
            return commandSelfCheck8(argc, argv);
        if (command == "convolve")
            return commandConvolve(argc, argv);
        usage();
        return 2;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "usage error: %s\n", e.what());
        usage();
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        // Repeated on standard output as a key=value line, so a program reading the results there
        // sees the failure too.
        std::printf("error=%s\n", e.what());
        return 1;
    }
}
