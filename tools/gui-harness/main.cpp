// gui-harness: the toolkit's drawing and colour code from the command line.
//
//   gui-harness draw SCRIPT --size WxH [--scale S] --out PNG
//       one draw-context call per line into a white image; prints key=value lines
//   gui-harness lightness --batch FILE
//       "r g b a delta" per line in, the adjusted "r g b a" out
//   gui-harness scene NAME [--no-pump] [--scale S]
//       a built-in scene in a real X window, driven by commands on stdin
//   gui-harness product --product DIR [...]
//       a product's editor shown by the engine library, as a host shows it
//
// Exit codes: 0 done, 1 failure (file not readable or writable), 2 usage error.
#include "CBitmap.h"
#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "CairoDrawContext.h"
#include "ProductCommand.h"
#include "SceneCommand.h"

#include <TVK/Log.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "ToolHelp.h"

namespace {

// Covers the two subcommands implemented here; usage() adds the texts of the other two.
constexpr const char* kUsage =
    "usage: gui-harness draw SCRIPT --size WxH [--scale S] --out PNG\n"
    "       gui-harness lightness --batch FILE\n";

// Thrown by the word parsers and ScriptRunner. The loops in draw and lightness catch it, add the
// file name and line number, and end with exit code 2.
struct UsageError {
    std::string text;
};

// Words separated by blanks; "..." is one word, with \" and \\ inside.
std::vector<std::string> splitWords(const std::string& line)
{
    // For example, text 0 0 90 20 1 "a \"b\"" gives seven words, the last being a "b" with its
    // inner quotes.
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        // Carriage return counts as a blank, so files with CRLF line ends work.
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        std::string word;
        // A quote is special only at the start of a word: a"b is one plain word. Text right after
        // a closing quote starts a new word.
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                // The character after a backslash is taken literally whatever it is, so \n gives
                // the letter n and not a line break.
                if (c == '\\' && i < line.size())
                    c = line[i++];
                else if (c == '"') {
                    closed = true;
                    break;
                }
                word += c;
            }
            if (!closed)
                throw UsageError{"unterminated quoted text"};
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                word += line[i++];
        }
        // The word may be empty, from "" in the line, so callers cannot assume a first character.
        words.push_back(word);
    }
    return words;
}

// Accepts a word only if all of it is one finite number. "12px", "nan", "inf" and "1e400", which
// overflows to infinity, are refused.
double number(const std::string& word)
{
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    // The empty word needs its own test: strtod stops at once there, on the terminator that
    // otherwise marks success.
    if (word.empty() || *end != '\0' || !std::isfinite(v))
        throw UsageError{"not a number: \"" + word + "\""};
    return v;
}

float single(const std::string& word)
{
    // The limit lies a little below the largest float, about 3.4e38, so the cast cannot overflow.
    const double v = number(word);
    if (std::fabs(v) > 3.0e38)
        throw UsageError{"out of single-precision range: \"" + word + "\""};
    return static_cast<float>(v);
}

int integer(const std::string& word)
{
    // Goes through double, so "3.0" and "1e3" are integers and "2.5" is not. The range is tested
    // before the cast because converting an out-of-range double to int is undefined.
    const double v = number(word);
    if (v != std::floor(v) || v < -2147483648.0 || v > 2147483647.0)
        throw UsageError{"not an integer: \"" + word + "\""};
    return static_cast<int>(v);
}

std::uint8_t byte(const std::string& word)
{
    // Values such as -1 and 256 throw instead of wrapping round to 255 and 0.
    const int v = integer(word);
    if (v < 0 || v > 255)
        throw UsageError{"colour channel out of 0..255: \"" + word + "\""};
    return static_cast<std::uint8_t>(v);
}

// The count includes the command word itself: "rect" asks for 6 and the message says it takes 5
// arguments.
void expectCount(const std::vector<std::string>& w, std::size_t count)
{
    if (w.size() != count)
        throw UsageError{"\"" + w[0] + "\" takes " + std::to_string(count - 1) + " arguments"};
}

// Reads w[i] to w[i + 3] without a bounds check, so the caller must have checked the word count
// first. rectAt has the same precondition.
CColor colorAt(const std::vector<std::string>& w, std::size_t i)
{
    return {byte(w[i]), byte(w[i + 1]), byte(w[i + 2]), byte(w[i + 3])};
}

