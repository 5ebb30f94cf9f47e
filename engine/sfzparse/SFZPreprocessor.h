// The text pass before an SFZ file is split into sections: the file's encoding is
// detected (its bytes are kept as they are), comments go, "#include" directives are
// replaced by the named files and "#define" lines fill the defines table whose names
// are then replaced. The result is one line: every control byte becomes a space.
//
// Problems never throw; they are appended to two optional texts owned by the
// caller: the log (notes) and the error text (anything there makes the file
// unusable). Includes are looked up literally, before defines, relative to the
// main file's folder at every depth. Include, define, include, define run in that
// order, so a define whose value names another define resolves once more and no
// further.
//
// Hostile input stays bounded: includes nest at most kMaxIncludeDepth files deep,
// only regular files of at most kMaxIncludeBytes are read, and the text never
// grows past kMaxTextBytes.
#pragma once

#include "SubstituteDefines.h"

#include <TVK/TextEncoding.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessiv::Vexa {

inline constexpr int kMaxIncludeDepth = 16;
inline constexpr std::size_t kMaxIncludeBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxTextBytes = std::size_t{64} << 20;
// Files read through includes in one preprocessing; a directive tree that fans out
// would otherwise read the same few files millions of times.
inline constexpr int kMaxIncludeReads = 4096;

// Reads `path` and appends the preprocessed text to `out`. False (and `out`
// unchanged) when the file is missing, empty or unreadable; true otherwise, even
// when problems went to `errorText`.
bool preprocessSFZ(const std::string& path, std::string& out, SFZDefines& defines, TextEncoding& encoding,
                   std::string* log, std::string* errorText);

// The steps of preprocessSFZ, for tests.

// Comment removal of the main file: quoted text is kept, a block comment becomes
// one space, a line comment ending in a backslash goes on to the next line. Bytes
// 0xFF are dropped.
void stripComments(std::string& text);
// The simpler removal applied to included files (quotes are not protected).
void removeComments(std::string& text, std::string* errorText);

// Shared state of one preprocessing: messages, limits already met and the file
// reads so far.
struct PreprocessState {
    std::string* log = nullptr;
    std::string* errorText = nullptr;
    bool tooLarge = false; // "SFZ text too large" was reported; nothing grows any more
    bool stopIncludes = false;
    int includeReads = 0;

    void error(const std::string& text)
    {
        if (errorText)
            errorText->append(text);
    }
    void note(const std::string& text)
    {
        if (log)
            log->append(text);
    }
    // False and one error line when a text of `size` bytes is past the limit.
    bool fits(std::size_t size);
};

// `baseFolder` ends in a slash.
void processIncludes(std::string& text, const std::string& baseFolder, PreprocessState& state, int depth = 0);
void processDefines(std::string& text, SFZDefines& defines, PreprocessState& state);

} // namespace tessiv::Vexa
