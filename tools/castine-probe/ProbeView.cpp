// castine-probe view: shows an editor the way a host does (create, attach, idle,
// size, detach, destroy) and prints each answer; the engine's log holds what the
// editor was sent.
#include "ProbeCommon.h"

namespace probe {

// Builds one engine and one view on it, then takes them down in reverse order. Bad arguments
// return 1; a missing engine or a failed report returns 3, and main passes either on unchanged.
int runView(int argc, char** argv, int first, const char* self)
{
    try {
        const Options o(argc, argv, first, {"no-detach"});
        if (!o.positional().empty())
            usage("unexpected argument " + o.positional()[0]);
        const long long idles = o.integer("idles", 1);
        if (idles < 0 || idles > 100000)
            usage("--idles wants a count from 0 to 100000");
        EngineSetup setup(o, self);
        Report report;

        void* engine = createEngineReported(setup, report);
        if (!engine)
            return 3;

        // Not const, because call takes a writable pointer and data() gives one only on a
        // non-const string.
        std::string description = setup.product + "/Product.xml";
        void* view = nullptr;
        const int32_t rc23 = call(engine, KSE_VIEW_CREATE, description.data(), &view,
                                  reinterpret_cast<intptr_t>(engine), 0);
        report.rc("rc23", rc23);
        if (rc23 == 0 && view) {
            report.rc("rc21", call(engine, KSE_ENGINE_ADD_VIEW, view, nullptr, 0, 0, 1.0f));
            int32_t rc26 = 0;
            // Idling goes on after a failure, and rc26 keeps the first non-zero code: answers 0,
            // 5, 7 print 5.
            for (long long i = 0; i < idles; ++i) {
                const int32_t rc = call(view, KSE_VIEW_IDLE);
                rc26 = rc26 ? rc26 : rc;
            }
            report.rc("rc26", rc26);
            // Zeroed so that both printed numbers are defined even when the size call writes
            // nothing.
            int32_t height = 0, width = 0;
            report.rc("rc27", call(view, KSE_VIEW_GET_SIZE, &height, &width));
            report.integer("height", height);
            report.integer("width", width);
            // Detaching has to come before the destroy below, while the view pointer is still
            // valid.
            if (!o.has("no-detach"))
                report.rc("rc22", call(engine, KSE_ENGINE_REMOVE_VIEW, view));
            report.rc("rc24", call(view, KSE_VIEW_DESTROY));
        }
        report.rc("rc10", call(engine, KSE_ENGINE_DESTROY));
        return report.failed ? 3 : 0;
    } catch (const Usage& u) {
        std::fprintf(stderr, "castine-probe: %s\n", u.text.c_str());
        return 1;
    }
}

} // namespace probe