CRect rectAt(const std::vector<std::string>& w, std::size_t i)
{
    // Braces evaluate left to right, so the error names the first bad word.
    return {number(w[i]), number(w[i + 1]), number(w[i + 2]), number(w[i + 3])};
}

std::vector<CPoint> pointsFrom(const std::vector<std::string>& w, std::size_t first)
{
    // first must not exceed w.size(), or the unsigned subtraction wraps round. An odd number of
    // coordinates is refused, and so is none at all.
    if ((w.size() - first) % 2 != 0 || w.size() == first)
        throw UsageError{"\"" + w[0] + "\" takes pairs of coordinates"};
    std::vector<CPoint> points;
    for (std::size_t i = first; i < w.size(); i += 2)
        points.emplace_back(number(w[i]), number(w[i + 1]));
    return points;
}

// One script line against the context; prints what it measures.
class ScriptRunner {
public:
    ScriptRunner(CDrawContext& context, double scale) : m_context(context), m_scale(scale) {}

    // Drops the reference each bitmap was created with. draw() ends the runner's scope before it
    // releases the context.
    ~ScriptRunner()
    {
        for (CBitmap* bitmap : m_bitmaps)
            bitmap->dropReference();
    }

    // Needs at least one word. Each command checks its word count before it indexes the arguments.
    // Colours, line settings, font, clip and offset are set on the shared context, so they act on
    // the lines that follow.
    void run(const std::vector<std::string>& w)
    {
        const std::string& op = w[0];
        CDrawContext& c = m_context;
        if (op == "fill") {
            expectCount(w, 5);
            c.setFillColor(colorAt(w, 1));
        } else if (op == "frame") {
            expectCount(w, 5);
            c.setFrameColor(colorAt(w, 1));
        } else if (op == "fontcolor") {
            expectCount(w, 5);
            c.setFontColor(colorAt(w, 1));
        } else if (op == "linewidth") {
            expectCount(w, 2);
            c.setLineWidth(number(w[1]));
        } else if (op == "linestyle") {
            expectCount(w, 2);
            c.setLineStyle(integer(w[1]));
        } else if (op == "linecap") {
            expectCount(w, 2);
            c.setLineCap(integer(w[1]));
        } else if (op == "clip") {
            expectCount(w, 5);
            c.setClipRect(rectAt(w, 1));
        } else if (op == "offset") {
            expectCount(w, 3);
            c.setOffset(CPoint(number(w[1]), number(w[2])));
        } else if (op == "rect") {
            expectCount(w, 6);
            c.drawRect(rectAt(w, 1), integer(w[5]));
        } else if (op == "roundrect") {
            expectCount(w, 7);
            c.drawRoundRect(rectAt(w, 1), integer(w[5]), single(w[6]));
        } else if (op == "ellipse") {
            expectCount(w, 6);
            c.drawEllipse(rectAt(w, 1), integer(w[5]));
        } else if (op == "arc") {
            expectCount(w, 8);
            c.drawArc(rectAt(w, 1), integer(w[5]), false, single(w[6]), single(w[7]));
        } else if (op == "polygon") {
            // Must precede pointsFrom, which would wrap its subtraction with fewer than three
            // words. It also guarantees that w[1] and w[2] exist.
            if (w.size() < 3)
                throw UsageError{"\"polygon\" takes STYLE CLOSE and points"};
            const std::vector<CPoint> points = pointsFrom(w, 3);
            // "polygon 1 1 0 0 10 0 10 10" passes three points, style 1 and closed; any non-zero
            // CLOSE means closed.
            c.drawPolygonPoints(points.data(), static_cast<std::int32_t>(points.size()), integer(w[1]), integer(w[2]) != 0);
        } else if (op == "lines") {
            const std::vector<CPoint> points = pointsFrom(w, 1);
            if (points.size() % 2 != 0)
                throw UsageError{"\"lines\" takes two points per line"};
            // The count is in lines, not points: eight coordinates are four points and give 2.
            c.drawLines(points.data(), static_cast<std::int32_t>(points.size() / 2));
        } else if (op == "point") {
            expectCount(w, 7);
            c.drawPoint(CPoint(number(w[1]), number(w[2])), colorAt(w, 3));
        } else if (op == "font") {
            expectCount(w, 4);
            auto* font = new CFontDesc(w[1].c_str(), number(w[2]), integer(w[3]));
            c.setFont(font);
            // Gives up the reference from new once the font is set; from here on the context's
            // hold on the font is what keeps it alive.
            font->dropReference();
        } else if (op == "text") {
            expectCount(w, 7);
            // The text is a single word, so text with blanks has to be quoted in the script.
            c.drawString(w[6].c_str(), rectAt(w, 1), integer(w[5]));
        } else if (op == "measure") {
            expectCount(w, 2);
            std::cout << "width=" << c.getStringWidth(w[1].c_str()) << "\n";
        } else if (op == "bitmap") {
            drawBitmap(w);
        } else {
            throw UsageError{"unknown command \"" + op + "\""};
        }
    }

private:
    // Default: as a view draws it (PNG stretched, SVG at its size); "stretch" or
    // "angle A" call the draw context directly with that choice.
    void drawBitmap(const std::vector<std::string>& w)
    {
        // The word count selects the form: 6 is the plain one, 7 has "stretch" and 8 has "angle
        // A".
        if (w.size() != 6 && w.size() != 7 && w.size() != 8)
            throw UsageError{"\"bitmap\" takes PATH L T R B [stretch|angle A]"};
        const CRect dest = rectAt(w, 2);
        bool direct = false, stretch = false;
        double angle = 0;
        if (w.size() == 7) {
            if (w[6] != "stretch")
                throw UsageError{"\"bitmap\" option must be stretch or angle A"};
            direct = stretch = true;
        } else if (w.size() == 8) {
            if (w[6] != "angle")
                throw UsageError{"\"bitmap\" option must be stretch or angle A"};
            direct = true;
            angle = number(w[7]);
        }
        auto* bitmap = new CBitmap(w[1]);
        // Stored right after creation, so the destructor releases it on whichever path this method
        // ends. A script that names a path twice gets two objects.
        m_bitmaps.push_back(bitmap);
        // Asked for before any drawing, so that a variant for this scale can be found below.
        bitmap->acquireScaledVariant(m_scale);
        std::cout << "bitmap_width=" << bitmap->getWidth() << "\n"
                  << "bitmap_height=" << bitmap->getHeight() << "\n";
        if (!direct) {
            bitmap->draw(&m_context, dest, CPoint(0, 0));
            return;
        }
        // Without a variant for this scale the bitmap's base surface is drawn.
        _cairo_surface* surface = bitmap->getScaledVariant(m_scale);
        m_context.drawBitmap(dest, CPoint(0, 0), surface ? surface : bitmap->getSurface(), stretch, angle);
    }

