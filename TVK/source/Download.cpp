/*
 * Fetches a URL over HTTP or HTTPS with libcurl's blocking easy interface, either into an open
 * stdio stream or into a string in memory. Both transfers take the same path: curlReady, a fresh
 * handle, setCommonOptions, a write callback of their own, perform, cleanup. The handle keeps raw
 * pointers to the error buffer and the callback's target, so these are locals or arguments that
 * outlive the perform call. A failure is logged here and answered with false.
 */
#include <TVK/Download.h>

#include <TVK/Dialogs.h>
#include <TVK/Log.h>

#include <curl/curl.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace {

// Sets up libcurl for the process on the first call, whichever thread makes it. The outcome is
// kept: after a failed set-up later calls log and return false again without a new attempt.
bool curlReady()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    if (!ready)
        logError("curl_global_init failed");
    return ready;
}

// What both kinds of transfer share: the error text, the protocols, the limits.
void setCommonOptions(CURL* handle, const vktstring& url, const TransferLimits& limits, char* errorBuffer)
{
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // libcurl stores this pointer instead of copying, unlike the URL string, so the buffer has to
    // live until the handle is cleaned up.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    // Turns HTTP statuses of 400 and above into an error code; otherwise a server's error page
    // would be stored as if it were the content.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
    // Ends a transfer that stays below this rate for lowSpeedSeconds. No limit on the total time
    // is set, so a long but steady download may finish.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    // Hosts are multi-threaded: no SIGALRM for name lookup time-outs.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
}

// The result must equal size * count; libcurl takes a smaller number as a write error and ends the
// transfer.
std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* file)
{
    return std::fwrite(data, 1, size * count, static_cast<FILE*>(file));
}

int reportProgress(void* dialog, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // One step per callback, whatever the byte counts say. Returning anything but 0 here would
    // abort the transfer.
    static_cast<tessiv::PxProgressDialogBase*>(dialog)->stepNoText();
    return 0;
}

struct TextSink {
    std::string data;
    std::size_t limit = 0;
    bool overLimit = false;
};

std::size_t appendText(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* sink = static_cast<TextSink*>(user);
    const std::size_t bytes = size * count;
    // Subtracting keeps the test from wrapping, since data never grows past limit. With a limit of
    // 100 and 90 bytes held, 10 more fit and 11 are refused.
    if (bytes > sink->limit - sink->data.size()) {
        sink->overLimit = true;
        return 0; // ends the transfer
    }
    sink->data.append(data, bytes);
    return bytes;
}

} // namespace

// Takes over the stream: once past the null check it is closed on success and failure alike, so
// the caller must not use or close it afterwards.
bool downloadURLToFile(FILE* file, const vktstring& url, const TransferLimits& limits)
{
    if (!file) {
        logError("CurlError:no file to download ", url, " into");
        return false;
    }
    tessiv::PxProgressDialog progress("Downloading " + url, nullptr, 100);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // Starts as a failure, so that a failed set-up or a missing handle is reported by the same
    // code as a failed transfer.
    CURLcode code = CURLE_FAILED_INIT;
    if (curlReady()) {
        if (CURL* handle = curl_easy_init()) {
            setCommonOptions(handle, url, limits, errorBuffer);
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeToFile);
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, file);
            curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, reportProgress);
            // reportProgress casts the void pointer back to the base class, so it must be stored
            // as exactly that type.
            curl_easy_setopt(handle, CURLOPT_XFERINFODATA, static_cast<tessiv::PxProgressDialogBase*>(&progress));
            code = curl_easy_perform(handle);
            curl_easy_cleanup(handle);
        }
    }
    // Closing flushes stdio's buffer, so a full disk may show up only here, after a transfer that
    // libcurl calls successful.
    const bool closed = std::fclose(file) == 0;
    if (code != CURLE_OK) {
        logError("CurlError:", errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
        return false;
    }
    if (!closed) {
        logError("CurlError:the download of ", url, " could not be written out");
        return false;
    }
    return true;
}

// Changes text only when a non-empty body arrived: after a failure, or a success with an empty
// body, it keeps its earlier content.
bool DownloadURLTextContents(const vktstring& url, vktstring& text, const vktstring& userAgent,
                             const TransferLimits& limits)
{
    char errorBuffer[CURL_ERROR_SIZE] = {};
    TextSink sink;
    sink.limit = limits.maxTextBytes;
    CURLcode code = CURLE_FAILED_INIT;
    if (curlReady()) {
        if (CURL* handle = curl_easy_init()) {
            setCommonOptions(handle, url, limits, errorBuffer);
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendText);
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
            if (!userAgent.empty())
                curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
            code = curl_easy_perform(handle);
            curl_easy_cleanup(handle);
        }
    }
    // Tested before code, because the refusal in appendText also makes libcurl report a write
    // error, which would hide the real cause.
    if (sink.overLimit) {
        logError("DownloadURLTextContents - text over ", limits.maxTextBytes, " bytes for ", url);
        return false;
    }
    if (code != CURLE_OK) {
        char line[64];
        std::snprintf(line, sizeof line, "DownloadURLTextContents - CURLCode: %d", static_cast<int>(code));
        logError(line, " for ", url);
        if (errorBuffer[0])
            logError(errorBuffer);
        return false;
    }
    if (!sink.data.empty())
        text.assign(sink.data.c_str()); // up to the first zero byte
    return true;
}

int setClipboardText(const vktstring&) { return 0; }

bool getClipboardText(vktstring& text)
{
    text.clear();
    return false;
}