    CDrawContext& m_context;
    double m_scale;
    std::vector<CBitmap*> m_bitmaps;
};

// Renders a script without any window: the frame supplies the scale, the Cairo context an image to
// draw into, and a CDrawContext on top of both receives the script's calls. Returns 0, 1 for a
// file or image failure, or 2 for bad arguments or a bad script line.
int draw(int argc, char** argv)
{
    std::string script, out;
    int width = 0, height = 0;
    double scale = 1.0;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--size" && i + 1 < argc) {
            // A size that does not parse becomes 0 and is refused by the combined check after the
            // loop. A bad --scale is treated the same way.
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2)
                width = 0;
        } else if (arg == "--scale" && i + 1 < argc) {
            try {
                scale = number(argv[++i]);
            } catch (const UsageError&) {
                scale = 0;
            }
        } else if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (script.empty() && arg.rfind("--", 0) != 0) {
            // The first word without leading dashes is the script; a second one falls through to
            // the unknown-argument error.
            script = arg;
        } else {
            std::cerr << "gui-harness: unknown argument \"" << arg << "\"\n" << kUsage;
            return 2;
        }
    }
    if (script.empty() || out.empty() || width <= 0 || height <= 0 || width > 16384 || height > 16384 || !(scale > 0)) {
        std::cerr << kUsage;
        return 2;
    }
    std::ifstream in(script);
    if (!in) {
        std::cerr << "gui-harness: cannot read " << script << "\n";
        return 1;
    }

    // Error lines (refused images) go to stderr.
    tvklog::setStream(&std::cerr);
    int status = 0;
    {
        const CRect whole(0, 0, width, height);
        auto* frame = new CFrame(whole);
        frame->setScaleFactor(scale);
        CairoDrawContext platform;
        if (!platform.attachImage(width, height)) {
            std::cerr << "gui-harness: cannot make a " << width << "x" << height << " image\n";
            frame->dropReference();
            return 1;
        }
        // Paints the image white through the platform context, before the script's context exists,
        // so whatever the script leaves untouched is white in the PNG.
        platform.setClipRect(whole);
        platform.setFillColor({255, 255, 255, 255});
        platform.drawRect(whole, 1);
        auto* context = new CDrawContext(frame, nullptr, nullptr, &platform);
        {
            // The extra scope destroys the runner, which holds a reference to *context, before the
            // context is released.
            ScriptRunner runner(*context, scale);
            std::string line;
            // Blank and comment lines are counted too, so the number in an error matches the line
            // an editor shows.
            for (int lineNo = 1; std::getline(in, line); ++lineNo) {
                try {
                    const std::vector<std::string> words = splitWords(line);
                    // words[0] may be empty, from "" in the script. Indexing it is still defined
                    // and yields the terminator, so the line goes on to run() and is refused as an
                    // unknown command.
                    if (words.empty() || words[0][0] == '#')
                        continue;
                    runner.run(words);
                } catch (const UsageError& e) {
                    std::cerr << "gui-harness: " << script << " line " << lineNo << ": " << e.text << "\n";
                    status = 2;
                    // The first bad line ends the script. Output already printed by earlier lines
                    // stays, but no PNG is written, because status is no longer 0.
                    break;
                }
            }
        }
        context->dropReference();
        if (status == 0) {
            if (!platform.writePNG(out)) {
                std::cerr << "gui-harness: cannot write " << out << "\n";
                status = 1;
            } else {
                std::cout << "size=" << width << "x" << height << "\nscale=" << scale << "\nout=" << out << "\n";
            }
        }
        // Released after the context, which was constructed with this frame.
        frame->dropReference();
    }
    tvklog::setStream(nullptr);
    return status;
}

// Prints one result line per colour line and skips blank lines and those starting with #. The
// first bad line ends the run with 2; results printed before it stand.
int lightness(int argc, char** argv)
{
    if (argc != 4 || std::strcmp(argv[2], "--batch") != 0) {
        std::cerr << kUsage;
        return 2;
    }
    std::ifstream in(argv[3]);
    if (!in) {
        std::cerr << "gui-harness: cannot read " << argv[3] << "\n";
        return 1;
    }
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        try {
            const std::vector<std::string> w = splitWords(line);
            if (w.empty() || w[0][0] == '#')
                continue;
            // Four channels and the delta, for example "200 100 50 255 0.1". This check also makes
            // the indexing below valid.
            if (w.size() != 5)
                throw UsageError{"expected \"r g b a delta\""};
            CColor color = colorAt(w, 0);
            const std::string& d = w[4];
            // NaN is allowed here: the adjustment must leave the colour alone.
            const double delta = (d == "nan" || d == "NaN") ? std::nan("") : number(d);
            adjustColorLightness(color, delta);
            // The int conversions matter: the channels are bytes, which a stream would print as
            // characters.
            std::cout << int(color.red) << " " << int(color.green) << " " << int(color.blue) << " " << int(color.alpha) << "\n";
        } catch (const UsageError& e) {
            std::cerr << "gui-harness: " << argv[3] << " line " << n << ": " << e.text << "\n";
            return 2;
        }
    }
    return 0;
}

} // namespace

// Has no parameters and returns nothing because main also hands it to toolhelp::answer as a
// callback.
void usage()
{
    std::cerr << kUsage << harness::kSceneUsage << harness::kProductUsage;
}

// A request for help is looked for first, ahead of any subcommand. Subcommands get the whole argv,
// so their own arguments start at index 2. With no known subcommand the usage is printed and the
// exit code is 2.
int main(int argc, char** argv)
{
    if (toolhelp::asked(argc, argv))
        return toolhelp::answer(usage);
    if (argc >= 2 && std::strcmp(argv[1], "draw") == 0)
        return draw(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "lightness") == 0)
        return lightness(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "scene") == 0)
        return harness::sceneCommand(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "product") == 0)
        return harness::productCommand(argc, argv);
    usage();
    return 2;
}
